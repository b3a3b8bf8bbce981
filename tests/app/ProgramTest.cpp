// Runs the pyrelle binary as a user would and checks what it prints and returns.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frame/FrameStages.h"
#include "frame/TimingNames.h"
#include "support/StageNames.h"
#include "support/TempWorkDir.h"

namespace {

struct ProgramRun {
    std::string output;
    int status;
};

// The program leaves its subsystems to the process exit by design, and the GL
// driver keeps allocations of its own until then: in a sanitizer build the
// program's exit-time leak report says nothing about the program, so it is off.
const char* const kNoExitLeakReport = "ASAN_OPTIONS=detect_leaks=0";

ProgramRun runProgram(const std::string& environment, const std::string& arguments) {
    // env takes its options (-u NAME) before the assignments.
    std::string command =
        "env " + environment + " " + kNoExitLeakReport + " '" PYRELLE_BINARY "' " + arguments + " 2>&1";
    ProgramRun run{"", -1};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe)) run.output += buffer.data();
    int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// Runs the whole program in a test's working directory, sharing the scene's
// hierarchy caches with the other test processes.
ProgramRun runWholeProgram(const TempWorkDir& workDir, const std::string& environment,
                           const std::string& arguments) {
    // The caches must be in place before the program starts, and are shared only once it has ended
    // and can no longer be writing them.
    workDir.takeSharedHierarchyCaches();
    ProgramRun run = runProgram(environment, arguments);
    workDir.shareHierarchyCaches();
    return run;
}

}  // namespace

TEST(Program, WithoutADisplayItSaysWhatFailedAndExitsWithStatusOne) {
    struct Case {
        const char* environment;
        const char* reason;
    } cases[] = {
        {"-u DISPLAY -u WAYLAND_DISPLAY", "Renderer::createWindow: no X display (DISPLAY is not set)"},
        {"-u WAYLAND_DISPLAY DISPLAY=:4711",
         "Renderer::createWindow: the X display \":4711\" could not be opened"},
    };
    for (const Case& c : cases) {
        ProgramRun run = runProgram(c.environment, "");
        EXPECT_EQ(run.status, 1) << c.environment;
        EXPECT_NE(run.output.find("Could not create window\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
    }
}

TEST(Program, BadOptionsExitWithStatusTwoAndHelpWithZero) {
    // A refused command line ends with 2, which keeps it apart from the 1 of a failed window, and
    // prints the usage after the reason.
    ProgramRun bad = runProgram("", "--frames nope");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("--frames needs a positive whole number"), std::string::npos) << bad.output;
    EXPECT_NE(bad.output.find("Usage: pyrelle"), std::string::npos);
    ProgramRun help = runProgram("", "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--screenshot NAME"), std::string::npos);
}

TEST(Program, RendersFramesAndSavesAScreenshot) {
    TempWorkDir workDir;
    ProgramRun run = runWholeProgram(workDir, "", "--frames 3 --screenshot shot");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Using OpenGL: 4."), std::string::npos) << run.output;
    // The program adds the extension: the option named just "shot".
    std::string jpeg = readWholeFile("shot.jpg");
    ASSERT_GT(jpeg.size(), 3u);
    // A JPEG file begins with these three bytes, so the check proves the format without decoding
    // the picture.
    EXPECT_EQ(jpeg.substr(0, 3), std::string("\xFF\xD8\xFF"));
}

TEST(Program, TheTimingsOptionWritesEveryPassOfTheFrameAsCsv) {
    TempWorkDir workDir;
    ProgramRun run = runWholeProgram(workDir, "", "--frames 4 --timings t.csv");
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream csv(readWholeFile("t.csv"));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "name,average_us,samples");
    std::map<std::string, std::pair<double, int>> rows;
    while (std::getline(csv, line)) {
        std::istringstream fields(line);
        std::string name, average, samples;
        std::getline(fields, name, ',');
        std::getline(fields, average, ',');
        std::getline(fields, samples);
        rows[name] = {std::stod(average), std::stoi(samples)};
    }
    // The switched stages (debug drawing is off at the start) and the temporal mode's are left out.
    for (const std::string& name : stagesTimedEveryFrame(true)) {
        ASSERT_EQ(rows.count(name), 1u) << name << " is missing";
        EXPECT_GT(rows[name].first, 0.0) << name;
        EXPECT_EQ(rows[name].second, 4) << name << ": one sample a frame";
    }
    EXPECT_GT(rows["frame"].first, rows["rayTracing"].first) << "the frame holds its passes";
}

namespace {

// The comma-separated cells of one line; a trailing comma ends an empty cell.
std::vector<std::string> cellsOf(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.push_back("");
    return cells;
}

}  // namespace

// The columns are found by their names, so that a stage added to the frame
// table needs nothing here; the file's exact layout is the timing files' test's.
TEST(Program, TheFrameTimingsOptionWritesEveryFramesStagesAsCsv) {
    TempWorkDir workDir;
    ProgramRun run = runWholeProgram(workDir, "", "--frames 3 --fixed-step 0.05 --frame-timings f.csv");
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream csv(readWholeFile("f.csv"));
    std::string line;
    std::getline(csv, line);
    // The frame's number (frame_number), then one column per stage of the frame table, in its order.
    const std::vector<std::string> header = cellsOf(line);
    std::vector<std::string> expected = {"frame_number"};
    for (size_t i = 0; i < frameStageCount; ++i) expected.push_back(*frameStages()[i].timingName);
    ASSERT_EQ(header, expected);
    auto column = [&](const std::string& stage) {
        return size_t(std::find(header.begin() + 1, header.end(), stage) - header.begin());
    };
    int frames = 0;
    while (std::getline(csv, line)) {
        const std::vector<std::string> cells = cellsOf(line);
        ASSERT_EQ(cells.size(), header.size()) << line;
        EXPECT_EQ(cells[0], std::to_string(frames)) << "frames are numbered from 0";
        // Every stage of the frame that no key switches ran, the whole frame too;
        // debug drawing is off at the start, and frame mode neither accumulates nor runs the temporal filter.
        for (const std::string& stage : stagesTimedEveryFrame(true)) {
            ASSERT_FALSE(cells[column(stage)].empty()) << stage << " in " << line;
            EXPECT_GT(std::stol(cells[column(stage)]), 0) << stage << " in " << line;
        }
        EXPECT_EQ(cells[column(TimingNames::temporalAccumulation)], "") << "frame mode runs no temporal accumulation";
        EXPECT_EQ(cells[column(TimingNames::temporalFilter)], "") << "nor the temporal filter";
        EXPECT_EQ(cells[column(TimingNames::debugDraw)], "") << "the debug pass did not run";
        EXPECT_GT(std::stol(cells[column(TimingNames::frame)]), std::stol(cells[column(TimingNames::rayTracing)]))
            << "the frame holds its ray tracing";
        ++frames;
    }
    EXPECT_EQ(frames, 3);
}

TEST(Program, AFixedStepRendersTheSameFramesOnEveryRun) {
    // The clock's time between frames differs from run to run; a fixed step does not.
    TempWorkDir workDir;
    // Both runs share one working directory, so the screenshots need different names or the second
    // would replace the first.
    ProgramRun first = runWholeProgram(workDir, "", "--frames 4 --fixed-step 0.25 --screenshot first");
    ASSERT_EQ(first.status, 0) << first.output;
    ProgramRun second = runWholeProgram(workDir, "", "--frames 4 --fixed-step 0.25 --screenshot second");
    ASSERT_EQ(second.status, 0) << second.output;
    const std::string a = readWholeFile("first.jpg"), b = readWholeFile("second.jpg");
    // Two empty strings would compare equal, so the size is checked first.
    ASSERT_GT(a.size(), 1000u);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary files into the test
    // log.
    EXPECT_TRUE(a == b) << "the two runs' last frames differ";
}

TEST(Program, AStartPoseThatCannotBeReadIsRefusedWithStatusTwo) {
    TempWorkDir workDir;
    std::filesystem::create_directory("a-directory.tmp");
    // The directory is the harder case: on Linux fopen can open one for reading and only the read
    // fails, so a check that merely opens the path would accept it.
    for (const char* file : {"missing.tmp", "a-directory.tmp"}) {
        ProgramRun run = runProgram("", std::string("--camera-pose ") + file);
        EXPECT_EQ(run.status, 2) << file;
        EXPECT_NE(run.output.find("pyrelle: cannot read the camera pose file '" + std::string(file) + "'"),
                  std::string::npos)
            << run.output;
        // The OpenGL line is printed on a normal start, so its absence shows that the pose was
        // checked earlier.
        EXPECT_EQ(run.output.find("Using OpenGL"), std::string::npos) << "refused before the window opened";
    }
}

TEST(Program, WithoutAnAudioDeviceItRendersSilentlyAndEndsWithStatusZero) {
    TempWorkDir workDir;
    ProgramRun run =
        runWholeProgram(workDir, "SDL_AUDIODRIVER=no-such-audio-driver", "--frames 2 --screenshot shot");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("no audio device"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("FMOD error!"), std::string::npos) << run.output;
    EXPECT_EQ(readWholeFile("shot.jpg").substr(0, 3), std::string("\xFF\xD8\xFF"));
}

TEST(Program, WithoutTheMusicFileItReportsTwoSoundErrorsAndRendersOn) {
    // A data directory with everything but the sounds.
    TempWorkDir workDir;
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    const fs::path root = fs::temp_directory_path() / ("pyrelle-nomusic-" + std::to_string(getpid()));
    fs::create_directories(root / "data");
    // The program finds its data through "../data" from its working directory, so work and data
    // must be siblings.
    fs::create_directories(root / "work");
    for (const char* part : {"shader", "models", "textures"})
        fs::create_directory_symlink(fs::path(PYRELLE_DATA_DIR) / part, root / "data" / part);
    fs::current_path(root / "work");

    // Runs without the cache sharing, since the current directory is now the hand-made one rather
    // than the one workDir set up.
    ProgramRun run = runProgram("", "--frames 2 --screenshot shot");
    // The screenshot is read before the cleanup deletes it; the checks below use only saved
    // strings.
    const std::string shot = readWholeFile("shot.jpg");
    // Leaves the directory before it is deleted. remove_all does not follow symbolic links, so the
    // real data behind them stays untouched.
    fs::current_path(workDir.path());
    fs::remove_all(root);

    EXPECT_EQ(run.status, 0) << run.output;
    size_t errors = 0;
    for (size_t at = run.output.find("FMOD error! ( "); at != std::string::npos;
         at = run.output.find("FMOD error! ( ", at + 1))
        ++errors;
    // One error comes from loading the music and one from starting it: the entry is kept with no
    // chunk, so playing it reports an invalid sound.
    EXPECT_EQ(errors, 2u) << run.output;
    EXPECT_EQ(shot.substr(0, 3), std::string("\xFF\xD8\xFF")) << "the program rendered on";
}
