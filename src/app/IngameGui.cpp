/*
 * Prints status lines to standard output, driven by the frame time passed to update. All of them
 * share one timer: a message or a switch sets it back to zero, so the next performance line comes
 * more than three seconds later.
 */
#include "app/IngameGui.h"

#include <iostream>

#include "app/Renderer.h"
#include "cuda/Cuda.h"

void IngameGui::update(float dt) {
    secondsSinceOutput += dt;
    if (statsVisible && framerateMeasured && secondsSinceOutput > 3.0f) {
        // Without a renderer or compute manager the line shows 0 triangles and the Frame mode.
        const Cuda* cuda = renderer ? renderer->cudaManager() : nullptr;
        std::cout << "triangles: " << (renderer ? renderer->trianglesDrawn() : 0u) << "  fps: " << framerate
                  << "  indirect light: "
                  << indirectLightModeName(cuda ? cuda->indirectLightMode() : IndirectLightMode::Frame)
                  << std::endl;
        secondsSinceOutput = 0.0f;
    }
}

void IngameGui::postMessage(const std::string& message) {
    std::cout << message << std::endl;
    secondsSinceOutput = 0.0f;
}

void IngameGui::switchPerformanceStatsVisibility() {
    statsVisible = !statsVisible;
    std::cout << "Switched performance stats display " << (statsVisible ? "on." : "off.") << std::endl;
    secondsSinceOutput = 0.0f;
}
