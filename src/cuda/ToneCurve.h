#pragma once
// The renderer's tone curve: a linear colour channel to a display value in
// [0, 1], before the byte conversion. Defined once here and evaluated with the
// caller's power function: the deferred kernel's fast one, the tests' double
// precision, and the content generator's, which inverts the curve to store
// skies that display as drawn.
#include <cmath>

namespace tonecurve {

// The curve's constants as every precision rounds them: each float below is the
// float literal of the same decimal.
static_assert(float(2.2) == 2.2f && float(0.7) == 0.7f && float(0.2) == 0.2f, "constants round alike");

template <typename Real, typename Power>
Real displayValue(Real c, Power power) {
    const Real gamma = Real(2.2);
    const Real e1 = c > Real(0) ? power(c, gamma) : Real(0);
    const Real e2 = Real(0.5) * e1;
    const Real t = e2 * (Real(1) + e2 / Real(12.25)) / (Real(1) + e2);
    const Real q = Real(0.7) * t + Real(0.2) * std::sqrt(e2);
    return q > Real(0) ? power(q, Real(1) / gamma) : Real(0);
}

}  // namespace tonecurve
