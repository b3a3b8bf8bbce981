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

constexpr int kPollMs = 5;
constexpr int kProbeLimitMs = 180000;  // a large model parsed under the sanitizers takes far less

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
    // The child of a threaded program may block on a lock another thread held
    // at the fork: a probe that has not ended in time is stopped, and the file
    // is imported as before rather than the start-up hanging.
    int status = 0;
    for (int waitedMs = 0;; waitedMs += kPollMs) {
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) break;
        if (waited < 0 && errno != EINTR) return true;
        if (waitedMs >= kProbeLimitMs) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return true;
        }
        usleep(kPollMs * 1000);
    }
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
