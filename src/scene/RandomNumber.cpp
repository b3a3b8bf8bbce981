#include "scene/RandomNumber.h"

#include <cmath>
#include <cstdlib>

float randomNumber(float a, float b) {
    // rand() spans [0, 2^31 - 1] with glibc, so draw · 2^-31 lies in [0, 1) exactly
    // in double. Scaled in single precision, the largest draws round up to b;
    // here only the final conversion rounds, and a result rounded onto b steps
    // back to the float next to it, so the range stays half-open.
    const double unit = double(std::rand()) * (1.0 / 2147483648.0);
    const float value = float(double(a) + (double(b) - double(a)) * unit);
    if (value == b && a != b) return std::nextafter(b, a);
    return value;
}
