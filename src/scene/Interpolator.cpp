/*
 * Collects keys, fits a GSL spline through them and evaluates it. The order is add, build,
 * interpolate, and the built flag guards it at both ends. release drops the fit but not the keys,
 * so after a failed build more keys can be added and build called again.
 */
#include "scene/Interpolator.h"

#include <iostream>

#include <gsl/gsl_errno.h>

namespace {

// GSL's default handler aborts the process; this one reports and lets the
// failing call return its error status to us.
void reportGslError(const char* reason, const char* file, int line, int gslErrno) {
    std::cerr << "Interpolator: GSL error " << gslErrno << ": " << reason << " (" << file << ":" << line << ")"
              << std::endl;
}

}  // namespace

Interpolator::Interpolator(InterpolationMethod method) : method(method) {}

Interpolator::~Interpolator() { release(); }

void Interpolator::add(double x, double y) {
    if (built) return;
    // The first key sets both bounds; otherwise the initial 0 would count as one, and keys from 5
    // to 8 would start at 0.
    if (xValues.empty() || x < minX) minX = x;
    if (xValues.empty() || x > maxX) maxX = x;
    xValues.push_back(x);
    yValues.push_back(y);
}

bool Interpolator::build() {
    // The handler is global to the process, so this replaces it for all users of GSL.
    gsl_set_error_handler(&reportGslError);
    release();
    accelerator = gsl_interp_accel_alloc();
    spline = gsl_spline_alloc(gslType(), xValues.size());
    if (!accelerator || !spline ||
        gsl_spline_init(spline, xValues.data(), yValues.data(), xValues.size()) != GSL_SUCCESS) {
        release();
        return false;
    }
    built = true;
    return true;
}

float Interpolator::interpolate(float x) const {
    if (!built) {
        std::cerr << "Interpolator::interpolate(): not yet builded!" << std::endl;
        return 0.0f;
    }
    // front and back are the outermost keys because a successful build proves the times
    // increasing.
    if (x < minX) return float(yValues.front());
    if (x > maxX) return float(yValues.back());
    // The accelerator remembers the last interval found, so this const method still changes shared
    // state; one object must not be evaluated from two threads at once.
    return float(gsl_spline_eval(spline, double(x), accelerator));
}

const gsl_interp_type* Interpolator::gslType() const {
    switch (method) {
    case Polynomial: return gsl_interp_polynomial;
    case CubicSpline: return gsl_interp_cspline;
    case Akima: return gsl_interp_akima;
    default: return gsl_interp_linear;
    }
}

void Interpolator::release() {
    // Either pointer may be null after a partly failed build.
    if (spline) gsl_spline_free(spline);
    if (accelerator) gsl_interp_accel_free(accelerator);
    spline = nullptr;
    accelerator = nullptr;
    built = false;
}
