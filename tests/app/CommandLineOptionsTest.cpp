/*
 * Runs argument lists through the command line parser and compares the fields it fills in. Most
 * tests are tables: each row goes through the local parse helper, which adds the program name, and
 * is then checked against the expected fields or, for refused input, against the text in error.
 * Options a row leaves out are expected at their defaults, so the tables also pin those down.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/CommandLineOptions.h"

namespace {

// The list is taken by value because the rows of the tables are const and the program name has to
// go into slot 0, ahead of the real arguments. The pointer array ends with this call, while the
// strings are literals and live on.
CommandLineOptions parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "pyrelle");
    return CommandLineOptions::parse(int(arguments.size()), arguments.data());
}

}  // namespace

TEST(CommandLineOptions, NoOptionsMeansTheInteractiveProgram) {
    CommandLineOptions options = parse({});
    EXPECT_TRUE(options.valid);
    // A limit of 0 can only mean that no --frames was given, because an explicit "--frames 0" is
    // refused.
    EXPECT_EQ(options.frameLimit, 0);
    EXPECT_TRUE(options.screenshotName.empty());
    EXPECT_FALSE(options.showHelp);
    EXPECT_FALSE(options.debugDraw);
    EXPECT_TRUE(parse({"--debug-draw", "--frames", "2"}).debugDraw);
}

TEST(CommandLineOptions, AcceptedForms) {
    struct Case {
        std::vector<const char*> arguments;
        long frames;
        const char* screenshot;
        const char* timings;
        const char* cameraPose;
        bool help;
    };
    // Values may follow as the next argument or after an equals sign, both forms may be mixed, and
    // the order of options is free. Each row checks all five fields, so a value stored under the
    // wrong option fails too.
    const Case cases[] = {
        {{"--frames", "60"}, 60, "", "", "", false},
        {{"--frames=5", "--screenshot", "shot"}, 5, "shot", "", "", false},
        {{"--screenshot=dir/name"}, 0, "dir/name", "", "", false},
        {{"--timings", "t.csv", "--frames", "200"}, 200, "", "t.csv", "", false},
        {{"--camera-pose=view.tmp", "--timings=out/t.csv"}, 0, "", "out/t.csv", "view.tmp", false},
        {{"--help"}, 0, "", "", "", true},
        {{"-h"}, 0, "", "", "", true},
    };
    for (const Case& c : cases) {
        CommandLineOptions options = parse(c.arguments);
        EXPECT_TRUE(options.valid) << options.error;
        EXPECT_EQ(options.frameLimit, c.frames);
        EXPECT_EQ(options.screenshotName, c.screenshot);
        EXPECT_EQ(options.timingsFile, c.timings);
        EXPECT_EQ(options.cameraPoseFile, c.cameraPose);
        EXPECT_EQ(options.showHelp, c.help);
    }
}

TEST(CommandLineOptions, TheIndirectLightModeAndItsSamples) {
    struct Case {
        std::vector<const char*> arguments;
        IndirectLightMode mode;
        int samples;
    };
    // Mode and sample count are independent: giving one leaves the other at its default of Frame
    // or 2.
    const Case cases[] = {
        {{}, IndirectLightMode::Frame, 2},
        {{"--indirect", "temporal"}, IndirectLightMode::Temporal, 2},
        {{"--indirect=frame", "--indirect-samples", "6"}, IndirectLightMode::Frame, 6},
        {{"--indirect-samples=1", "--indirect", "temporal"}, IndirectLightMode::Temporal, 1},
        {{"--indirect-samples", "4"}, IndirectLightMode::Frame, 4},
    };
    for (const Case& c : cases) {
        CommandLineOptions options = parse(c.arguments);
        EXPECT_TRUE(options.valid) << options.error;
        EXPECT_EQ(options.indirectMode, c.mode);
        EXPECT_EQ(options.indirectSamples, c.samples);
    }
}

TEST(CommandLineOptions, TheSceneFileAndItsScale) {
    struct Case {
        std::vector<const char*> arguments;
        const char* scene;
        float scale;
    };
    // A scale of 0 stands for "not given", which no accepted value can equal. The fourth row puts
    // --scene-scale ahead of --scene, so the rule that a scale needs a scene can be decided only
    // after all arguments are read. The test creates none of these files: a name is accepted
    // without its file.
    const Case cases[] = {
        {{}, "", 0.0f},
        {{"--scene", "models/city.gltf"}, "models/city.gltf", 0.0f},
        {{"--scene=a b.obj", "--scene-scale", "0.01"}, "a b.obj", 0.01f},
        {{"--scene-scale=2.5", "--scene", "x.ply"}, "x.ply", 2.5f},
        {{"--scene", "x.ply", "--scene-scale", "1e-3"}, "x.ply", 0.001f},
    };
    for (const Case& c : cases) {
        CommandLineOptions options = parse(c.arguments);
        EXPECT_TRUE(options.valid) << options.error;
        EXPECT_EQ(options.sceneFile, c.scene);
        EXPECT_FLOAT_EQ(options.sceneScale, c.scale);
    }
}

// An option without a value and one with an empty value are different mistakes with different
// messages: "--timings" needs a value, "--timings=" needs a file name.
TEST(CommandLineOptions, RefusedFormsSayWhy) {
    struct Case {
        std::vector<const char*> arguments;
        // Part of the expected message; rows that repeat a rule give just the ending that quotes
        // the bad value.
        const char* reason;
    };
    // Several rows catch a careless number check. "12x" and "0.1.2" begin with a valid number, so
    // the whole text has to be consumed; the 23-digit count exceeds a 64-bit integer; "nan"
    // compares false with both limits, so testing for "too low or too high" would let it pass;
    // "1e99" fits a double but not a float, whose largest value is about 3.4e38; "22" begins with
    // an allowed digit.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"extra"}, "unknown option 'extra'"},
        {{"--frames"}, "option --frames needs a value"},
        {{"--frames", "0"}, "--frames needs a positive whole number, not '0'"},
        {{"--frames", "-3"}, "--frames needs a positive whole number, not '-3'"},
        {{"--frames", "12x"}, "--frames needs a positive whole number, not '12x'"},
        {{"--frames", "99999999999999999999999"}, "--frames needs a positive whole number"},
        {{"--screenshot="}, "--screenshot needs a file name"},
        {{"--timings"}, "option --timings needs a value"},
        {{"--timings="}, "--timings needs a file name"},
        {{"--camera-pose", ""}, "--camera-pose needs a file name"},
        {{"--help=yes"}, "option --help takes no value"},
        {{"--list-stages=yes"}, "option --list-stages takes no value"},
        {{"--debug-draw=on"}, "option --debug-draw takes no value"},
        {{"--fixed-step"}, "option --fixed-step needs a value"},
        {{"--fixed-step", "0"}, "--fixed-step needs a number of seconds above 0 and at most 1, not '0'"},
        {{"--fixed-step", "-0.1"}, "not '-0.1'"},
        {{"--fixed-step", "1.5"}, "not '1.5'"},
        {{"--fixed-step", "nan"}, "not 'nan'"},
        {{"--fixed-step", "inf"}, "not 'inf'"},
        {{"--fixed-step", "0.1.2"}, "not '0.1.2'"},
        {{"--frame-timings="}, "--frame-timings needs a file name"},
        {{"--indirect"}, "option --indirect needs a value"},
        {{"--indirect", "Temporal"}, "--indirect needs 'frame' or 'temporal', not 'Temporal'"},
        {{"--indirect="}, "--indirect needs 'frame' or 'temporal', not ''"},
        {{"--indirect-samples", "3"}, "--indirect-samples needs 1, 2, 4 or 6, not '3'"},
        {{"--indirect-samples", "0"}, "not '0'"},
        {{"--indirect-samples", "22"}, "not '22'"},
        {{"--indirect-samples", "-2"}, "not '-2'"},
        {{"--scene="}, "--scene needs a file name"},
        {{"--scene"}, "option --scene needs a value"},
        {{"--scene", "a.gltf", "--scene-scale", "0"}, "--scene-scale needs a number above 0, not '0'"},
        {{"--scene", "a.gltf", "--scene-scale", "-1"}, "not '-1'"},
        {{"--scene", "a.gltf", "--scene-scale", "inf"}, "not 'inf'"},
        {{"--scene", "a.gltf", "--scene-scale", "1e99"}, "not '1e99'"},
        {{"--scene-scale", "2"}, "--scene-scale needs --scene FILE"},
    };
    for (const Case& c : cases) {
        CommandLineOptions options = parse(c.arguments);
        EXPECT_FALSE(options.valid) << c.reason;
        // Searching for the reason as a substring lets the shortened rows match the full message.
        EXPECT_NE(options.error.find(c.reason), std::string::npos) << options.error;
    }
}

TEST(CommandLineOptions, BenchmarkOptionsFixTheStepAndNameTheFrameTimingFile) {
    struct Case {
        std::vector<const char*> arguments;
        double step;
        const char* frameTimings;
    };
    // The upper limit is inclusive, so a step of 1 passes here while 1.5 is refused above. A step
    // of 0 means that none was fixed, and a frame timing file may be named without one.
    const Case cases[] = {
        {{}, 0.0, ""},
        {{"--fixed-step", "0.05"}, 0.05, ""},
        {{"--fixed-step=1", "--frame-timings", "f.csv"}, 1.0, "f.csv"},
        {{"--frame-timings=out/frames.csv", "--frames", "30"}, 0.0, "out/frames.csv"},
        {{"--fixed-step", ".5"}, 0.5, ""},
    };
    for (const Case& c : cases) {
        CommandLineOptions options = parse(c.arguments);
        EXPECT_TRUE(options.valid) << options.error;
        // This comparison needs double precision: 0.05 read as a float would be off by about 7e-10
        // and fail.
        EXPECT_DOUBLE_EQ(options.fixedStep, c.step);
        EXPECT_EQ(options.frameTimingsFile, c.frameTimings);
    }
}
