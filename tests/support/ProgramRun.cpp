#include "support/ProgramRun.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

// The exit-time leak report is off as in the other program tests: the program
// leaves its subsystems to the process exit by design.
ProgramRun runProgram(const std::string& arguments) {
    const std::string command =
        "env ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy '" PYRELLE_BINARY "' " + arguments + " 2>&1";
    ProgramRun run{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe)) run.output += buffer.data();
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    return run;
}
