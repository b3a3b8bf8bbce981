/*
 * Turns the program's arguments into one options record, or into a refusal that carries its
 * reason. parse() walks the arguments once: each is split at an inline '=', flags are set at once,
 * and the other options take their value from the split or from the next argument and have it
 * checked before it is stored. The first mistake ends the walk, and what was read before it is
 * discarded.
 */
#include "app/CommandLineOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Splits "--name=value" into name and value; other arguments have no inline value.
bool splitInlineValue(const std::string& argument, std::string& name, std::string& value) {
    // The first '=' splits, so --scene=a=b.obj gives --scene and a=b.obj. In --scene= the value is
    // empty but still counts as given, so the next argument is not taken for it.
    size_t equals = argument.find('=');
    if (argument.rfind("--", 0) != 0 || equals == std::string::npos) {
        name = argument;
        return false;
    }
    name = argument.substr(0, equals);
    value = argument.substr(equals + 1);
    return true;
}

// Accepts digits alone, which shuts out the leading blanks and signs strtol would take. A number
// too large for long shows in errno, 0 fails the last test, and frames changes only on success.
bool parseFrameCount(const std::string& text, long& frames) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value <= 0) return false;
    frames = value;
    return true;
}

// A time step in seconds: a positive finite decimal number of at most one second.
bool parseFixedStep(const std::string& text, double& step) {
    // These characters leave no room for a sign, an exponent, inf or nan. Text such as 1.2.3
    // passes here, but strtod stops at the second point and the test of *end refuses it.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !(value > 0.0) || value > 1.0) return false;
    step = value;
    return true;
}

// A scene's scale factor: a positive finite decimal number.
bool parseSceneScale(const std::string& text, float& scale) {
    // Exponents are allowed here, so 1e-2 gives 0.01. A text like -2 gets past this test and fails
    // at value > 0, while 1e99 exceeds a float and sets errno.
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    float value = std::strtof(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !(value > 0.0f) || !std::isfinite(value)) return false;
    scale = value;
    return true;
}

// Samples per frame of the temporal mode: 1, 2, 4 or 6.
bool parseIndirectSamples(const std::string& text, int& samples) {
    if (text != "1" && text != "2" && text != "4" && text != "6") return false;
    // The test above leaves a single digit, so '4' - '0' gives 4.
    samples = text[0] - '0';
    return true;
}

// The member an option naming a file fills, or null for other options.
std::string* fileOptionOf(CommandLineOptions& options, const std::string& name) {
    // The pointer leads into the caller's options, so parse() can store the value through it
    // without naming the option again; it holds only as long as that record.
    if (name == "--screenshot") return &options.screenshotName;
    if (name == "--timings") return &options.timingsFile;
    if (name == "--camera-pose") return &options.cameraPoseFile;
    if (name == "--frame-timings") return &options.frameTimingsFile;
    if (name == "--scene") return &options.sceneFile;
    return nullptr;
}

CommandLineOptions refuse(const std::string& why) {
    CommandLineOptions options;
    options.valid = false;
    options.error = why;
    return options;
}

}  // namespace

CommandLineOptions CommandLineOptions::parse(int argc, const char* const* argv) {
    CommandLineOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string name, value;
        bool hasInlineValue = splitInlineValue(argv[i], name, value);
        if (name == "--help" || name == "-h") {
            if (hasInlineValue) return refuse("option --help takes no value");
            // The walk goes on after --help, so a bad argument later still turns the whole line
            // into a refusal.
            options.showHelp = true;
            continue;
        }
        if (name == "--list-stages") {
            if (hasInlineValue) return refuse("option --list-stages takes no value");
            options.listStages = true;
            continue;
        }
        if (name == "--debug-draw") {
            if (hasInlineValue) return refuse("option --debug-draw takes no value");
            options.debugDraw = true;
            continue;
        }
        std::string* fileOption = fileOptionOf(options, name);
        const bool valueOption = name == "--frames" || name == "--fixed-step" || name == "--indirect" ||
                                 name == "--indirect-samples" || name == "--scene-scale";
        // Comes before the search for a value, so an unknown name at the end of the line is
        // reported as unknown and not as lacking a value.
        if (!valueOption && !fileOption) return refuse("unknown option '" + name + "'");
        if (!hasInlineValue) {
            if (i + 1 >= argc) return refuse("option " + name + " needs a value");
            // Moving i on keeps the loop from reading the value as an option of its own.
            value = argv[++i];
        }
        if (name == "--frames") {
            if (!parseFrameCount(value, options.frameLimit))
                return refuse("--frames needs a positive whole number, not '" + value + "'");
        } else if (name == "--fixed-step") {
            if (!parseFixedStep(value, options.fixedStep))
                return refuse("--fixed-step needs a number of seconds above 0 and at most 1, not '" + value + "'");
        } else if (name == "--indirect") {
            if (!parseIndirectLightMode(value, options.indirectMode))
                return refuse("--indirect needs 'frame' or 'temporal', not '" + value + "'");
        } else if (name == "--indirect-samples") {
            if (!parseIndirectSamples(value, options.indirectSamples))
                return refuse("--indirect-samples needs 1, 2, 4 or 6, not '" + value + "'");
        } else if (name == "--scene-scale") {
            if (!parseSceneScale(value, options.sceneScale))
                return refuse("--scene-scale needs a number above 0, not '" + value + "'");
        } else {
            // Only file options get here, so fileOption is not null. A new name in valueOption
            // needs its own branch above, or it would end here and write through a null pointer.
            if (value.empty()) return refuse(name + " needs a file name");
            *fileOption = value;
        }
    }
    // Checked after the loop so that --scene may follow --scene-scale. A scale above 0 counts as
    // given, since the parser stores no other.
    if (options.sceneScale > 0.0f && options.sceneFile.empty()) return refuse("--scene-scale needs --scene FILE");
    return options;
}

// Nothing ties this text to parse(), so a new or changed option must be entered in both.
const char* CommandLineOptions::usage() {
    return "Usage: pyrelle [--frames N] [--screenshot NAME] [--timings FILE] [--camera-pose FILE]\n"
           "               [--fixed-step SECONDS] [--frame-timings FILE] [--indirect MODE]\n"
           "               [--indirect-samples N] [--scene FILE] [--scene-scale S] [--debug-draw]\n"
           "               [--list-stages] [--help]\n"
           "  --frames N          end after N frames (N > 0)\n"
           "  --screenshot NAME   after the last frame, save the window as NAME.jpg\n"
           "  --timings FILE      at the end, write the per-pass timings to FILE as CSV\n"
           "  --camera-pose FILE  start from the camera pose saved in FILE (as Ctrl+G saves it)\n"
           "  --fixed-step S      advance the simulation by S seconds every frame (0 < S <= 1)\n"
           "                      instead of the clock's time, so the camera path repeats exactly\n"
           "  --frame-timings FILE  at the end, write every frame's stage times to FILE as CSV\n"
           "  --indirect MODE     indirect light made afresh every frame ('frame', the default)\n"
           "                      or accumulated over frames ('temporal'); F3 switches\n"
           "  --indirect-samples N  temporal mode's samples per traced pixel per frame:\n"
           "                      1, 2 (the default), 4 or 6\n"
           "  --scene FILE        render the model FILE (glTF, OBJ with its MTL, Collada, PLY, ...)\n"
           "                      instead of the demo hall; its textures are read from its folder\n"
           "  --scene-scale S     scale the model's units by S instead of to the renderer's range\n"
           "  --debug-draw        start with the debug drawing (F10) switched on\n"
           "  --list-stages       print the frame's stages (what each runs, its key, the buffers\n"
           "                      it reads and writes) as CSV and exit\n"
           "  --help              show this text\n"
           "Without options Pyrelle runs until Escape is pressed or the window is closed.\n";
}
