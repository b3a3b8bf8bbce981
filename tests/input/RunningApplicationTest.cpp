// The shortcut keys, the pose files, the timing table and the start-up pose
// option on the whole program, started once per test process on the private
// display, with its working directory in a temporary place.
#include <gtest/gtest.h>

#include <FreeImage.h>
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "PrivateDisplay.h"
#include "RunningDemo.h"
#include "app/Application.h"
#include "app/IngameGui.h"
#include "app/Renderer.h"
#include "app/ShortcutInputHandler.h"
#include "frame/TimingNames.h"
#include "cuda/Cuda.h"
#include "cuda/Cuda.h"
#include "gl/Framebuffer.h"
#include "passes/MainRenderPass.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/ObjectManager.h"
#include "support/StageNames.h"
#include "scene/Sztuczka.h"
#include "support/TempWorkDir.h"

namespace {

// Presses shortcut keys by calling the program's key callback directly, then checks the printed
// text, the files written and the state of the camera, lights, passes and window. The tests
// advance the program themselves: renderScene draws a frame and update steps the world. All of
// them work on one program instance and one working directory, so a switch that a test flips is
// flipped back by a second press, and the window size is restored. The camera's pose and the files
// stay as the last test left them. Images and G-buffer texels are read back from GL to compare
// what two ways of reaching a view have drawn.
class RunningApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Must come before startRunningDemo, because it points DISPLAY at the private server. If
        // it fails, gtest skips the test body.
        ASSERT_FALSE(testing_support::privateDisplay(&error).empty()) << error;
        startRunningDemo();
        application = Application::instance();
        ASSERT_NE(application->camera(), nullptr);
        renderer = application->renderer();
        camera = application->camera();
    }
    void press(int key, int mods = 0) { zarvoShortcutHandlerFunction(renderer->window, key, 0, GLFW_PRESS, mods); }
    // Only standard output is captured. gtest allows one such capture at a time, so a test that
    // already has one open must use press instead.
    std::string pressAndCapture(int key, int mods = 0) {
        testing::internal::CaptureStdout();
        press(key, mods);
        return testing::internal::GetCapturedStdout();
    }
    Application* application = nullptr;
    Renderer* renderer = nullptr;
    Camera* camera = nullptr;
};

// A pose whose sixteen elements all differ, so a misplaced element shows.
glm::mat4 distinctPose() {
    glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, 2.25f, 6.0f));
    // Multiplied on the right, so the translation column keeps its values (1.5, 2.25, 6).
    pose = glm::rotate(pose, 0.7f, glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f)));
    return pose;
}

// An empty string still creates the file, with no bytes in it, which the short-file test relies
// on. The assertion leaves only this helper, and the calling test goes on.
void writeBytes(const std::string& name, const std::string& bytes) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The input must hold at least 64 bytes, which the caller asserts first. They are copied column by
// column, the order in which glm stores a matrix.
glm::mat4 matrixFromFile(const std::string& bytes) {
    glm::mat4 m(1.0f);
    std::memcpy(&m[0][0], bytes.data(), sizeof(glm::mat4));
    return m;
}

// Exact equality is meant: the poses go through files as raw floats, so nothing may be rounded on
// the way.
void expectSameMatrix(const glm::mat4& actual, const glm::mat4& expected) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_EQ(actual[c][r], expected[c][r]) << "column " << c << ", row " << r;
}

// Gives four unsigned words per texel, so texel (x, y) starts at (y * width + x) * 4. At 16 bytes
// per texel, rows have no padding under any pack alignment. The binding used is that of the active
// texture unit, which is left with no 2D texture bound.
std::vector<GLuint> gBufferTexels(MainRenderPass* pass) {
    std::vector<GLuint> words(size_t(pass->gBuffer->width) * size_t(pass->gBuffer->height) * 4);
    glBindTexture(GL_TEXTURE_2D, pass->gBuffer->colorTexture0->textureId);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, words.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return words;
}

std::vector<unsigned char> outputPixels(Renderer* renderer) {
    std::vector<unsigned char> rgb(size_t(renderer->width) * size_t(renderer->height) * 3);
    renderer->outputFramebuffer->bindForReading();
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // With GL's default alignment of 4, rows are padded when width * 3 is not a multiple of 4. A
    // width of 1282 gives 3846 bytes, padded to 3848, and the read would run past the end of the
    // vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, renderer->width, renderer->height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    Framebuffer::unbindFromReading();
    return rgb;
}

// Mean absolute difference per channel between GL pixels and a saved JPEG (both bottom row first).
double meanDifference(const std::vector<unsigned char>& rgb, const std::string& jpeg, int width, int height) {
    FIBITMAP* image = FreeImage_Load(FIF_JPEG, jpeg.c_str());
    // 255 is the largest mean difference possible, so an image that cannot be loaded fails any
    // check for likeness.
    if (!image) return 255.0;
    double sum = 0.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Starts at zero for each pixel, so one that could not be read counts as black and
            // does not repeat its neighbour's colour.
            RGBQUAD c{};
            FreeImage_GetPixelColor(image, unsigned(x), unsigned(y), &c);
            // Rows are tightly packed, three bytes a pixel: at width 1280, pixel (2, 1) starts at
            // (1280 + 2) * 3 = 3846.
            const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
            // The named channels are used because FreeImage's byte order in memory depends on the
            // platform, while the GL pixels are always red, green, blue. The operands are promoted
            // to int, so a difference may be negative before abs.
            sum += std::abs(p[0] - c.rgbRed) + std::abs(p[1] - c.rgbGreen) + std::abs(p[2] - c.rgbBlue);
        }
    FreeImage_Unload(image);
    return sum / (3.0 * width * height);
}

// Needs a non-empty first image and a second one at least as long; both must come from the same
// window size for the pixels to correspond.
double meanDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

}  // namespace

// ---- Camera poses ----------------------------------------------------------------

TEST_F(RunningApplicationTest, CtrlGSavesThePoseAndGRestoresItExactly) {
    camera->setModelMatrix(distinctPose());
    camera->setFovY(47.5f);
    camera->animated = true;
    EXPECT_EQ(pressAndCapture(GLFW_KEY_G, GLFW_MOD_CONTROL), "");
    EXPECT_TRUE(camera->animated) << "saving does not stop the camera's path";
    // Sixteen matrix floats and the field of view, four bytes each: 17 * 4 = 68.
    EXPECT_EQ(readWholeFile(ShortcutInputHandler::cameraPoseFile).size(), 68u);

    for (int mods : {0, GLFW_MOD_SHIFT}) {
        SCOPED_TRACE(mods ? "Shift+G" : "G");
        // Pose and field of view are moved away from the saved values in each round, so the second
        // round cannot pass on what the first one loaded.
        camera->setModelMatrix(glm::mat4(1.0f));
        camera->setFovY(70.0f);
        camera->animated = true;
        EXPECT_EQ(pressAndCapture(GLFW_KEY_G, mods), "");
        expectSameMatrix(camera->modelMatrix(), distinctPose());
        EXPECT_EQ(camera->fovy, 47.5f);
        EXPECT_FALSE(camera->animated) << "loading stops the path";
    }
}

TEST_F(RunningApplicationTest, GWithAShortPoseFileKeepsWhatTheFileDoesNotHold) {
    // Elements that are no pose at all, so each one read shows.
    float values[17];
    // Gives 0.5, 1.5 and so on up to 16.5, all exact as floats and all different. The last one,
    // 16.5, stands where the field of view is stored.
    for (int i = 0; i < 17; ++i) values[i] = float(i) + 0.5f;
    const std::string full(reinterpret_cast<const char*>(values), sizeof(values));
    struct Case {
        size_t bytes;
        int elementsRead;
        float fovy;
    } cases[] = {
        {68, 16, 16.5f}, {66, 16, 70.0f}, {64, 16, 70.0f}, {60, 15, 70.0f}, {0, 0, 70.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        writeBytes(ShortcutInputHandler::cameraPoseFile, full.substr(0, c.bytes));
        camera->setModelMatrix(distinctPose());
        camera->setFovY(70.0f);
        press(GLFW_KEY_G);
        // Elements missing from the file are expected from the identity, not from the pose the
        // camera had. With 60 bytes, element 15 is 1; with 0 bytes the whole matrix is the
        // identity although distinctPose was set. The field of view does stay at 70 unless all
        // four of its bytes are there, so 66 bytes are not enough.
        glm::mat4 expected(1.0f);
        // The file runs down the columns: element 14 is column 3, row 2.
        for (int i = 0; i < c.elementsRead; ++i) expected[i / 4][i % 4] = values[i];
        expectSameMatrix(camera->modelMatrix(), expected);
        EXPECT_EQ(camera->fovy, c.fovy);
    }

    // A missing file is not the same as an empty one: here the camera's pose is left untouched
    // instead of becoming the identity.
    std::remove(ShortcutInputHandler::cameraPoseFile);
    camera->setModelMatrix(distinctPose());
    camera->animated = true;
    press(GLFW_KEY_G);
    expectSameMatrix(camera->modelMatrix(), distinctPose());
    EXPECT_FALSE(camera->animated) << "without a file the key still stops the path";
}

TEST_F(RunningApplicationTest, LAndKPutALightAtTheCameraAndLTakesEffectAtTheNextStart) {
    ObjectManager* scene = application->objectManager();
    // The cases below index lights 0 and 1.
    ASSERT_GE(scene->lights.size(), 2u);
    struct Case {
        int key;
        size_t light;
        const char* file;
    } cases[] = {
        {GLFW_KEY_L, 0, ShortcutInputHandler::light0PoseFile},
        {GLFW_KEY_K, 1, ShortcutInputHandler::light1PoseFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Turns by the light's index in radians: light 0 gets distinctPose itself and light 1 a
        // pose one radian away, so a key that moved the wrong light or wrote the wrong file would
        // show.
        glm::mat4 pose = glm::rotate(distinctPose(), float(c.light), glm::vec3(0.0f, 1.0f, 0.0f));
        camera->setModelMatrix(pose);
        const std::string output = pressAndCapture(c.key);
        expectSameMatrix(scene->lights[c.light]->modelMatrix(), pose);
        const std::string bytes = readWholeFile(c.file);
        // A light's file is the bare matrix, without the field of view that the camera's file has
        // at its end.
        ASSERT_EQ(bytes.size(), 64u);
        expectSameMatrix(matrixFromFile(bytes), pose);
        // Searching backwards from position 0 can match only at the start, so this is a test of
        // the prefix.
        EXPECT_EQ(output.rfind("Light model matrix set to camera matrix: pos glm::vec3(", 0), 0u) << output;
        EXPECT_NE(output.find(")\n model matrix:\nglm::mat4("), std::string::npos) << output;
    }
    // At start-up the scene reads light 0's file as below (light 1's is only written).
    Light restarted(nullptr);
    // Uses the loader on a fresh light in place of a second start of the program. Light 0 was
    // turned by 0 radians, so its file holds distinctPose.
    ObjectManager::loadLightPose(&restarted, ShortcutInputHandler::light0PoseFile);
    expectSameMatrix(restarted.modelMatrix(), distinctPose());
}

TEST_F(RunningApplicationTest, ThePoseOptionShowsTheSameViewAsCtrlGThenG) {
    renderer->renderScene(camera);  // the opening view, for contrast
    const std::vector<unsigned char> opening = outputPixels(renderer);

    const glm::mat4 pose = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(-4.0f, 2.5f, 3.0f)), -0.9f,
                                       glm::vec3(0.0f, 1.0f, 0.0f));
    camera->setModelMatrix(pose);
    camera->setFovY(60.0f);
    press(GLFW_KEY_G, GLFW_MOD_CONTROL);
    // Moves the camera off the pose, so that only the G press can bring it back before the frame
    // is drawn.
    camera->setModelMatrix(glm::mat4(1.0f));
    press(GLFW_KEY_G);
    renderer->renderScene(camera);
    const std::vector<unsigned char> viaKeys = outputPixels(renderer);

    // The program frees nothing at exit by design: a sanitizer build's exit-time leak report is off.
    const std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 '") + PYRELLE_BINARY +
                                "' --camera-pose cameraPoseFile.tmp --frames 1 --screenshot viaOption "
                                ">program.log 2>&1";
    // Returns once the second program has ended, so its image is complete. That program inherits
    // the working directory and DISPLAY, finds the pose file by its relative name and leaves its
    // image here.
    const int status = std::system(command.c_str());
    // Checks for a normal exit as well as for status 0; a program killed by a signal has no exit
    // status to look at.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readWholeFile("program.log");

    // One side has been through JPEG and the other has not, so equal views still differ a little;
    // hence a limit and not equality.
    const double sameView = meanDifference(viaKeys, "viaOption.jpg", renderer->width, renderer->height);
    const double otherView = meanDifference(viaKeys, opening);
    EXPECT_LT(sameView, 3.0) << "the option and the keys show one view; the opening differs by " << otherView;
    // Guards against a pass by chance: if the views differ by 2.0 on average, the opening has to
    // differ by more than 20.
    EXPECT_GT(otherView, 10.0 * sameView) << "the opening view is a different one";
}

// ---- Switches, statistics and timings ---------------------------------------------------

TEST_F(RunningApplicationTest, AFilterSwitchKeepsEveryMaterialsColourInTheGBuffer) {
    MainRenderPass* pass = renderer->mainPass;
    renderer->renderScene(camera);  // a frame leaves the sky's unit, 0, active
    const std::vector<GLuint> before = gBufferTexels(pass);

    testing::internal::CaptureStdout();
    // Two presses end on the filter of the first frame, so the texels can be compared exactly and
    // a change can only come from the switching.
    press(GLFW_KEY_F4);  // linear filtering off ...
    press(GLFW_KEY_F4);  // ... and on: the filter of the first frame again
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Switched Linear Filtering off.\nSwitched Linear Filtering on.\n");
    renderer->renderScene(camera);
    const std::vector<GLuint> after = gBufferTexels(pass);

    ASSERT_EQ(before.size(), after.size());
    size_t changed = 0, surfaces = 0;
    for (size_t i = 0; i < before.size(); i += 4) {
        // A non-zero fourth word counts the texel as a surface.
        if (before[i + 3] != 0) ++surfaces;
        if (before[i + 2] != after[i + 2]) ++changed;  // the albedo word
    }
    // The vector has four words per texel, so a fortieth of its size is a tenth of the texels: at
    // 1280x768, 98304 of 983040. Without enough surfaces, finding no changes would prove nothing.
    EXPECT_GT(surfaces, before.size() / 40) << "the view shows surfaces";
    EXPECT_EQ(changed, 0u) << "a material sampled another size class's texture array";
}

TEST_F(RunningApplicationTest, PassKeysFlipThePassesThatExistAndIgnoreTheOthers) {
    struct Case {
        int key;
        // A pointer to member lets one loop look up each pass on the renderer at run time,
        // including one that is null.
        RenderPass* Renderer::*pass;
        const char* message;
    } cases[] = {
        {GLFW_KEY_F9, &Renderer::particlePass, "Particle drawing is now "},
        {GLFW_KEY_F10, &Renderer::debugDrawPass, "Debug drawing is now "},
        {GLFW_KEY_F11, &Renderer::postProcessPass, "Post processing is now "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RenderPass* pass = renderer->*c.pass;
        if (!pass) {
            EXPECT_EQ(pressAndCapture(c.key), "") << "a pass still to come: nothing to switch";
            continue;
        }
        const bool enabled = pass->enabled;
        // The message gives the new state as 0 or 1: for an enabled pass the first press prints 0
        // and the second prints 1, which also puts the pass back.
        EXPECT_EQ(pressAndCapture(c.key), c.message + std::to_string(int(!enabled)) + "\n");
        EXPECT_EQ(pressAndCapture(c.key), c.message + std::to_string(int(enabled)) + "\n");
    }
    renderer->renderScene(camera);  // and the frame still renders
}

TEST_F(RunningApplicationTest, F3SwitchesTheIndirectLightModeAndTheTemporalModeRendersAndIsTimed) {
    Cuda* cuda = renderer->cudaManager();
    ASSERT_NE(cuda, nullptr);
    // Asserted, because each F3 press toggles: from another starting mode, every expectation below
    // would be the wrong way round.
    ASSERT_EQ(cuda->indirectLightMode(), IndirectLightMode::Frame) << "frame mode is the default";
    EXPECT_EQ(pressAndCapture(GLFW_KEY_F3), "Indirect light mode is now temporal\n");
    EXPECT_EQ(cuda->indirectLightMode(), IndirectLightMode::Temporal);
    for (const std::string* name :
         {&TimingNames::temporalAccumulation, &TimingNames::temporalFilter, &TimingNames::indirectFilter2})
        application->timingCounts.erase(*name);
    for (int frame = 0; frame < 3; ++frame) renderer->renderScene(camera);
    EXPECT_EQ(application->timingCounts[TimingNames::temporalAccumulation], 3);
    EXPECT_EQ(application->timingCounts[TimingNames::temporalFilter], 3);
    EXPECT_EQ(application->timingCounts[TimingNames::indirectFilter2], 0)
        << "the temporal mode has its own filter";
    ASSERT_NE(cuda->temporalIndirectLight(), nullptr);
    EXPECT_EQ(pressAndCapture(GLFW_KEY_F3), "Indirect light mode is now frame\n");
    EXPECT_EQ(cuda->indirectLightMode(), IndirectLightMode::Frame);
    // One frame after switching back: accumulation stays at 3 while the frame mode's filter goes
    // from 0 to 1, so each mode runs its own stages and not the other's.
    renderer->renderScene(camera);
    EXPECT_EQ(application->timingCounts[TimingNames::temporalAccumulation], 3) << "frame mode accumulates nothing";
    EXPECT_EQ(application->timingCounts[TimingNames::indirectFilter2], 1);
}

TEST_F(RunningApplicationTest, WhilePausedTheWorldStandsStillAndNoStatisticsLineComesButMessagesDo) {
    // A kicked box, sent upwards and spinning, so that any step of the world moves it.
    Sztuczka* box = nullptr;
    // Takes the last box that has mass; in Bullet a body of mass 0 is static and would not move
    // whatever velocity it is given.
    for (Object* object : application->objectManager()->objects)
        if (auto* candidate = dynamic_cast<Sztuczka*>(object))
            if (candidate->mass() > 0.0f) box = candidate;
    ASSERT_NE(box, nullptr) << "the scene has a moving box";
    ASSERT_FALSE(application->paused);
    btRigidBody* body = box->btBody();
    // Bullet does not move a body that has gone to sleep, so a resting box has to be woken before
    // its velocity counts.
    body->activate(true);
    body->setLinearVelocity(btVector3(0.5f, 3.0f, -0.25f));
    body->setAngularVelocity(btVector3(1.0f, 0.5f, 0.0f));
    const glm::mat4 pose = box->modelMatrix();
    const btTransform bodyPose = body->getWorldTransform();

    // Everything is checked after the capture, which would take in the failures' messages too.
    IngameGui* gui = application->ingameGui();
    gui->setFramerate(1.0f);  // as the frame loop measures it; the line waits for a rate
    testing::internal::CaptureStdout();
    press(GLFW_KEY_PAUSE);
    // Five seconds in all, so a step taken in spite of the pause would move the box and its
    // velocity plainly.
    for (int frame = 0; frame < 5; ++frame) application->update(1.0f);
    const bool paused = application->paused;
    const glm::mat4 pausedPose = box->modelMatrix();
    const btTransform pausedBodyPose = body->getWorldTransform();
    const btVector3 pausedVelocity = body->getLinearVelocity();
    const float pausedSeconds = gui->secondsSinceOutput;
    press(GLFW_KEY_PAUSE);
    // The first update after the pause is long enough to bring the statistics line, which the
    // output check expects right after the pause messages.
    application->update(3.5f);
    const btTransform unpausedBodyPose = body->getWorldTransform();
    // An update copies the body's pose into the model matrix before it steps the world.
    application->update(1.0f / 60.0f);
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(paused);
    expectSameMatrix(pausedPose, pose);
    EXPECT_TRUE(pausedBodyPose == bodyPose) << "the physics world took a step while paused";
    EXPECT_TRUE(pausedVelocity == btVector3(0.5f, 3.0f, -0.25f)) << "gravity acted while paused";
    EXPECT_EQ(pausedSeconds, 0.0f) << "the counter stands still while paused";
    // The three texts must follow each other directly, so a statistics line printed during the
    // pause would break the match.
    EXPECT_EQ(output.rfind("Switched pause on.\nSwitched pause off.\ntriangles: ", 0), 0u) << output;
    EXPECT_FALSE(unpausedBodyPose == bodyPose) << "once unpaused the world steps";
    // Needs the second update after the pause: the first one steps only the body, and the model
    // matrix read here follows one update later.
    EXPECT_GT(glm::length(box->position() - glm::vec3(pose[3])), 0.05f) << "and the box flies on";
}

TEST_F(RunningApplicationTest, TPrintsTheTimingOfEveryPassOfTheFrameInFrameOrder) {
    // Physics and dust are timed in update, not in renderScene, so both calls are needed before
    // the table can hold every name.
    Application::instance()->update(1.0f / 60.0f);
    renderer->renderScene(camera);
    const std::string table = pressAndCapture(GLFW_KEY_T);
    EXPECT_EQ(table.rfind("============= TIMINGS =============\n====== resolution: 1280x768  ======\n"
                          "timing                     : average in microseconds\n",
                          0),
              0u)
        << table;
    // The frame's stages in frame order, then the update's timings in the order it runs them.
    std::vector<std::string> names = stagesTimedEveryFrame(false);
    names.push_back(TimingNames::dustUpdate);
    names.push_back(TimingNames::physicsStep);
    size_t previous = 0;
    for (const std::string& name : names) {
        // The leading newline ties the name to the start of a line, and the padding fills 27
        // columns. Names must not be longer than 27 characters, as the unsigned subtraction would
        // wrap round.
        const size_t line = table.find("\n" + name + std::string(27 - name.size(), ' ') + ": ");
        ASSERT_NE(line, std::string::npos) << name << " is missing:\n" << table;
        // Each name has to be found further down than the one before it, so the list checks the
        // order as well as the presence.
        EXPECT_GT(line, previous) << name << " is out of frame order:\n" << table;
        previous = line;
        double value = 0.0;
        // The newline, 27 columns of name and the two characters of ": " make 30, where the
        // nine-character number begins.
        std::istringstream(table.substr(line + 30, 9)) >> value;
        EXPECT_GT(value, 0.0) << name;
    }
}

TEST_F(RunningApplicationTest, TLeavesOutAPassSwitchedOffFramesAgo) {
    RenderPass* particles = renderer->particlePass;
    ASSERT_NE(particles, nullptr);
    ASSERT_TRUE(particles->enabled);
    renderer->renderScene(camera);
    // renderScene does not close the timing frame by itself here, so the test does it after each
    // frame it draws.
    application->endTimingFrame();
    // The padding is written for a name of nine characters, which leaves 18 spaces before the
    // colon.
    const std::string particlesLine = "\n" + TimingNames::particles + std::string(27 - 9, ' ') + ": ";
    EXPECT_NE(pressAndCapture(GLFW_KEY_T).find(particlesLine), std::string::npos) << "shown while it runs";

    pressAndCapture(GLFW_KEY_F9);
    // The pass is off for two whole timing frames, so a value from its last run is no longer
    // current when the table is printed.
    for (int frame = 0; frame < 2; ++frame) {
        renderer->renderScene(camera);
        application->endTimingFrame();
    }
    const std::string table = pressAndCapture(GLFW_KEY_T);
    // Switched on again before the checks, since later tests draw with the same renderer.
    pressAndCapture(GLFW_KEY_F9);
    EXPECT_EQ(table.find(particlesLine), std::string::npos) << "its frozen value is not listed:\n" << table;
    // The stages that still run must stay listed, so an empty table does not pass.
    EXPECT_NE(table.find("\n" + TimingNames::rayTracing + " "), std::string::npos) << table;
}

TEST_F(RunningApplicationTest, F12SavesTheNextFreeScreenshotNumber) {
    renderer->renderScene(camera);
    // The content is no JPEG, so the last check can tell this file from a screenshot written over
    // it. The numbers expected below need 0002 and 0003 to be free.
    writeBytes("screenshot-0001.jpg", "taken");
    EXPECT_EQ(pressAndCapture(GLFW_KEY_F12), "Saved screenshot screenshot-0002.jpg\n");
    EXPECT_EQ(pressAndCapture(GLFW_KEY_F12), "Saved screenshot screenshot-0003.jpg\n");
    EXPECT_EQ(readWholeFile("screenshot-0002.jpg").substr(0, 3), std::string("\xFF\xD8\xFF"));
    EXPECT_EQ(readWholeFile("screenshot-0001.jpg"), "taken") << "an existing file is never overwritten";
}

TEST_F(RunningApplicationTest, KeysOutsideTheTableAndRepeatsDoNothing) {
    const glm::mat4 pose = camera->modelMatrix();
    const bool paused = application->paused;
    const std::string nextScreenshot = ShortcutInputHandler::nextScreenshotName();
    testing::internal::CaptureStdout();
    for (int key : {GLFW_KEY_X, GLFW_KEY_F6, GLFW_KEY_ENTER, GLFW_KEY_UNKNOWN}) press(key);
    // These keys do act on a press; holding one down or letting it go must not toggle the pause or
    // save another screenshot.
    for (int action : {GLFW_REPEAT, GLFW_RELEASE})
        for (int key : {GLFW_KEY_PAUSE, GLFW_KEY_P, GLFW_KEY_T, GLFW_KEY_F3, GLFW_KEY_F12})
            zarvoShortcutHandlerFunction(renderer->window, key, 0, action, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(application->paused, paused);
    expectSameMatrix(camera->modelMatrix(), pose);
    // The next free name moves on when a screenshot is saved, so an unchanged name shows that none
    // was written.
    EXPECT_EQ(ShortcutInputHandler::nextScreenshotName(), nextScreenshot) << "no screenshot was taken";
}

// ---- Window size --------------------------------------------------------------------------

TEST_F(RunningApplicationTest, AMinimisedWindowKeepsTheLastSize) {
    MainRenderPass* pass = renderer->mainPass;
    Cuda* cuda = pass->cuda;
    // The texture name and the buffer address are remembered, because the sizes alone would not
    // show that something was freed and made again at the same size.
    const GLuint gBufferTexture = pass->gBuffer->colorTexture0->textureId;
    const void* rayCastResults = cuda->rayCastResults1;

    resizeFun(renderer->window, 0, 0);  // what GLFW reports for a minimised window
    EXPECT_EQ(renderer->width, 1280);
    EXPECT_EQ(renderer->height, 768);
    EXPECT_EQ(camera->viewPort(), glm::ivec2(1280, 768));
    EXPECT_EQ(pass->gBuffer->width, 1280);
    EXPECT_EQ(renderer->outputFramebuffer->height, 768);
    EXPECT_EQ(pass->gBuffer->colorTexture0->textureId, gBufferTexture);
    ASSERT_NE(g_geometry0GraphicsRes, nullptr);
    // The CUDA registration belongs to one particular texture, so it has to go on naming the
    // texture the G-buffer uses.
    EXPECT_EQ(g_geometry0GraphicsRes->texture(), gBufferTexture) << "the interop registration stays";
    EXPECT_EQ(cuda->rayCastResults1, rayCastResults) << "the compute buffers stay";
    renderer->renderScene(camera);

    // A real size must still take effect after the ignored one, in the G-buffer and in the
    // camera's view port alike.
    resizeFun(renderer->window, 800, 600);  // the window comes back
    EXPECT_EQ(pass->gBuffer->width, 800);
    EXPECT_EQ(camera->viewPort(), glm::ivec2(800, 600));
    // Other tests count on this size, such as the one that expects 1280x768 in the heading of the
    // timing table.
    resizeFun(renderer->window, 1280, 768);
}
