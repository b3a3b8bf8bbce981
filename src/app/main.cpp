/*
 * Runs the program from command line to exit status. Options and input files are checked first,
 * then the application is initialised, and one loop renders, updates and times frames until the
 * window is asked to close or the frame limit is reached. Requested output files are written after
 * the loop, because the screenshot needs the window's GL context and glfwTerminate destroys it. A
 * bad option or pose file returns 2; a scene that cannot be used or an output that cannot be
 * written returns 1.
 */
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <iostream>

#include "app/Application.h"
#include "app/CommandLineOptions.h"
#include "app/FrameTimingLog.h"
#include "app/IngameGui.h"
#include "app/Renderer.h"
#include "app/RunProgress.h"
#include "frame/Stopwatch.h"
#include "frame/TimingNames.h"
#include "app/TimingsFile.h"
#include "assets/SceneFile.h"
#include "cuda/Cuda.h"
#include "frame/FrameStages.h"
#include "passes/RenderPass.h"
#include "scene/Camera.h"
#include "scene/PoseFile.h"

int main(int argc, char** argv) {
    CommandLineOptions options = CommandLineOptions::parse(argc, argv);
    if (!options.valid) {
        std::cerr << "pyrelle: " << options.error << "\n" << CommandLineOptions::usage();
        return 2;
    }
    if (options.showHelp) {
        std::cout << CommandLineOptions::usage();
        return 0;
    }
    if (options.listStages) {
        std::cout << frameStagesCsv();
        return 0;
    }
    // Read and checked before the window opens, so a mistyped name or a
    // damaged file fails at once. An empty file is a valid, if short, pose.
    PoseFile startPose;
    if (!options.cameraPoseFile.empty()) {
        std::string fault;
        switch (PoseFile::read(options.cameraPoseFile, true, &startPose, &fault)) {
        case PoseFile::Status::Read: break;
        case PoseFile::Status::Unreadable:
            std::cerr << "pyrelle: cannot read the camera pose file '" << options.cameraPoseFile << "'"
                      << std::endl;
            return 2;
        case PoseFile::Status::Refused:
            std::cerr << "pyrelle: refusing the camera pose file '" << options.cameraPoseFile << "': " << fault
                      << std::endl;
            return 2;
        }
    }

    // Read before the window opens, so a file that cannot be rendered fails at once.
    SceneFileContents sceneFile;
    if (!options.sceneFile.empty()) {
        std::string error;
        if (!SceneFile::read(options.sceneFile, options.sceneScale, &sceneFile, &error)) {
            std::cerr << "pyrelle: " << error << std::endl;
            return 1;
        }
    }

    Application* application = Application::instance();
    // The application gets a pointer to a local of main, which lives until main returns. It is set
    // before init() so that it is already in place when init() runs.
    if (!options.sceneFile.empty()) application->sceneFile = &sceneFile;
    application->init();
    Renderer* renderer = application->renderer();
    application->finishGlForTimings = !options.timingsFile.empty() || !options.frameTimingsFile.empty();
    FrameTimingLog frameTimingLog(options.frameLimit);
    if (!options.frameTimingsFile.empty()) application->frameTimingLog = &frameTimingLog;
    if (!options.cameraPoseFile.empty()) {
        application->camera()->animated = false;
        application->camera()->takePose(startPose);
    }
    if (options.debugDraw) {
        // stagePass can return null, in which case the option has no effect.
        if (RenderPass* debugDraw = renderer->stagePass(FrameStage::DebugDraw)) debugDraw->enabled = true;
    }
    if (Cuda* cuda = renderer->cudaManager()) {
        cuda->setIndirectLightMode(options.indirectMode);
        cuda->setTemporalSampleCount(options.indirectSamples);
    }

    double previousTime = 0.0;
    int frameCounter = 0;
    double elapsedTime = 0.0;
    long framesRendered = 0;
    RunProgress progress(options.frameLimit, 5.0, std::cout);
    progress.start(glfwGetTime());
    for (;;) {
        Stopwatch frame;
        frame.start();
        double currentTime = glfwGetTime();
        ++frameCounter;
        // A fixed step makes the camera path and the simulation the same on every run.
        double dt = options.fixedStep > 0.0 ? options.fixedStep : currentTime - previousTime;

        // Rendering comes before the update, so each image shows the state the previous iteration
        // left, and the first image shows the state before any step.
        renderer->renderScene(application->camera());
        application->update(float(dt));
        ++framesRendered;

        // The frame rate is in the clock's time. The first step is the start-up's
        // time, not a frame's: the rate is measured from the second frame on.
        if (framesRendered > 1)
            elapsedTime += currentTime - previousTime;
        else
            frameCounter = 0;
        // Both counters cover the same frames, since the first frame is left out of each. With 61
        // frames adding up to 1.02 s the rate passed on is 61 / 1.02, about 59.8, and a new
        // interval starts.
        if (elapsedTime > 1.0) {
            if (IngameGui* gui = application->ingameGui()) gui->setFramerate(float(frameCounter / elapsedTime));
            frameCounter = 0;
            elapsedTime = 0.0;
        }

        glfwPollEvents();
        frame.stop();
        // The measured time covers rendering, update and event polling. It has to be added before
        // endTimingFrame, or it would count towards the next frame.
        application->addTiming(TimingNames::frame, frame.elapsed());
        application->endTimingFrame();
        if (application->frameTimingLog) frameTimingLog.endFrame();
        // Escape's press (the key handler) or the window system asks the window to close.
        if (glfwWindowShouldClose(renderer->window)) break;
        // Tested after the frame is drawn, so a limit of 1 renders exactly one frame. Zero or less
        // means no limit.
        if (options.frameLimit > 0 && framesRendered >= options.frameLimit) break;
        progress.frameDone(framesRendered, glfwGetTime());
        previousTime = currentTime;
    }

    int status = 0;
    std::string error;
    // The outputs are tried one after another: a failure sets the status to 1, but the remaining
    // files are still written.
    if (!options.screenshotName.empty() && !renderer->writeFrontBufferToFile(options.screenshotName, &error)) {
        std::cerr << "pyrelle: cannot save the screenshot '" << options.screenshotName << ".jpg': " << error
                  << std::endl;
        status = 1;
    }
    if (!options.timingsFile.empty() &&
        !writeTimingsFile(options.timingsFile, application->currentTimings(), &error)) {
        std::cerr << "pyrelle: cannot write the timings to '" << options.timingsFile << "': " << error
                  << std::endl;
        status = 1;
    }
    // The log is a local of main, so the application's pointer to it is dropped once no more
    // frames will be recorded.
    application->frameTimingLog = nullptr;
    if (!options.frameTimingsFile.empty() && !frameTimingLog.write(options.frameTimingsFile, &error)) {
        std::cerr << "pyrelle: cannot write the frame timings to '" << options.frameTimingsFile << "': " << error
                  << std::endl;
        status = 1;
    }
    glfwTerminate();
    return status;
}
