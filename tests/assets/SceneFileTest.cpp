// A user's model file read for --scene: pieces where the node hierarchy puts
// them, materials in the registry, the scale into the renderer's range, and
// the files that cannot be rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "assets/DataManager.h"
#include "assets/SceneFile.h"
#include "assets/SceneMaterials.h"
#include "scene/SceneFraming.h"
#include "support/SceneFileFixtures.h"
#include "support/TempWorkDir.h"

namespace {

using scene_fixtures::TwoQuadsAndALamp;

// A failed read is only recorded, because a function that returns a value cannot use the fatal
// ASSERT macros. The test then goes on with whatever read() left in the contents. The default
// scale 0 asks the reader to choose the scale that fits the model into the range.
SceneFileContents readOrFail(const std::string& path, float scale = 0.0f) {
    SceneFileContents contents;
    std::string error;
    EXPECT_TRUE(SceneFile::read(path, scale, &contents, &error)) << error;
    return contents;
}

// Middle of the bounding box, not the mean of the vertices, so a corner stored several times does
// not pull it to one side. The infinite start values give way to the first vertex; a piece without
// vertices would give NaN, which no EXPECT_NEAR accepts.
glm::vec3 centreOf(const ScenePiece& piece) {
    glm::vec3 low(INFINITY), high(-INFINITY);
    for (int v = 0; v < piece.vertexCount; ++v) {
        low = glm::min(low, glm::vec3(piece.vertices[v].position));
        high = glm::max(high, glm::vec3(piece.vertices[v].position));
    }
    return 0.5f * (low + high);
}

// The result refers into c, which must outlive it and hold at least one piece. An unknown name
// fails the test but still returns the first piece, so the checks that follow can run.
const ScenePiece& pieceNamed(const SceneFileContents& c, const std::string& name) {
    for (const ScenePiece& piece : c.pieces)
        if (piece.nodeName == name) return piece;
    ADD_FAILURE() << "no piece " << name;
    return c.pieces.front();
}

// The first vertex speaks for the whole piece, which holds only where a piece has a single
// material. The index counts records in the shared registry, not materials of the file, and at()
// throws if it lies outside.
const MaterialDescription& materialOf(const ScenePiece& piece) {
    return DataManager::instance()->materialDescriptions.at(size_t(piece.vertices[0].materialIndex));
}

// Checks the axes separately, so one failure shows how far off each wrong axis is.
void expectNear(const glm::vec3& actual, const glm::vec3& expected, float tolerance, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << what << ", axis " << k;
}

}  // namespace

TEST(SceneFile, EachNodeOfAGltfFileIsAPieceWhereItsHierarchyPutsIt) {
    TempWorkDir dir;
    // At scale 1 the placement moves nothing: the file's footprint is centred and stands on 0.
    const SceneFileContents c = readOrFail(scene_fixtures::writeTwoQuadsAndALamp(dir.path()), 1.0f);
    // Fatal, because the lookups below need pieces to search.
    ASSERT_EQ(c.pieces.size(), 3u);
    // Two triangles for each quad, the other twelve for the lamp.
    EXPECT_EQ(c.triangleCount, 2 + 2 + 12);
    expectNear(centreOf(pieceNamed(c, "Left")), TwoQuadsAndALamp::leftCentre(), 1e-4f, "the left quad");
    expectNear(centreOf(pieceNamed(c, "Right")), TwoQuadsAndALamp::rightCentre(), 1e-4f, "the turned quad");
    // The turned, scaled quad stands on a corner: its highest vertex is the turned (1, 1, 0).
    const ScenePiece& right = pieceNamed(c, "Right");
    // Only y decides which vertex is taken, but the whole position is kept, so x and z of that
    // corner are checked as well.
    glm::vec3 top(-INFINITY);
    for (int v = 0; v < right.vertexCount; ++v)
        if (right.vertices[v].position.y > top.y) top = glm::vec3(right.vertices[v].position);
    expectNear(top, TwoQuadsAndALamp::rightTopCorner(), 1e-4f, "the turned quad's top corner");
    // Its normal stays +Z: a turn about Z, a uniform scale.
    expectNear(glm::vec3(right.vertices[0].normal), glm::vec3(0, 0, 1), 1e-5f, "the turned quad's normal");
    // x and z lie evenly about 0 and y begins at 0. That is why the centres above can be compared
    // with the fixture's own coordinates, without an offset for the placement.
    expectNear(c.boundsMin, glm::vec3(-5.12132f, 0.0f, -0.5f), 1e-4f, "the lower bounds");
    expectNear(c.boundsMax, glm::vec3(5.12132f, 4.62132f, 0.5f), 1e-4f, "the upper bounds");
}

TEST(SceneFile, TheFilesFirstCameraGivesThePoseAndTheVerticalAngle) {
    TempWorkDir dir;
    const SceneFileContents c = readOrFail(scene_fixtures::writeTwoQuadsAndALamp(dir.path()), 1.0f);
    ASSERT_TRUE(c.hasCamera);
    // The pose takes camera space to the world: column 3 is the position and column 2 the axis
    // pointing backwards out of the view, hence the minus sign in the next check.
    expectNear(glm::vec3(c.cameraPose[3]), TwoQuadsAndALamp::camera(), 1e-4f, "the camera's position");
    expectNear(glm::vec3(-c.cameraPose[2]), glm::vec3(0, 0, -1), 1e-5f, "the camera's view direction");
    // glTF stores the angle in radians while the contents hold degrees; 57.29578 is 180 / pi.
    EXPECT_NEAR(c.cameraFovyDegrees, TwoQuadsAndALamp::yfov * 57.29578f, 0.05f);
}

TEST(SceneFile, BaseColourTexturesGoIntoTheArraysAndAnEmissiveMaterialGlows) {
    TempWorkDir dir;
    const SceneFileContents c = readOrFail(scene_fixtures::writeTwoQuadsAndALamp(dir.path()));
    for (const char* name : {"Left", "Right"}) {
        const MaterialDescription& m = materialOf(pieceNamed(c, name));
        EXPECT_EQ(m.type, MaterialType::Textured) << name;
        // A 16 x 16 image lands in the smallest size class, scaled to 256 x 256.
        EXPECT_EQ(m.diffuseTexture.textureArrayNo, 0) << name;
        EXPECT_EQ(m.diffuseTexture.width, 256) << name;
    }
    // Two quads with different materials must keep two records; sharing one index would mean that
    // they had been merged.
    EXPECT_NE(pieceNamed(c, "Left").vertices[0].materialIndex, pieceNamed(c, "Right").vertices[0].materialIndex);
    const MaterialDescription& lamp = materialOf(pieceNamed(c, "Lamp"));
    EXPECT_EQ(lamp.type, MaterialType::Glowing);
    EXPECT_EQ(lamp.diffuseRGBA[0], 255);
    EXPECT_EQ(lamp.diffuseRGBA[1], 128);
    EXPECT_EQ(lamp.diffuseRGBA[2], 0);
    EXPECT_FLOAT_EQ(lamp.phongExponent, 4.0f);
}

TEST(SceneFile, ImagesHeldInsideTheFileAreDecodedFromIt) {
    for (scene_fixtures::Images images :
         {scene_fixtures::Images::AsDataUris, scene_fixtures::Images::InBinaryFile}) {
        // A new folder for each form, so that nothing written for one can be found while reading
        // the other.
        TempWorkDir dir;
        const SceneFileContents c = readOrFail(scene_fixtures::writeTwoQuadsAndALamp(dir.path(), images));
        ASSERT_EQ(c.pieces.size(), 3u);
        for (const char* name : {"Left", "Right"}) {
            const MaterialDescription& m = materialOf(pieceNamed(c, name));
            EXPECT_EQ(m.type, MaterialType::Textured) << name << ", images " << int(images);
            EXPECT_EQ(m.diffuseTexture.width, 256) << name << ", images " << int(images);
        }
    }
}

TEST(SceneFile, ObjTexturesResolveInTheModelsFolderAndAMissingOneIsFlatGreyWithAWarning) {
    TempWorkDir dir;
    const std::string obj = scene_fixtures::writeObjWithTextures(dir.path());
    // Capturing starts after the fixture is written and ends right after the read, so the text
    // holds only what the reader printed.
    testing::internal::CaptureStderr();
    const SceneFileContents c = readOrFail(obj);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The full path in the warning shows that the relative name was looked up from the model's
    // folder and not from the working directory.
    EXPECT_NE(
        errors.find("SceneFile: warning: the texture '" + dir.path() +
                    "/textures/missing.tga' of material 'Missing' cannot be read; the material is flat grey"),
        std::string::npos)
        << errors;
    ASSERT_EQ(c.pieces.size(), 1u);  // one node holds both meshes
    std::vector<int> types;
    // The piece mixes two materials, so each vertex has to be looked up by its own index;
    // materialOf() would see only the first.
    for (int v = 0; v < c.pieces[0].vertexCount; ++v) {
        const MaterialDescription& m =
            DataManager::instance()->materialDescriptions.at(size_t(c.pieces[0].vertices[v].materialIndex));
        if (m.type == MaterialType::Textured) {
            EXPECT_EQ(m.diffuseTexture.width, 256);
        } else {
            EXPECT_EQ(m.type, MaterialType::FlatColour);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(m.diffuseRGBA[k], 128) << "flat grey, channel " << k;
        }
        types.push_back(m.type);
    }
    // Four vertices of each kind show that both branches above really ran and that the missing
    // texture did not take its neighbour's material with it.
    EXPECT_EQ(std::count(types.begin(), types.end(), MaterialType::Textured), 4);
    EXPECT_EQ(std::count(types.begin(), types.end(), MaterialType::FlatColour), 4);
}

TEST(SceneFile, AModelInCentimetresAndOneInMetresArePlacedAndFramedAlike) {
    TempWorkDir dir;
    const SceneFileContents cm = readOrFail(scene_fixtures::writeBox(dir.path() + "/cm.obj", 3000.0f));
    const SceneFileContents m = readOrFail(scene_fixtures::writeBox(dir.path() + "/m.obj", 30.0f));
    // The 30-unit box needs scale 1, so the target extent is 30 and the 3000-unit box gets 30 /
    // 3000 = 0.01. The tolerance is tighter here because the value is so small.
    EXPECT_NEAR(cm.scale, SceneFile::targetExtent / 3000.0f, 1e-7f);
    EXPECT_NEAR(m.scale, 1.0f, 1e-6f);
    expectNear(cm.boundsMin, m.boundsMin, 1e-4f, "lower bounds");
    expectNear(cm.boundsMax, m.boundsMax, 1e-4f, "upper bounds");
    // Half of 30 and half of 15 to either side in x and z; y is not centred but starts at the
    // floor.
    expectNear(m.boundsMin, glm::vec3(-15.0f, 0.0f, -7.5f), 1e-4f, "the footprint centred, standing on 0");
    // The pose is computed from the bounds and the aspect ratio alone, so equal bounds must give
    // equal cameras. The loop compares all four columns, position and axes.
    const glm::mat4 a = SceneFraming::cornerCameraPose(cm.boundsMin, cm.boundsMax, 1280.0f / 768.0f);
    const glm::mat4 b = SceneFraming::cornerCameraPose(m.boundsMin, m.boundsMax, 1280.0f / 768.0f);
    for (int col = 0; col < 4; ++col) expectNear(glm::vec3(a[col]), glm::vec3(b[col]), 1e-3f, "the camera");
}

TEST(SceneFile, TheLightsHangUnderACeilingButAboveAClosedObject) {
    TempWorkDir dir;
    // 30 x 10 x 15 units either way: the first places hang at nine tenths of the height, y = 9.
    const SceneFileContents room = readOrFail(scene_fixtures::writeBox(dir.path() + "/room.obj", 30.0f, true));
    // The same box with the flag off. Its first light is expected at 16.77 / 0.7002 = 23.95, well
    // above the top at 10.
    const SceneFileContents solid = readOrFail(scene_fixtures::writeBox(dir.path() + "/solid.obj", 30.0f, false));
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(room.lightPositions[i].y, 9.0f, 1e-4f) << "light " << i << " inside the room";
    // Over the closed box the first light rises until its 70-degree cone covers
    // the 30 x 15 footprint: half the diagonal (16.77) over tan 35 degrees.
    EXPECT_NEAR(solid.lightPositions[0].y, 0.5f * std::sqrt(30.0f * 30.0f + 15.0f * 15.0f) / std::tan(0.61086524f),
                1e-3f);
    // The second, which fades with distance, just above the top (10), by a twentieth of the largest side.
    EXPECT_NEAR(solid.lightPositions[1].y, 10.0f + 1.5f, 1e-4f);
    // In the room the first light hangs over the middle. The second is at 30 / 4 = 7.5 in x,
    // halfway between the middle and the wall at 15.
    EXPECT_NEAR(room.lightPositions[0].x, 0.0f, 1e-4f);
    EXPECT_NEAR(room.lightPositions[1].x, 7.5f, 1e-4f);  // a quarter of the footprint towards a corner
}

TEST(SceneFile, AGivenScaleReplacesTheOneThatFitsTheRange) {
    TempWorkDir dir;
    const SceneFileContents c = readOrFail(scene_fixtures::writeBox(dir.path() + "/box.obj", 30.0f), 0.5f);
    EXPECT_FLOAT_EQ(c.scale, 0.5f);
    // extent() measures the model after scaling: 30 * 0.5 = 15.
    EXPECT_NEAR(c.extent(), 15.0f, 1e-4f);
}

TEST(SceneFile, NonFiniteVerticesAreDroppedAndCountedWithTheirFaces) {
    TempWorkDir dir;
    // The temporary stream is closed at the end of the statement, before the file is read. OBJ
    // counts vertices from 1, so the third face uses the nan vertex 5 and the fourth the inf
    // vertex 6; the first two faces make up the unit square.
    std::ofstream(dir.path() + "/nan.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv nan 2 0\nv 2 inf 0\n"
                                              "f 1 2 3\nf 1 3 4\nf 3 5 4\nf 2 6 3\n";
    // Dropped vertices are reported on standard output, unlike the texture warning, which goes to
    // standard error.
    testing::internal::CaptureStdout();
    const SceneFileContents c = readOrFail(dir.path() + "/nan.obj", 1.0f);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.droppedVertices, 2);
    EXPECT_EQ(c.triangleCount, 2);
    EXPECT_NE(output.find("SceneFile: dropped 2 vertices of " + dir.path() +
                          "/nan.obj whose coordinates are not finite, with the faces that use them"),
              std::string::npos)
        << output;
    // The unit square alone: the dropped vertices leave the bounds alone.
    expectNear(c.boundsMax - c.boundsMin, glm::vec3(1, 1, 0), 1e-6f, "the bounds");
}

TEST(SceneFile, MoreMaterialsThanTheTableHoldsTakeTheirNearestNeighbours) {
    TempWorkDir dir;
    const int count = 150;
    testing::internal::CaptureStdout();
    const SceneFileContents c = readOrFail(scene_fixtures::writeManyMaterials(dir.path(), count));
    const std::string output = testing::internal::GetCapturedStdout();
    // The table fills up to the records kept for the sun; every further material is merged.
    EXPECT_EQ(DataManager::instance()->materialDescriptions.size(),
              size_t(SceneMaterials::materialTableCapacity - SceneMaterials::reservedRecords));
    // More than n - 1 means at least n. Records already in the registry would leave fewer free
    // places and raise the number, so it is not compared exactly.
    EXPECT_GT(c.mergedMaterials,
              count - (SceneMaterials::materialTableCapacity - SceneMaterials::reservedRecords) - 1);
    // A merged material must point its vertices at a record that exists, never past the end of the
    // table.
    for (const ScenePiece& piece : c.pieces)
        for (int v = 0; v < piece.vertexCount; ++v)
            EXPECT_LT(piece.vertices[v].materialIndex, SceneMaterials::materialTableCapacity);
    // The number in the message is taken from the contents, so the two must agree.
    EXPECT_NE(output.find("materials; the material table holds 100, so " + std::to_string(c.mergedMaterials) +
                          " of them take the nearest material already in it"),
              std::string::npos)
        << output;
}

TEST(SceneFile, FilesThatHoldNothingToRenderAreRefusedByName) {
    TempWorkDir dir;
    struct Case {
        const char* name;
        std::string bytes;  // null: no file at all
        bool exists;
        const char* why;
    };
    std::string random(4096, '\0');
    // The bytes come from a formula, so each run reads the same file: byte 0 is 0 and byte 1 is
    // 324027 mod 256 = 187. With a first byte of 0 it cannot pass for binary glTF, which begins
    // with the letters glTF.
    for (size_t i = 0; i < random.size(); ++i) random[i] = char((i * 2654435761u) >> 13);
    // The cases stop at three stages: before the import, in it, and after it when no triangle is
    // left. In the last file each vertex has one coordinate that is not finite, so its only face
    // goes too.
    const Case cases[] = {
        {"missing.obj", "", false, "does not exist or cannot be read"},
        {"empty.obj", "", true, "cannot be imported"},
        {"random.glb", random, true, "cannot be imported"},
        {"lines.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nl 1 2\nl 2 3\np 1\n", true, "holds no triangles"},
        {"all-nan.obj", "v nan 0 0\nv 1 nan 0\nv 1 1 inf\nf 1 2 3\n", true, "holds no triangles"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/" + c.name;
        // Binary mode keeps the bytes as given, without line end translation.
        if (c.exists) std::ofstream(path, std::ios::binary) << c.bytes;
        SceneFileContents contents;
        std::string error;
        EXPECT_FALSE(SceneFile::read(path, 0.0f, &contents, &error)) << c.name;
        // rfind with start position 0 can match only at the beginning, so this checks that the
        // message opens with the file's path.
        EXPECT_EQ(error.rfind("the scene file '" + path + "' ", 0), 0u) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    }
}
