/*
 * Gives passes do-nothing default hooks and runs internalRender only while enabled is set.
 */
#include "passes/RenderPass.h"

void RenderPass::screenResize(int, int) {}

void RenderPass::applicationInitFinished(const FrameContext&) {}

void RenderPass::render(const FrameContext& frame) {
    if (enabled) internalRender(frame);
}
