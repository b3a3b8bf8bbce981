#pragma once
#include <vector>

#include <gsl/gsl_interp.h>
#include <gsl/gsl_spline.h>

// One scalar function of time through keys (x, y), interpolated by a GSL
// spline and held at the first and last key outside the key range.
class Interpolator {
public:
    // Any other value is taken as Linear.
    enum InterpolationMethod : int { Linear = 0, Polynomial = 1, CubicSpline = 2, Akima = 3 };

    explicit Interpolator(InterpolationMethod method);
    ~Interpolator();
    Interpolator(const Interpolator&) = delete;
    Interpolator& operator=(const Interpolator&) = delete;

    // Ignored once built.
    void add(double x, double y);
    // Fits the spline over all keys. False, with GSL's reason on the error
    // stream, when GSL rejects the keys (too few for the method, or times not
    // strictly increasing); the interpolator then stays unbuilt.
    bool build();
    // 0 after a message when not built.
    float interpolate(float x) const;

    bool isBuilt() const { return built; }
    std::size_t keyCount() const { return xValues.size(); }

private:
    const gsl_interp_type* gslType() const;
    void release();

    InterpolationMethod method;
    std::vector<double> xValues;
    std::vector<double> yValues;
    double minX = 0.0;
    double maxX = 0.0;
    bool built = false;
    gsl_interp_accel* accelerator = nullptr;
    gsl_spline* spline = nullptr;
};
