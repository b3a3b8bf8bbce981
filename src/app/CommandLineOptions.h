#pragma once
#include <string>

#include "cuda/IndirectLightMode.h"

// The few options the program accepts beyond its interactive use. Without
// options the program runs until Escape or a close request.
struct CommandLineOptions {
    long frameLimit = 0;           // 0: no limit
    std::string screenshotName;    // empty: no screenshot
    std::string timingsFile;       // empty: no timing file
    std::string cameraPoseFile;    // empty: the camera starts on its path
    std::string frameTimingsFile;  // empty: no frame-by-frame timing file
    std::string sceneFile;         // empty: the demo scene
    float sceneScale = 0.0f;       // file units to world units; 0: scaled to the renderer's range
    double fixedStep = 0.0;        // seconds the simulation advances per frame; 0: the clock's time
    IndirectLightMode indirectMode = IndirectLightMode::Frame;
    int indirectSamples = 2;  // samples per traced pixel per frame in temporal mode
    bool showHelp = false;
    bool listStages = false;  // print the frame's stage table as CSV and exit
    bool debugDraw = false;   // start with the debug drawing (F10) switched on
    bool valid = true;
    std::string error;  // why the command line was refused

    static CommandLineOptions parse(int argc, const char* const* argv);
    static const char* usage();
};
