#pragma once
// Runs the whole program in the current working directory, as a user starts
// it, with its standard output and error streams captured.
#include <string>

struct ProgramRun {
    std::string output;  // standard output and error, interleaved
    int status;          // the exit status, or 128 + the signal that ended it
};

ProgramRun runProgram(const std::string& arguments);
