// Scales a picture to a width (keeping its aspect) and saves it as a JPEG of a
// given quality, or as a PNG when the output name ends in ".png".
// Usage: pyrelle-shrink-picture IN OUT WIDTH [QUALITY]   (QUALITY 1-100, default 80)
#include <FreeImage.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "pyrelle-shrink-picture: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) return fail("usage: pyrelle-shrink-picture IN OUT WIDTH [QUALITY]");
    const std::string in = argv[1], out = argv[2];
    const int width = std::atoi(argv[3]);
    const int quality = argc == 5 ? std::atoi(argv[4]) : 80;
    if (width <= 0 || width > 16384) return fail("WIDTH must be a whole number from 1 to 16384");
    if (quality < 1 || quality > 100) return fail("QUALITY must be from 1 to 100");

    FreeImage_Initialise();
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(in.c_str(), 0);
    FIBITMAP* image = format == FIF_UNKNOWN ? nullptr : FreeImage_Load(format, in.c_str(), 0);
    if (!image) return fail("cannot read the picture '" + in + "'");
    FIBITMAP* colour = FreeImage_ConvertTo24Bits(image);
    FreeImage_Unload(image);
    const int height = int(double(FreeImage_GetHeight(colour)) * width / FreeImage_GetWidth(colour) + 0.5);
    FIBITMAP* scaled = FreeImage_Rescale(colour, width, height > 0 ? height : 1, FILTER_LANCZOS3);
    FreeImage_Unload(colour);
    if (!scaled) return fail("cannot scale the picture '" + in + "'");
    const bool png = endsWith(out, ".png");
    const bool saved = png ? FreeImage_Save(FIF_PNG, scaled, out.c_str(), PNG_DEFAULT)
                           : FreeImage_Save(FIF_JPEG, scaled, out.c_str(), quality | JPEG_OPTIMIZE);
    FreeImage_Unload(scaled);
    FreeImage_DeInitialise();
    return saved ? 0 : fail("cannot write '" + out + "'");
}
