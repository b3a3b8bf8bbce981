#pragma once
// The whole demo application, started once per test process in a working
// directory of its own (pose files, screenshots and hierarchy caches land
// there), with the start-up's loading notices kept out of the output.
#include "support/TempWorkDir.h"

// Starts the demo on the first call; returns the working directory it runs in.
TempWorkDir& startRunningDemo();
