// The whole program on a user's model file (--scene): the pieces drawn in
// their materials where the file's camera sees them, the missing texture
// reported, the same framing for any unit, and the hierarchy cached.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/ProgramRun.h"
#include "support/SceneFileFixtures.h"
#include "support/TempWorkDir.h"

namespace {

using scene_fixtures::TwoQuadsAndALamp;

const int screenWidth = 1280, screenHeight = 768;

struct Rgb {
    int r, g, b;
};

// The screenshot's pixels, top row first; empty when it cannot be read.
class Screenshot {
public:
    explicit Screenshot(const std::string& path) {
        bitmap = FreeImage_Load(FIF_JPEG, path.c_str(), 0);
        if (bitmap && FreeImage_GetBPP(bitmap) != 24) {
            FIBITMAP* converted = FreeImage_ConvertTo24Bits(bitmap);
            FreeImage_Unload(bitmap);
            bitmap = converted;
        }
    }
    ~Screenshot() {
        if (bitmap) FreeImage_Unload(bitmap);
    }
    bool valid() const {
        return bitmap && int(FreeImage_GetWidth(bitmap)) == screenWidth &&
               int(FreeImage_GetHeight(bitmap)) == screenHeight;
    }
    Rgb at(int x, int yFromTop) const {
        RGBQUAD c;
        FreeImage_GetPixelColor(bitmap, unsigned(x), unsigned(screenHeight - 1 - yFromTop), &c);
        return {c.rgbRed, c.rgbGreen, c.rgbBlue};
    }

private:
    FIBITMAP* bitmap = nullptr;
};

// Where the file's camera (at TwoQuadsAndALamp::camera(), looking down -Z,
// the window's aspect) sees a point of the file, in screen pixels.
void project(const glm::vec3& p, int* x, int* y) {
    const glm::vec3 d = p - TwoQuadsAndALamp::camera();
    const float t = std::tan(0.5f * TwoQuadsAndALamp::yfov);
    const float aspect = float(screenWidth) / float(screenHeight);
    *x = int(std::lround(0.5f * screenWidth * (1.0f + d.x / -d.z / (t * aspect))));
    *y = int(std::lround(0.5f * screenHeight * (1.0f - d.y / -d.z / t)));
}

ProgramRun runScene(const TempWorkDir& dir, const std::string& arguments) {
    dir.takeSharedHierarchyCaches();
    const ProgramRun run = runProgram(arguments);
    dir.shareHierarchyCaches();
    return run;
}

}  // namespace

// A .gltf with its images beside it, or a .glb holding them.
void expectPiecesDrawnInTheirMaterials(scene_fixtures::Images images) {
    TempWorkDir dir;
    const std::string file = scene_fixtures::writeTwoQuadsAndALamp(dir.path(), images);
    const ProgramRun run = runScene(dir, "--scene '" + file + "' --frames 4 --fixed-step 0.05 --screenshot shot");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Application: the camera starts at the file's first camera"), std::string::npos)
        << run.output;
    const Screenshot shot("shot.jpg");
    ASSERT_TRUE(shot.valid());
    struct Probe {
        const char* what;
        glm::vec3 point;
        bool (*looksRight)(const Rgb&);
    };
    const Probe probes[] = {
        {"the red quad", TwoQuadsAndALamp::leftCentre(),
         [](const Rgb& c) { return c.r > 2 * c.g && c.r > 2 * c.b; }},
        // The turned quad's centre, and a point just inside its top corner: the hierarchy's turn.
        {"the green quad", TwoQuadsAndALamp::rightCentre(),
         [](const Rgb& c) { return c.g > 2 * c.r && c.g > 2 * c.b; }},
        {"the green quad's top corner", TwoQuadsAndALamp::rightTopCorner() - glm::vec3(0, 0.25f, 0),
         [](const Rgb& c) { return c.g > 2 * c.r && c.g > 2 * c.b; }},
        // Beside that corner the turned quad leaves the sky: not green.
        {"the sky beside the corner", TwoQuadsAndALamp::rightTopCorner() + glm::vec3(1.0f, -0.25f, 0),
         [](const Rgb& c) { return !(c.g > 2 * c.r && c.g > 2 * c.b); }},
        {"the glowing cube", TwoQuadsAndALamp::lampFront(),
         [](const Rgb& c) { return c.r > 200 && c.g > 120 && c.b < c.r; }},
    };
    for (const Probe& probe : probes) {
        int x = 0, y = 0;
        project(probe.point, &x, &y);
        const Rgb c = shot.at(x, y);
        EXPECT_TRUE(probe.looksRight(c))
            << probe.what << " at (" << x << ", " << y << ") is " << c.r << ", " << c.g << ", " << c.b;
    }
}

TEST(SceneFileProgram, TheGltfPiecesAreDrawnInTheirMaterialsWhereTheFilesCameraSeesThem) {
    expectPiecesDrawnInTheirMaterials(scene_fixtures::Images::Beside);
}

TEST(SceneFileProgram, TheSamePiecesFromAGlbAreDrawnAlike) {
    expectPiecesDrawnInTheirMaterials(scene_fixtures::Images::InBinaryFile);
}

TEST(SceneFileProgram, AnObjWithAMissingTextureIsDrawnWithAWarningNamingIt) {
    TempWorkDir dir;
    const std::string file = scene_fixtures::writeObjWithTextures(dir.path());
    const ProgramRun run = runScene(dir, "--scene '" + file + "' --frames 2 --screenshot shot");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("SceneFile: warning: the texture '" + dir.path() + "/textures/missing.tga'"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(Screenshot("shot.jpg").valid());
}

TEST(SceneFileProgram, AModelInCentimetresIsFramedAsTheSameModelInMetres) {
    TempWorkDir dir;
    double difference = 0.0;
    {
        scene_fixtures::writeBox(dir.path() + "/cm.obj", 3000.0f);
        scene_fixtures::writeBox(dir.path() + "/m.obj", 30.0f);
        const ProgramRun cm = runScene(dir, "--scene cm.obj --frames 2 --fixed-step 0.05 --screenshot cm");
        const ProgramRun m = runScene(dir, "--scene m.obj --frames 2 --fixed-step 0.05 --screenshot m");
        ASSERT_EQ(cm.status, 0) << cm.output;
        ASSERT_EQ(m.status, 0) << m.output;
        EXPECT_NE(cm.output.find("SceneFile: scale factor 0.01: the scene is 30 units across"), std::string::npos)
            << cm.output;
        const Screenshot a("cm.jpg"), b("m.jpg");
        ASSERT_TRUE(a.valid() && b.valid());
        for (int y = 0; y < screenHeight; y += 8)
            for (int x = 0; x < screenWidth; x += 8) {
                const Rgb p = a.at(x, y), q = b.at(x, y);
                difference += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            }
        difference /= double(screenWidth / 8) * double(screenHeight / 8) * 3.0;
    }
    // The same box in the same place: what differs is the indirect light's noise and the JPEG.
    EXPECT_LT(difference, 3.0) << "mean difference per channel";
}

TEST(SceneFileProgram, ASecondStartLoadsTheHierarchyFromItsCacheFile) {
    TempWorkDir dir;
    const std::string file = scene_fixtures::writeTwoQuadsAndALamp(dir.path());
    // No shared caches: the first start builds, whatever other tests left.
    const ProgramRun first = runProgram("--scene '" + file + "' --frames 1");
    const ProgramRun second = runProgram("--scene '" + file + "' --frames 1");
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(first.output.find("BvhManager: hierarchy of the static geometry (16 triangles) built in "),
              std::string::npos)
        << first.output;
    EXPECT_NE(second.output.find(
                  "BvhManager: hierarchy of the static geometry (16 triangles) loaded from the cache file "),
              std::string::npos)
        << second.output;
}
