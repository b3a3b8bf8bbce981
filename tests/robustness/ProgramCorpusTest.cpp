// The whole program over a handful of damaged demo files: it names the file
// and either renders on to a screenshot or ends with status 1, never a crash.
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CorpusDataDir.h"
#include "MalformedInputs.h"
#include "support/ProgramRun.h"
#include "support/TempWorkDir.h"

namespace {

// Looks an input up by its exact name. ADD_FAILURE records a miss without ending the test, so the
// caller carries on with the empty string and the log shows which name is no longer in the corpus.
std::string inputNamed(const std::vector<corpus::Input>& inputs, const std::string& name) {
    for (const corpus::Input& input : inputs)
        if (input.name == name) return input.bytes;
    ADD_FAILURE() << "no input " << name;
    return "";
}

// The spelling of file picks the route in runDamaged: "./light0PoseFile.tmp" is written as it
// stands, relative to the working directory, while "models/light1Anim.dae" goes through the
// CorpusDataDir. The pointer is not owned, so it has to outlive the struct, as the string literals
// below do.
struct Damage {
    const char* file;  // below data/, or in the working directory when it starts with "./"
    std::string bytes;
};

// Runs the program over the demo content with every file of `damage` replaced.
ProgramRun runDamaged(const std::vector<Damage>& damage) {
    CorpusDataDir dir;
    for (const Damage& d : damage) {
        // With a start position of 0, rfind can match at the front alone, which makes this a
        // prefix test: "./light0PoseFile.tmp" gives 0, "models/MatSztuczka01" gives npos.
        if (std::string(d.file).rfind("./", 0) == 0) {
            corpus::writeFile(d.file, d.bytes);
            continue;
        }
        // The copy has to come before the damage to a file in that directory; the other way round
        // it could put the whole shader back.
        if (std::string(d.file).rfind("shader/", 0) == 0) dir.copyDirectory("shader");
        dir.damage(d.file, d.bytes);
    }
    // Caches are taken before the run and shared again after status 0 alone, so a run that ended
    // early contributes none.
    dir.takeSharedHierarchyCaches();
    ProgramRun run = runProgram("--frames 2 --screenshot shot");
    if (run.status == 0) {
        dir.shareHierarchyCaches();
        // FF D8 FF are the bytes a JPEG file begins with. Turning the check into a marker in the
        // output lets a caller look for the screenshot with the same text search it uses for the
        // program's messages; a file shorter than three bytes compares unequal and adds nothing.
        run.output += readWholeFile("shot.jpg").substr(0, 3) == "\xFF\xD8\xFF" ? "[screenshot saved]" : "";
    }
    return run;
}

}  // namespace

TEST(ProgramCorpus, DamagedContentThatTheProgramOutlivesIsNamedAndTheSceneRendered) {
    // Each reader goes on without its file; one run of the program holds them all.
    const ProgramRun run = runDamaged({
        {"models/light1Anim.dae", inputNamed(corpus::animationFiles(), "100,000 nested nodes")},
        {"models/cameraAnimTest.dae", inputNamed(corpus::animationFiles(), "a negative count")},
        {"models/sztuczka/crate.tga", inputNamed(corpus::imageFiles(), "declared 65535 x 65535")},
        {"models/MatSztuczka01", inputNamed(corpus::materialFiles(), "random bytes")},
        {"sounds/Ondravelle.mp3", inputNamed(corpus::musicFiles(), "random bytes")},
        // Read at the start: the light stays where the scene puts it.
        {"./light0PoseFile.tmp", inputNamed(corpus::poseMatrixContents(), "NaN in the translation")},
    });
    // EXPECT lets the message checks below run after a bad status too. The screenshot marker then
    // fails as well, since runDamaged adds it for status 0 alone.
    EXPECT_EQ(run.status, 0) << run.output;
    const char* const messages[] = {
        "Object::readAnimFromFile: ../data/models/light1Anim.dae nests its elements deeper than 256 levels",
        "Object::readAnimFromFile: failed importing file: ../data/models/cameraAnimTest.dae: the importer crashed",
        "TextureManager::loadTexture(): failed to load texture from ../data/models/sztuczka/crate.tga",
        "FMOD error! ( 3 The sound file could not be loaded. (../data/sounds/Ondravelle.mp3: ",
        "ObjectManager::loadLightPose: refusing the pose in 'light0PoseFile.tmp': matrix element 13 (column 3, "
        "row 1) is nan; the light stays where it was\n",
        "[screenshot saved]",  // material files are read silently: the scene is drawn all the same
    };
    // Each message is searched for separately in the whole output, so the order in which the
    // readers run does not matter.
    for (const char* message : messages)
        EXPECT_NE(run.output.find(message), std::string::npos) << message << "\n" << run.output;
}

// These files cannot share one run as those above do: the first one refused ends the program, and
// the second would not be reached.
TEST(ProgramCorpus, DamagedContentThatEndsTheProgramIsNamedWithStatusOne) {
    struct Case {
        Damage damage;
        const char* message;
    };
    const Case cases[] = {
        {{"models/sztuczka/sztuczka.obj", ""},
         "Mesh::loadFromFile: failed importing file: OBJ-file is too small. "
         "(../data/models/sztuczka/sztuczka.obj)"},
        // The G-buffer's program is built at start-up; its stages are named after their files.
        {{"shader/DeferredGeometryShader.frag", inputNamed(corpus::shaderFiles(), "random bytes")},
         "Shader failed to compile (DeferredGeometryShader.fragment)"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = runDamaged({c.damage});
        EXPECT_EQ(run.status, 1) << c.damage.file << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.message << "\n" << run.output;
    }
}

// Both lists apply because the camera checks the matrix and the field of view. One data directory
// serves all inputs, as start.pose is overwritten for each.
TEST(ProgramCorpus, AStartPoseThatNoCameraCanTakeIsRefusedByNameWithStatusTwo) {
    CorpusDataDir dir;
    for (const std::vector<corpus::Input>& inputs :
         {corpus::poseMatrixContents(), corpus::poseFieldOfViewContents()})
        for (const corpus::Input& input : inputs) {
            SCOPED_TRACE(input.name);
            corpus::writeFile("start.pose", input.bytes);
            const ProgramRun run = runProgram("--camera-pose start.pose --frames 1");
            EXPECT_EQ(run.status, 2) << run.output;
            // The refusal has to sit at position 0, so nothing may be printed ahead of it.
            // Together with the single newline counted below, it is the whole output.
            EXPECT_EQ(run.output.rfind("pyrelle: refusing the camera pose file 'start.pose': ", 0), 0u)
                << run.output;
            EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1)
                << "refused before the window opened:\n"
                << run.output;
        }
}

TEST(ProgramCorpus, SceneFilesThatHoldNothingToRenderEndWithStatusOneAndThoseThatRenderReport) {
    CorpusDataDir dir;
    {
        const ProgramRun run = runProgram("--scene no-such-model.gltf --frames 1");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("pyrelle: the scene file 'no-such-model.gltf' does not exist or cannot be read"),
                  std::string::npos)
            << run.output;
    }
    // Written once, ahead of the loop, because the many-materials model refers to it by this name;
    // model.obj is replaced for each input while the library stays.
    const corpus::Input library = corpus::sceneMaterialLibrary();
    corpus::writeFile(library.name, library.bytes);
    for (const corpus::Input& input : corpus::sceneFiles()) {
        SCOPED_TRACE(input.name);
        corpus::writeFile("model.obj", input.bytes);
        if (!corpus::sceneFileRenders(input)) {
            const ProgramRun run = runProgram("--scene model.obj --frames 1");
            // The leading newline demands that the message starts a line and that other output
            // precedes it, unlike the camera pose refusal, which has to come first.
            EXPECT_EQ(run.status, 1) << run.output;
            // The last line names the file; the window never opened.
            EXPECT_NE(run.output.find("\npyrelle: the scene file 'model.obj' "), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("Using OpenGL"), std::string::npos) << run.output;
            continue;
        }
        const ProgramRun run = runProgram("--scene model.obj --frames 2 --screenshot shot");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(readWholeFile("shot.jpg").substr(0, 3), "\xFF\xD8\xFF") << run.output;
        // One of the two reports is enough, as an input suffers from one kind of excess or the
        // other. The second search begins after the number of materials, so that number is left
        // open.
        const bool reported =
            run.output.find("SceneFile: dropped 1 vertices of model.obj whose coordinates are not finite") !=
                std::string::npos ||
            run.output.find("materials; the material table holds 100, so ") != std::string::npos;
        EXPECT_TRUE(reported) << run.output;
    }
}
