#pragma once
// What every fuzz target shares: a private working directory beside a data
// directory of its own, so readers find "../data/models/" as the program does,
// and a way to hand the fuzzer's bytes to a reader that opens a file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// Makes (once) <tmp>/pyrelle-fuzz-<pid>/{data/models,work}, with data/models
// holding links to the demo models, and changes into work.
void enterWorkDir();

// Writes the input to `path` (relative to the working directory).
void writeInput(const std::string& path, const uint8_t* data, size_t size);

// Silences standard output and error: the readers report every damaged file.
void silence();

}  // namespace fuzzing
