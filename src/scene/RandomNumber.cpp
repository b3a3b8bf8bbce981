#include "scene/RandomNumber.h"

#include <cstdlib>

float randomNumber(float a, float b) {
    // 2^-31 in single precision: rand() spans [0, 2^31 - 1] with glibc.
    const float inverseRandRange = 4.656613e-10f;
    return a + (b - a) * float(std::rand()) * inverseRandRange;
}
