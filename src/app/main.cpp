#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <iostream>

#include "app/Application.h"
#include "app/CommandLineOptions.h"
#include "app/IngameGui.h"
#include "app/Renderer.h"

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

    Application* application = Application::instance();
    application->init();
    Renderer* renderer = application->renderer();

    double previousTime = 0.0;
    int frameCounter = 0;
    double elapsedTime = 0.0;
    long framesRendered = 0;
    for (;;) {
        double currentTime = glfwGetTime();
        ++frameCounter;
        double dt = currentTime - previousTime;

        renderer->renderScene(application->camera());
        application->update(float(dt));
        ++framesRendered;

        elapsedTime += dt;
        if (elapsedTime > 1.0) {
            if (IngameGui* gui = application->ingameGui()) gui->setFramerate(float(frameCounter / elapsedTime));
            frameCounter = 0;
            elapsedTime = 0.0;
        }

        glfwPollEvents();
        if (glfwGetKey(renderer->window, GLFW_KEY_ESCAPE) == GLFW_PRESS || glfwWindowShouldClose(renderer->window))
            break;
        if (options.frameLimit > 0 && framesRendered >= options.frameLimit) break;
        previousTime = currentTime;
    }

    if (!options.screenshotName.empty()) renderer->writeFrontBufferToFile(options.screenshotName);
    glfwTerminate();
    return 0;
}
