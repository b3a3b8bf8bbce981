#include "scene/Sztuczka.h"

namespace {

float massForSeed(int seed) { return seed > 0 ? 1.0f : 0.0f; }

}  // namespace

Sztuczka::Sztuczka(int seed, const glm::vec3& position, const std::string& materialName)
    : PhysicalObject("sztuczka/sztuczka.obj?" + materialName, massForSeed(seed), position, true) {
    if (seed < 0) {
        kickEnabled = false;
        setStatic();
        return;
    }
    // A state of 0 would stay 0 for ever: such seeds keep the start state 1.
    const std::uint64_t reduced = std::uint64_t(seed) % modulus;
    if (reduced != 0) randomState = reduced;
}

std::uint64_t Sztuczka::nextRandom() {
    randomState = randomState * multiplier % modulus;
    return randomState;
}

float Sztuczka::genRand() {
    // Two outputs make one draw finer than a single output's 1/(modulus - 1) steps.
    const double x1 = double(nextRandom());
    const double x2 = double(nextRandom());
    const double range = double(modulus - 1);
    const double u = ((x1 - 1.0) + (x2 - 1.0) * range) / (range * range);
    return float(randomMin + u * (randomMax - randomMin));
}

void Sztuczka::update(float dt) {
    const float u = genRand();
    kickTimer += dt;
    startDelay -= dt;
    if (kickTimer > u * 0.7f * 10.0f && startDelay < 0.0f && kickEnabled) kick();
    PhysicalObject::update(dt);
}

// Sideways either way and always upwards, then a random spin.
void Sztuczka::kick() {
    kickTimer = 0.0f;
    body->activate(false);
    const float m = mass();
    const float a1 = genRand(), a2 = genRand(), a3 = genRand();
    body->applyCentralImpulse(btVector3((a3 - 0.5f) * 5.0f * m, a2 * 5.0f * m, (a1 - 0.5f) * 5.0f * m));
    const float b1 = genRand(), b2 = genRand(), b3 = genRand();
    body->applyTorqueImpulse(btVector3((b3 - 0.5f) * 2.0f * m, (b2 - 0.5f) * 2.0f * m, (b1 - 0.5f) * 2.0f * m));
}
