#pragma once
// Damaged copies of the real demo files, one list per reader. Every list is
// made afresh from the files in data/ with fixed seeds, so a run always sees
// the same bytes; the corpus test reads them and the fuzzers start from them.
#include <string>
#include <vector>

namespace corpus {

struct Input {
    std::string name;   // what was done to the file
    std::string bytes;  // the damaged file
};

// A file of the demo content (a path below data/), whole.
std::string demoFile(const std::string& pathInData);
void writeFile(const std::string& path, const std::string& bytes);

// Damage every reader suffers: empty, truncated at several points, random
// bytes of the same length, the first bytes replaced, bytes flipped in place.
std::vector<Input> commonDamage(const std::string& original, unsigned seed);
std::string randomBytes(size_t count, unsigned seed);

// Per reader: the common damage of its demo file and the damage its format invites.
std::vector<Input> materialFiles();   // MatSztuczka01
std::vector<Input> modelFiles();      // sztuczka/sztuczka.obj (its .mtl and texture stay)
std::vector<Input> imageFiles();      // sztuczka/crate.tga
std::vector<Input> animationFiles();  // light1Anim.dae
std::vector<Input> poseFiles();       // default-poses/light0PoseFile.tmp, every length 0 to 70
// The demo pose with a field of view of 70 degrees (68 bytes) and contents that
// no pose can hold: a matrix element that is not finite (refused by the camera
// and the light), a field of view outside (0, 180) degrees (refused by the
// camera; the light reads only the matrix).
std::vector<Input> poseMatrixContents();
std::vector<Input> poseFieldOfViewContents();
std::vector<Input> shaderFiles();  // shader/DeferredGeometryShader.frag
std::vector<Input> musicFiles();   // sounds/Ondravelle.mp3
// Model files given with --scene that hold nothing to render (as .obj), and
// ones that render with a report: a vertex that is not finite, more materials
// than the material table holds. The name says which (see sceneFileRenders).
std::vector<Input> sceneFiles();
bool sceneFileRenders(const Input& input);
// The material library the many-materials file names (its name is the file's name).
Input sceneMaterialLibrary();

// A cache file: a layout word and three arrays, each prefixed by its byte length.
std::string cacheFile(unsigned layout, const std::string& nodes, const std::string& woop,
                      const std::string& index);
// Damage of a valid cache file's bytes: lying lengths behind a valid header.
std::vector<Input> cacheFiles(const std::string& valid);

}  // namespace corpus
