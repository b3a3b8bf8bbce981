#pragma once
#include "app/Application.h"
#include "app/Renderer.h"
#include "frame/FrameContext.h"

// The context of the started demo's next frame, seen through its camera.
inline FrameContext demoFrame() {
    Application* application = Application::instance();
    return application->renderer()->frameContext(application->camera());
}
