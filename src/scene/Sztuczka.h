#pragma once
#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "physics/PhysicalObject.h"

// A unit box that, after a start delay, jumps and spins at random moments: a
// dynamic body of mass 1 for a positive seed, a static box for a negative one.
// Its draws come from a Park-Miller minimal-standard generator, so every box
// with the same seed kicks at the same moments with the same impulses.
class Sztuczka : public PhysicalObject {
public:
    Sztuczka(int seed, const glm::vec3& position, const std::string& materialName);
    ~Sztuczka() override = default;

    // One uniform draw in [randomMin, randomMax).
    float genRand();
    void update(float dt) override;

    static constexpr std::uint64_t modulus = 2147483647u;
    static constexpr std::uint64_t multiplier = 16807u;

private:
    std::uint64_t nextRandom();
    void kick();

    float kickTimer = 0.0f;
    float startDelay = 17.0f;
    bool kickEnabled = true;
    std::uint64_t randomState = 1;
    double randomMin = 0.0;
    double randomMax = 1.0;
};
