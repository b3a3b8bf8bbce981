// After P, K and L print a matrix, the standard output keeps its own number
// format: the next performance line reads as it always does.
#include <iostream>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/IngameGui.h"
#include "app/ShortcutInputHandler.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "support/TempWorkDir.h"

using testing::HasSubstr;

namespace {

// The turn and the negative coordinate give the printed matrix fractions and both signs.
glm::mat4 flownPose() {
    return glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, -2.25f, 6.0f)), 0.7f,
                       glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
}

}  // namespace

TEST(ShortcutOutput, APrintedMatrixLeavesTheNextPerformanceLineInItsOwnFormat) {
    TempWorkDir dir;  // K and L write their pose files here
    Camera camera(70.0f, 0.01f, 100.0f, nullptr);
    camera.setModelMatrix(flownPose());
    Light light(nullptr);
    struct Case {
        const char* key;
        // Lambdas without captures convert to plain function pointers, so the camera and the light
        // come in as arguments.
        void (*press)(Camera*, Light*);
    } cases[] = {
        {"P", [](Camera* c, Light*) { ShortcutInputHandler::printCameraPose(c); }},
        {"L", [](Camera* c, Light* l) { ShortcutInputHandler::placeLightAtCamera(l, c, "light0PoseFile.tmp"); }},
        {"K", [](Camera* c, Light* l) { ShortcutInputHandler::placeLightAtCamera(l, c, "light1PoseFile.tmp"); }},
    };
    // std::cout is shared by the cases, so each capture starts with whatever format the previous
    // key left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        testing::internal::CaptureStdout();
        c.press(&camera, &light);
        IngameGui gui;
        // Six significant digits are the stream's default precision, so 1.42446 prints in full; a
        // changed precision or fixed notation would alter it.
        gui.setFramerate(1.42446f);
        gui.update(3.5f);
        // Plain numbers test the stream directly: a leftover sign flag would print +0.5 and +1024,
        // and fixed notation with six decimals 0.500000.
        std::cout << 0.5 << " " << 1024 << std::endl;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_THAT(printed, HasSubstr("glm::mat4(+")) << "the matrix keeps its own format";
        // The leading bracket and line break tie the performance line to the end of the matrix,
        // with nothing printed between.
        EXPECT_THAT(printed, testing::EndsWith(")\ntriangles: 0  fps: 1.42446  indirect light: frame\n0.5 1024\n"))
            << printed;
    }
}
