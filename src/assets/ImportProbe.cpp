#include "assets/ImportProbe.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>

namespace {

// Only the parse runs in the child: the real import's own checks come before
// any post-processing, so the probe leaves that out.
[[noreturn]] void parseAndExit(const std::string& path) {
    // The child's output would interleave with the program's; only its fate matters.
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) {
        _exit(0);
    }
    {
        Assimp::Importer importer;
        importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, 3);
        importer.ReadFile(path, 0);
    }
    _exit(0);  // no exit handlers: they belong to the parent
}

}  // namespace

bool importerSurvives(const std::string& path, std::string* reason) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return true;  // no probe possible: import as before
    if (child == 0) parseAndExit(path);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) return true;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFSIGNALED(status)) {
        *reason = std::string("the importer crashed on it (") + strsignal(WTERMSIG(status)) + ")";
    } else {
        *reason = "the importer ended with status " + std::to_string(WEXITSTATUS(status)) + " on it";
    }
    return false;
}

std::string importFailureNamingTheFile(const std::string& importerError, const std::string& path) {
    if (importerError.find(path) != std::string::npos) return importerError;
    if (importerError.empty()) return path;
    return importerError + " (" + path + ")";
}
