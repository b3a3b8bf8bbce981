// Damaged copies of the demo files, fed to each reader that needs no GL: the
// reader reports as it always does, names the file, and the process goes on.
// Each list of inputs is a table; the expected outcome follows from the reader.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CorpusDataDir.h"
#include "MalformedInputs.h"
#include "assets/MaterialDescription.h"
#include "assets/Mesh.h"
#include "assets/MeshVertex.h"
#include "assets/TextureManager.h"
#include "bvh/SerialisedBVH.h"
#include "bvh/TriangleSoup.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Object.h"
#include "scene/ObjectManager.h"
#include "sound/FmodSoundManager.h"

using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// The streams are kept apart because the tests check where a reader writes: progress on stdout,
// reasons for a refusal on stderr.
struct Printed {
    std::string out, err;
};

// Runs body once and returns what it wrote to each stream. GoogleTest allows one capture per
// stream at a time, so calls must not be nested; results travel out of body through variables it
// captures by reference.
template <class Body>
Printed printedBy(Body body) {
    CaptureStdout();
    CaptureStderr();
    body();
    // Text may still sit in the C library's buffer for stdout, and it has to reach the capture
    // before that is closed. The stderr stream is not fully buffered and gets no such call.
    std::fflush(stdout);
    Printed printed;
    printed.out = GetCapturedStdout();
    printed.err = GetCapturedStderr();
    return printed;
}

// Tests each element with isfinite, which rejects NaN as well as both infinities. Comparing
// against bounds with "outside the range" tests would let NaN through, since such comparisons are
// false for it.
bool isFinite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

}  // namespace

// ---- Material files ----------------------------------------------------------------------

TEST(MaterialFileCorpus, DamageLeavesValidFieldsAndIsSilent) {
    CorpusDataDir dir;
    for (const corpus::Input& input : corpus::materialFiles()) {
        SCOPED_TRACE(input.name);
        dir.damage("models/MatSztuczka01", input.bytes);
        MaterialDescription d;
        // Valid starting values, so a field that the damaged file does not set passes the checks
        // below, and a failure points to something the reader wrote.
        d.type = MaterialType::FlatColour;
        d.phongExponent = 12.0f;
        const Printed printed = printedBy([&] { Mesh::loadMyMaterialFileParams(&d, "MatSztuczka01"); });
        EXPECT_EQ(printed.out + printed.err, "") << "material files are read silently";
        // These two checks treat Textured and Glowing as the ends of the enumeration. A kind added
        // outside them would fail here until the bounds are moved.
        EXPECT_GE(d.type, MaterialType::Textured);
        EXPECT_LE(d.type, MaterialType::Glowing);
        EXPECT_TRUE(std::isfinite(d.phongExponent)) << d.phongExponent;
    }
}

TEST(MaterialFileCorpus, NamesClimbingOutOfTheModelsDirectoryAreNotOpened) {
    CorpusDataDir dir;
    // A material file one level above the models directory, which a climbing name would reach.
    corpus::writeFile(dir.path() + "/data/climbed", "type mirror\nglowFactor 9\n");
    // Seen from data/models, the first three names all lead to the file written above: one step
    // up, two steps up and down again through data, and a detour that starts in a real
    // subdirectory. The last name is absolute and has no ".." in it, so a check for dots alone
    // would miss it.
    for (const char* name : {"../climbed", "../../data/climbed", "sztuczka/../../climbed", "/etc/passwd"}) {
        MaterialDescription d;
        d.type = MaterialType::FlatColour;
        Mesh::loadMyMaterialFileParams(&d, name);
        // Had the climbing file been read, its "type mirror" line would show here in place of the
        // FlatColour set before the call.
        EXPECT_EQ(d.type, MaterialType::FlatColour) << name;
        EXPECT_EQ(d.phongExponent, 0.0f) << name;
    }
}

// ---- Animation files ---------------------------------------------------------------------

TEST(AnimationFileCorpus, DamageLeavesTheObjectUnanimatedWithAMessageOrPlaysFinitePoses) {
    // Damage the importer reads past, giving keys in increasing time; every
    // other case must leave the object unanimated.
    const char* const animates[] = {"the last byte missing", "wrong magic", "keys out of order",
                                    "all keys at one time", "a very long line"};
    CorpusDataDir dir;
    const std::string path = "../data/models/light1Anim.dae";
    for (const corpus::Input& input : corpus::animationFiles()) {
        SCOPED_TRACE(input.name);
        dir.damage("models/light1Anim.dae", input.bytes);
        bool expectAnimated = false;
        // An input missing from the table is expected to leave the object unanimated, so a new
        // kind of damage that the importer reads past has to be added to the table by its exact
        // name.
        for (const char* name : animates) expectAnimated = expectAnimated || input.name == name;
        Object object(MeshType::None);
        // Three different non-zero coordinates, so that a refused file which still reset or
        // swapped the position is noticed below.
        object.setPosition(1.0f, 2.0f, 3.0f);
        const Printed printed = printedBy([&] { object.readAnimFromFile("light1Anim.dae"); });
        EXPECT_EQ(object.animated, expectAnimated) << printed.err;
        EXPECT_THAT(printed.out, HasSubstr(path)) << "the loading line names the file";
        if (!object.animated) {
            EXPECT_THAT(printed.err, HasSubstr("Object::readAnimFromFile: ")) << "the reason is given";
            EXPECT_EQ(object.position(), glm::vec3(1.0f, 2.0f, 3.0f));
        }
        // Whatever was read, the poses the object takes are real numbers.
        for (int frame = 0; frame < 200; ++frame) {
            // 200 steps of 0.37 cover 74 units of time. The loop runs for unanimated objects too,
            // since update must cope with them, and ASSERT stops at the first bad frame instead of
            // repeating the failure for those after it.
            object.update(0.37f);
            ASSERT_TRUE(isFinite(object.modelMatrix())) << "frame " << frame;
        }
    }
}

// ---- Images ------------------------------------------------------------------------------

TEST(ImageCorpus, ADamagedMaterialTextureIsReportedByNameOrLoadsWithinTheLimits) {
    CorpusDataDir dir;
    const std::string path = "../data/models/sztuczka/crate.tga";
    for (const corpus::Input& input : corpus::imageFiles()) {
        SCOPED_TRACE(input.name);
        dir.damage("models/sztuczka/crate.tga", input.bytes);
        // The manager is one shared instance and the path is the same for every input, so a
        // description left from the previous round could answer for the present file.
        TextureManager* manager = TextureManager::instance();
        manager->textureDescriptions.clear();  // each damaged file is a new load
        TextureDescription description;
        const Printed printed = printedBy([&] { description = manager->loadTexture(path); });
        // A width of 0 marks a failed load. Either outcome is accepted for any input, but message
        // and result have to agree: a failure prints exactly one line and leaves index and array
        // at 0, a success prints nothing on stderr.
        if (description.width == 0) {
            EXPECT_EQ(printed.err, "TextureManager::loadTexture(): failed to load texture from " + path + "\n");
            EXPECT_EQ(description.textureIndex, 0);
            EXPECT_EQ(description.textureArrayNo, 0);
        } else {
            EXPECT_EQ(printed.err, "");
            EXPECT_GE(description.textureArrayNo, 0);
            EXPECT_LT(description.textureArrayNo, TextureManager::sizeClassCount);
            // A loaded material texture is square, with the side of its size class, whatever the
            // proportions of the image; the array number is also the class number.
            EXPECT_EQ(description.width, TextureManager::classSide(description.textureArrayNo));
            EXPECT_EQ(description.height, description.width);
        }
        // The path the skybox faces and sprites take keeps the image's own size, within the limit.
        unsigned width = 0, height = 0;
        // The pixels come back as an array the caller has to release with delete[]. A null pointer
        // means the image was refused, and width and height are then not looked at.
        signed char* pixels = manager->readTextureFromDisk(path, &width, &height, false, nullptr);
        if (pixels) {
            EXPECT_GE(width, 1u);
            EXPECT_GE(height, 1u);
            EXPECT_LE(std::max(width, height), 2048u);
            delete[] pixels;
        }
    }
}

// ---- Pose files --------------------------------------------------------------------------

TEST(PoseFileCorpus, EveryLengthFromNoneToSeventyBytesGivesWholeElementsAndTheIdentityElsewhere) {
    CorpusDataDir dir;
    const std::string whole = corpus::demoFile("default-poses/light0PoseFile.tmp");
    for (const corpus::Input& input : corpus::poseFiles()) {
        SCOPED_TRACE(input.name);
        corpus::writeFile("light0PoseFile.tmp", input.bytes);
        corpus::writeFile("cameraPoseFile.tmp", input.bytes);
        glm::mat4 expected(1.0f);
        const size_t elements = std::min<size_t>(input.bytes.size() / 4, 16);
        // The expected matrix starts as the identity and takes over each element whose four bytes
        // are all there, column by column. With 30 bytes, 30 / 4 gives 7 elements: the whole first
        // column and three rows of the second, the two odd bytes being dropped. With 70 bytes the
        // count of 17 is cut to 16. memcpy is used because bytes in a string need not be aligned
        // for a float.
        for (size_t i = 0; i < elements; ++i) std::memcpy(&expected[int(i / 4)][int(i % 4)], &whole[i * 4], 4);

        Light light(nullptr);
        const Printed printed = printedBy([&] { ObjectManager::loadLightPose(&light, "light0PoseFile.tmp"); });
        EXPECT_EQ(light.modelMatrix(), expected);

        Camera camera(55.0f, 0.01f, 1000.0f, nullptr);
        // Even an empty file counts as loaded: a short pose is completed from the identity and not
        // refused.
        ASSERT_TRUE(camera.loadPoseFromFile("cameraPoseFile.tmp"));
        EXPECT_EQ(camera.modelMatrix(), expected);
        // The matrix takes 64 bytes and the field of view the next four. At 67 bytes its last byte
        // is missing, so the 55 given to the constructor stays; from 68 on it is 70.
        EXPECT_EQ(camera.fovy, input.bytes.size() >= 68 ? 70.0f : 55.0f) << "the field of view only when whole";
    }
}

TEST(PoseFileCorpus, ContentsThatNoPoseCanHoldAreRefusedByNameAndThePoseKept) {
    // The light is where the scene put it, the camera where the user flew it.
    CorpusDataDir dir;
    // A quarter turn about y for the light and about x for the camera, each with an offset.
    // Neither is the identity, so a refusal that reset the pose would not pass for one that kept
    // it.
    const glm::mat4 lightPose = glm::mat4(glm::vec4(0, 0, -1, 0), glm::vec4(0, 1, 0, 0), glm::vec4(1, 0, 0, 0),
                                          glm::vec4(3.0f, 4.0f, 5.0f, 1.0f));
    const glm::mat4 cameraPose = glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, -1, 0, 0),
                                           glm::vec4(-2.0f, 1.5f, 8.0f, 1.0f));
    const std::string whole = corpus::demoFile("default-poses/light0PoseFile.tmp");
    glm::mat4 demoPose;
    // Copies the 16 floats of the matrix in glm's column order and leaves out what follows. The
    // demo file must hold at least 64 bytes.
    std::memcpy(&demoPose[0][0], whole.data(), 64);
    // Pairs each list with the light's answer to it. The camera refuses both lists, so one loop
    // body can check the two readers on the same bytes.
    struct Table {
        std::vector<corpus::Input> inputs;
        bool lightRefuses;  // the light reads only the matrix
    } tables[] = {{corpus::poseMatrixContents(), true}, {corpus::poseFieldOfViewContents(), false}};
    for (const Table& table : tables)
        for (const corpus::Input& input : table.inputs) {
            SCOPED_TRACE(input.name);
            corpus::writeFile("light0PoseFile.tmp", input.bytes);
            corpus::writeFile("cameraPoseFile.tmp", input.bytes);

            Light light(nullptr);
            light.setModelMatrix(lightPose);
            const Printed lightPrinted =
                printedBy([&] { ObjectManager::loadLightPose(&light, "light0PoseFile.tmp"); });
            if (table.lightRefuses) {
                EXPECT_EQ(light.modelMatrix(), lightPose) << "the light stays where it was";
                EXPECT_THAT(lightPrinted.err,
                            testing::StartsWith("ObjectManager::loadLightPose: refusing the pose in "
                                                "'light0PoseFile.tmp': matrix element "));
                // One line per refusal, however many elements of the matrix are bad.
                EXPECT_EQ(std::count(lightPrinted.err.begin(), lightPrinted.err.end(), '\n'), 1)
                    << lightPrinted.err;
            } else {
                // A bad field of view does not concern the light: it takes the demo matrix that
                // stands in front of it in the file and prints nothing.
                EXPECT_EQ(light.modelMatrix(), demoPose);
                EXPECT_EQ(lightPrinted.err, "");
            }
            EXPECT_EQ(lightPrinted.out, "");

            Camera camera(55.0f, 0.01f, 1000.0f, nullptr);
            camera.setModelMatrix(cameraPose);
            // Starts as true, so the false expected below has to come from the call.
            bool loaded = true;
            const Printed cameraPrinted =
                printedBy([&] { loaded = camera.loadPoseFromFile("cameraPoseFile.tmp"); });
            EXPECT_FALSE(loaded);
            EXPECT_EQ(camera.modelMatrix(), cameraPose) << "the camera keeps its pose";
            EXPECT_EQ(camera.fovy, 55.0f) << "and its field of view";
            // This matrix depends on both the pose and the field of view, so it would betray a bad
            // value that the two comparisons above did not show.
            EXPECT_TRUE(isFinite(camera.viewProjectionMatrix()));
            EXPECT_THAT(cameraPrinted.err, testing::StartsWith("Camera::loadPoseFromFile: refusing the pose in "
                                                               "'cameraPoseFile.tmp': "));
            // The flag also tells which reason to expect, because the light refuses exactly the
            // inputs whose matrix is bad.
            EXPECT_THAT(cameraPrinted.err,
                        HasSubstr(table.lightRefuses ? "matrix element " : "the field of view is "));
            EXPECT_EQ(std::count(cameraPrinted.err.begin(), cameraPrinted.err.end(), '\n'), 1)
                << cameraPrinted.err;
            EXPECT_EQ(cameraPrinted.out, "");
        }
}

// ---- Hierarchy cache files ---------------------------------------------------------------

namespace {

// The demo crate's triangles as a soup, read from its model file by hand.
TriangleSoup crateSoup() {
    const std::string text = corpus::demoFile("models/sztuczka/sztuczka.obj");
    std::vector<MeshVertex> corners;
    std::vector<glm::vec3> positions;
    size_t at = 0;
    while (at < text.size()) {
        // The last line may lack its newline; find then gives npos, which min cuts to the text's
        // size. The rest of the text becomes the line, and at ends up one past the size, which
        // stops the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        float x, y, z;
        int a, b, c, d, e, f, g, h, i;
        // Lines starting with "vt" or "vn" do not count as positions: after the "v" the number
        // conversion meets a letter and fails, so the result is not 3.
        if (std::sscanf(line.c_str(), "v %f %f %f", &x, &y, &z) == 3) positions.emplace_back(x, y, z);
        // Each corner is written as position/texture/normal, and a, d and g are the position
        // numbers. OBJ counts from 1, so "f 5/1/1 7/2/1 3/3/1" picks positions 4, 6 and 2 of the
        // vector. They are looked up at once, so a face has to follow its vertices in the file;
        // at() throws if it does not.
        if (std::sscanf(line.c_str(), "f %d/%d/%d %d/%d/%d %d/%d/%d", &a, &b, &c, &d, &e, &f, &g, &h, &i) == 9)
            for (int index : {a, d, g}) {
                MeshVertex vertex;
                vertex.position = glm::vec4(positions.at(size_t(index - 1)), 1.0f);
                corners.push_back(vertex);
            }
    }
    std::vector<unsigned> indices(corners.size());
    // Corners are stored once per face and not shared, so the indices just count up and three in a
    // row make a triangle: 36 corners give 12 triangles.
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = unsigned(i);
    TriangleSoup soup;
    soup.addMeshData(true, corners.data(), int(corners.size()), indices.data(), int(corners.size() / 3),
                     glm::mat4(1.0f));
    return soup;
}

// Joins the three arrays into one string, so two hierarchies can be compared with a single ==. The
// layout word is a constant 0 here, and the length prefixes make a difference visible even if
// bytes merely moved from one array to the next.
std::string bytesOf(const SerialisedBVH& serialised) {
    return corpus::cacheFile(0, std::string(serialised.nodes.begin(), serialised.nodes.end()),
                             std::string(serialised.triWoop.begin(), serialised.triWoop.end()),
                             std::string(serialised.triIndex.begin(), serialised.triIndex.end()));
}

}  // namespace

TEST(CacheFileCorpus, ADamagedCacheFileIsIgnoredByNameAndTheHierarchyRebuilt) {
    CorpusDataDir dir;
    const TriangleSoup soup = crateSoup();
    // Without triangles the comparisons below would say nothing about the hierarchy, so the test
    // ends here if the model file was not understood.
    ASSERT_GT(soup.triangleCount(), 0);
    std::string name, valid, cold;
    // The first build supplies everything the loop needs: the name of the cache file, its valid
    // contents on disk and the reference bytes in cold. Its printed text is captured and dropped.
    printedBy([&] {
        SerialisedBVH built(&soup);
        built.rebuildWithOffsets(0, 0);
        name = built.cacheFileName();
        cold = bytesOf(built);
    });
    {
        std::ifstream in(name, std::ios::binary);
        // Stream buffer iterators copy raw bytes, zeros and whitespace included. If the file
        // cannot be opened, valid stays empty and the size check below ends the test.
        valid.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(valid.size(), 16u) << "the first build writes its cache file";
    for (const corpus::Input& input : corpus::cacheFiles(valid)) {
        SCOPED_TRACE(input.name);
        // The damaged bytes go under the name the first build reported, so the next build of the
        // same soup meets them where it looks for its cache.
        corpus::writeFile(name, input.bytes);
        std::string rebuilt;
        const Printed printed = printedBy([&] {
            SerialisedBVH serialised(&soup);
            serialised.rebuildWithOffsets(0, 0);
            rebuilt = bytesOf(serialised);
        });
        EXPECT_EQ(printed.err.rfind("SerialisedBVH::init(): ignoring the cache file \"" + name + "\": ", 0), 0u)
            << printed.err;
        EXPECT_EQ(std::count(printed.err.begin(), printed.err.end(), '\n'), 1) << printed.err;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two long binary strings into
        // the log, as EXPECT_EQ would.
        EXPECT_TRUE(rebuilt == cold) << "the same hierarchy as a build without a cache";
    }
}

// ---- The music ---------------------------------------------------------------------------

TEST(MusicCorpus, ADamagedMusicFileIsReportedAndTheProgramGoesOnSilently) {
    CorpusDataDir dir;
    // SDL's dummy driver plays to no device, so the test also runs on a machine without sound. The
    // variable belongs to the whole process and is removed at the end, so that later tests do not
    // inherit it.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const corpus::Input& input : corpus::musicFiles()) {
        SCOPED_TRACE(input.name);
        dir.damage("sounds/Ondravelle.mp3", input.bytes);
        // The manager lives and dies inside the capture, so messages from its construction and
        // destruction are caught too. Playing, changing the volume and playing again must all be
        // survived, even when the music did not load.
        const Printed printed = printedBy([&] {
            FmodSoundManager manager;
            manager.playSound(SoundType::Music);
            manager.adjustVolume(SoundType::Music, 0.5f);
            manager.playSound(SoundType::Music);
        });
        // A file the decoder refuses is reported on loading and on every start.
        // (The decoder library may print a warning line of its own first.)
        if (printed.err.find("FMOD error! ( 3 ") != std::string::npos) {
            EXPECT_THAT(printed.err, HasSubstr("FMOD error! ( 3 The sound file could not be loaded. "
                                               "(../data/sounds/Ondravelle.mp3: "));
        } else {
            EXPECT_EQ(printed.err.find("FMOD error!"), std::string::npos) << "loaded, it plays: " << printed.err;
        }
    }
    unsetenv("SDL_AUDIODRIVER");
}
