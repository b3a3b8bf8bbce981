/*
 * Holds an object's matrix, draws its mesh and can move it along a path imported from a file. The
 * moving, scaling and rotating methods build a new matrix and hand it to the virtual
 * setModelMatrix, so overrides such as Camera's and Light's notice each change and the refusal for
 * static objects sits in one place. readAnimFromFile fills an ObjectAnimator once; after that
 * update advances the time and sets the matrix for it. The mesh comes from MeshManager and is not
 * deleted here, while the animator is owned.
 */
#include "scene/Object.h"

#include <cmath>
#include <iostream>

#include <assimp/Importer.hpp>
#include <assimp/anim.h>
#include <assimp/config.h>
#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>

#include "assets/Mesh.h"
#include "frame/FrameContext.h"
#include "assets/ImportProbe.h"
#include "assets/MeshManager.h"
#include "assets/XmlNesting.h"
#include "scene/GlmHelper.h"
#include "scene/ObjectAnimator.h"

#include "physics/PhysicalObject.h"

namespace {

const float degreesToRadians = 0.017453292f;

// Z-up to Y-up: (x, y, z) -> (x, z, -y), a rotation of -90 degrees about X.
const glm::mat3 zUpToYUp(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
const float centimetresToMetres = 0.01f;

// Importers count key times in ticks (Collada: 1000 per second); a rate of 0
// means the times are seconds already.
float keyTimeInSeconds(double ticks, double ticksPerSecond) {
    // 500 ticks at 1000 per second give 0.5; a negative rate is treated like 0.
    return float(ticksPerSecond > 0.0 ? ticks / ticksPerSecond : ticks);
}

bool isFinite(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A key of NaN or infinity would put the object nowhere for the rest of the run.
bool keysAreFinite(const aiNodeAnim& channel) {
    // Key times are tested as well as values, because both reach the animator. Scaling keys are
    // not, since addKeys skips them.
    for (unsigned i = 0; i < channel.mNumPositionKeys; ++i) {
        const aiVectorKey& key = channel.mPositionKeys[i];
        if (!std::isfinite(key.mTime) || !isFinite(key.mValue)) return false;
    }
    for (unsigned i = 0; i < channel.mNumRotationKeys; ++i) {
        const aiQuatKey& key = channel.mRotationKeys[i];
        const aiQuaternion& q = key.mValue;
        if (!std::isfinite(key.mTime) || !std::isfinite(q.w) || !std::isfinite(q.x) || !std::isfinite(q.y) ||
            !std::isfinite(q.z))
            return false;
    }
    return true;
}

// Converts the channel's position and rotation keys from the file's Z-up
// centimetres to the scene's Y-up metres. Scaling keys are ignored.
void addKeys(ObjectAnimator& animator, const aiNodeAnim& channel, double ticksPerSecond) {
    for (unsigned i = 0; i < channel.mNumPositionKeys; ++i) {
        const aiVectorKey& key = channel.mPositionKeys[i];
        // A file position of (100, 200, 300) becomes (1, 2, 3) metres and then (1, 3, -2).
        const glm::vec3 position = zUpToYUp * (centimetresToMetres * toGlmVec(key.mValue));
        animator.addKeyFrame(keyTimeInSeconds(key.mTime, ticksPerSecond), position);
    }
    for (unsigned i = 0; i < channel.mNumRotationKeys; ++i) {
        const aiQuatKey& key = channel.mRotationKeys[i];
        // Multiplied from the left only, which turns the outer axes and leaves the object's local
        // ones as in the file: an identity key becomes -90 degrees about X. quatToMat3 divides out
        // the quaternion's length, so quat_cast receives a plain rotation.
        const glm::mat3 rotation = zUpToYUp * quatToMat3(toGlmQuat(key.mValue));
        animator.addKeyFrame(keyTimeInSeconds(key.mTime, ticksPerSecond), glm::quat_cast(rotation));
    }
}

}  // namespace

// ---------------------------------------------------------------- construction

Object::Object(MeshType type) { loadMesh(type); }

Object::Object(const std::string& fileName) { loadMesh(fileName); }

Object::~Object() { delete animator; }

void Object::loadMesh(MeshType type) {
    // Camera and Light pass None and get a null mesh, which the drawing methods have to test for.
    meshRef = type == MeshType::None ? nullptr : MeshManager::instance()->loadMesh(type);
}

void Object::loadMesh(const std::string& fileName) { meshRef = MeshManager::instance()->loadMesh(fileName); }

// ---------------------------------------------------------------- drawing

void Object::activateMeshForDrawing(const FrameContext& frame) {
    if (!meshRef) {
        std::cerr << "Trying to activate an object without a mesh. this is weird, most probably a bug and "
                     "I'm going to die.."
                  << std::endl;
        return;
    }
    meshRef->activate(frame.unbufferedGeometry);
}

void Object::draw(const FrameContext& frame, const glm::mat4& viewProjectionMatrix) {
    if (!meshRef) {
        std::cerr << "Trying to draw an object without a mesh. this is weird, most probably a bug and I'm "
                     "going to die.."
                  << std::endl;
        return;
    }
    // Passes the stored matrix, not modelMatrix(), so an override that adds a parent has no effect
    // on drawing.
    meshRef->draw(frame, storedMatrix, viewProjectionMatrix);
}

void Object::switchTextureFiltering(int mode) const {
    // Unlike drawing, this is silently skipped without a mesh.
    if (meshRef) meshRef->switchTextureFiltering(mode);
}

// ---------------------------------------------------------------- animation

void Object::update(float dt) {
    // The flag is set only after a successful load, so past this point the animator exists and is
    // built.
    if (!animated) return;
    // With a dt of 0.016, updates 1 to 9 show time 0 and the tenth shows 0.016.
    ++updateCount;
    // The first nine updates hold time 0, so the long frame times of start-up
    // do not skip the beginning of the path.
    if (updateCount > 9) animationTime += dt;
    // Subject to the static check like any other move: an animated object that was made static
    // stays put and prints the refusal at each update, unless it is physical.
    setModelMatrix(animator->transformationForTime(animationTime));
}

void Object::readAnimFromFile(std::string fileName) {
    // Relative to the working directory, so the program has to run from a directory beside data.
    const std::string path = "../data/models/" + fileName;
    // Cleared before the old animator goes. If loading fails, the object keeps its matrix but
    // loses its former animation, and update never touches the unbuilt replacement.
    animated = false;
    delete animator;
    animator = new ObjectAnimator();
    std::cout << "Object::readAnimFromFile: loading " << path << std::endl;
    if (!loadAnimation(path)) return;
    animated = true;
    // Puts the object at the start of its path at once, without waiting for the first update.
    setModelMatrix(animator->transformationForTime(0.0f));
}

// Fills and builds the animator; false leaves the object unanimated.
bool Object::loadAnimation(const std::string& path) {
    // This check and importerSurvives both have to pass before ReadFile is called below. Each
    // failure prints its reason and returns false, which readAnimFromFile takes as unanimated.
    if (isNestedTooDeeplyToImport(path)) {
        std::cerr << "Object::readAnimFromFile: " << path << " nests its elements deeper than "
                  << kMaxImportNesting << " levels, the object stays unanimated." << std::endl;
        return false;
    }
    std::string crash;
    if (!importerSurvives(path, &crash)) {
        std::cerr << "Object::readAnimFromFile: failed importing file: " << path << ": " << crash
                  << ", the object stays unanimated." << std::endl;
        return false;
    }
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, 3);
    // Flags of 0 ask for no post-processing. The importer owns the scene, so the scene, animation
    // and channel pointers are valid only until this method returns; addKeys turns the keys into
    // glm values before then.
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene || scene->mNumAnimations == 0) {
        std::cerr << "Object::readAnimFromFile: failed importing file: "
                  << importFailureNamingTheFile(importer.GetErrorString(), path) << std::endl;
        return false;
    }
    // Only the first channel of the first animation is used; further ones are ignored.
    const aiAnimation* animation = scene->mAnimations[0];
    // More than one channel only causes this notice and loading goes on; none at all ends it just
    // below.
    if (animation->mNumChannels != 1)
        std::cout << "Object::readAnimFromFile: unexpected input, numchannels != 1." << std::endl;
    if (animation->mNumChannels == 0) {
        std::cerr << "Object::readAnimFromFile: the animation in " << path
                  << " has no channel, the object stays unanimated." << std::endl;
        return false;
    }
    const aiNodeAnim* channel = animation->mChannels[0];
    // Tested before addKeys, so a bad file puts no key into the animator.
    if (!keysAreFinite(*channel)) {
        std::cerr << "Object::readAnimFromFile: the keys of " << path
                  << " hold numbers that are not finite, the object stays unanimated." << std::endl;
        return false;
    }
    addKeys(*animator, *channel, animation->mTicksPerSecond);
    // Position keys may already be in the animator here. They stay unused, because animated
    // remains false and the next readAnimFromFile replaces the animator.
    if (channel->mNumRotationKeys == 0) {
        std::cerr << "Object::readAnimFromFile: no rotation keys in " << path << ", the object stays unanimated."
                  << std::endl;
        return false;
    }
    // The keys must all be in before this call, and transformationForTime is asked for only after
    // it has succeeded.
    if (!animator->build()) {
        std::cerr << "Object::readAnimFromFile: the spline library rejected the keys of " << path
                  << " (at least 3 keys with strictly increasing times are needed), the object stays "
                     "unanimated."
                  << std::endl;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- transforms

void Object::setStatic() { isStatic = true; }

// Physical objects are exempt from the static refusal: their bodies move them.
bool Object::isPhysicalObject() const { return dynamic_cast<const PhysicalObject*>(this) != nullptr; }

void Object::setModelMatrix(const glm::mat4& m) {
    // The old matrix stays and the caller learns of the refusal only from the error stream, so an
    // object has to be placed before setStatic is called.
    if (isStatic && !isPhysicalObject()) {
        std::cerr << "Object::setModelMatrix(): trying to update model matrix of a static object. I won't let "
                     "this happen!"
                  << std::endl;
        return;
    }
    storedMatrix = m;
}

glm::mat4 Object::modelMatrix() const { return storedMatrix; }

// Column 3 of the stored matrix is the translation; a parent's matrix is not included, which is
// why Camera overrides this.
glm::vec3 Object::position() const { return glm::vec3(storedMatrix[3]); }

void Object::setPosition(const glm::vec3& p) {
    glm::mat4 m = modelMatrix();
    // Replaces the translation alone; the other columns keep rotation and scale.
    m[3] = glm::vec4(p, m[3][3]);
    setModelMatrix(m);
}

void Object::setPosition(float x, float y, float z) { setPosition(glm::vec3(x, y, z)); }

// glm::translate multiplies from the right, so v is measured along the object's own axes and in
// its own scale: an object scaled by 2 and moved by (1, 0, 0) shifts 2 units.
void Object::translate(const glm::vec3& v) { setModelMatrix(glm::translate(storedMatrix, v)); }

void Object::scale(float x, float y, float z) {
    // Only a warning: the matrix is scaled all the same.
    if (isPhysicalObject())
        std::cout << "Object::scale(): Warning, scaling an PhysicalObject, this is not supported by bullet, so "
                     "weird things might happen. "
                  << std::endl;
    // Factors multiply what is already there, so scaling by 2 twice gives 4. The position stays,
    // since the scaling is about the object's origin.
    setModelMatrix(glm::scale(storedMatrix, glm::vec3(x, y, z)));
}

void Object::rotateX(float degrees) {
    // Turns about the object's current X axis, through its own origin: after rotateZ(90) on an
    // unrotated object that is the world's Y axis. The order of rotations therefore matters, here
    // and in the two methods below.
    setModelMatrix(glm::rotate(storedMatrix, degrees * degreesToRadians, glm::vec3(1.0f, 0.0f, 0.0f)));
}

void Object::rotateY(float degrees) {
    setModelMatrix(glm::rotate(storedMatrix, degrees * degreesToRadians, glm::vec3(0.0f, 1.0f, 0.0f)));
}

void Object::rotateZ(float degrees) {
    setModelMatrix(glm::rotate(storedMatrix, degrees * degreesToRadians, glm::vec3(0.0f, 0.0f, 1.0f)));
}
