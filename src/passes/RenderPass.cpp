/*
 * Gives passes empty resize and start-up hooks, and lets render() draw only while enabled.
 */
#include "passes/RenderPass.h"

#include "app/Application.h"

void RenderPass::screenResize(int, int) {}

void RenderPass::applicationInitFinished() {}

void RenderPass::render() {
    if (enabled) internalRender();
}

Application* RenderPass::application() const { return Application::instance(); }
