#pragma once
// A reference for the light of an isolated cloud, computed on the CPU: a uniform box of cloud (a cube, or a
// flat or tall box) in empty space lit by a parallel beam (the sun), with every order of scattering, by Monte
// Carlo. Paths enter through the lit faces, spread evenly over the box's cross-section across the beam, and
// are followed collision by collision as in slabmontecarlo.h (the same phase function, the albedo carried as a
// weight, Russian roulette); at every collision the light towards each camera (a point outside the box) is
// added by next-event estimation. A camera's result is what the cloud sends to it integrated over its sphere
// of directions, the sum of radiance x solid angle of the cloud it sees, for a beam of irradiance 1 across it.
#include "slabmontecarlo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace orvel::test
{
using Point3 = std::array<double, 3>;

// The distance from p (inside the box [0, size]) along unit d to the box's surface.
inline double BoxExitDistance(const Point3& p, const Point3& d, const Point3& size)
{
    double t = 1e300;
    for (int a = 0; a < 3; ++a)
    {
        if (d[a] > 1e-12)
            t = std::min(t, (size[a] - p[a]) / d[a]);
        else if (d[a] < -1e-12)
            t = std::min(t, -p[a] / d[a]);
    }
    return std::max(t, 0.0);
}

inline double CubeExitDistance(const Point3& p, const Point3& d, double side)
{
    return BoxExitDistance(p, d, {side, side, side});
}

// A box [0, size] (km) of extinction `sigma` per km, the sun along unit `sun` (towards it). maxOrder 1 gives
// the single scattering.
inline std::vector<double> BoxMonteCarlo(const SlabScattering& s, const Point3& size, double sigma, const Point3& sun,
                                         const std::vector<Point3>& cameras, int paths, uint64_t seed = 1,
                                         int maxOrder = 1 << 30)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // The cross-section across the beam of each face the sun lights.
    const double lit[3] = {std::fabs(sun[0]) * size[1] * size[2], std::fabs(sun[1]) * size[0] * size[2],
                           std::fabs(sun[2]) * size[0] * size[1]};
    const double crossSection = lit[0] + lit[1] + lit[2];
    std::vector<double> sums(cameras.size(), 0.0);
    for (int i = 0; i < paths; ++i)
    {
        // The lit face, chosen by its share of the cross-section, and a point on it.
        double u = uniform(random) * crossSection;
        const int axis = u < lit[0] ? 0 : u < lit[0] + lit[1] ? 1 : 2;
        Point3 p{uniform(random) * size[0], uniform(random) * size[1], uniform(random) * size[2]};
        p[axis] = sun[axis] > 0.0 ? size[axis] : 0.0;
        Point3 d{-sun[0], -sun[1], -sun[2]};
        double weight = 1.0;
        for (int order = 1; order <= maxOrder; ++order)
        {
            const double step = -std::log(1.0 - uniform(random)) / sigma;
            if (step >= BoxExitDistance(p, d, size))
                break;
            for (int a = 0; a < 3; ++a)
                p[a] = std::clamp(p[a] + step * d[a], 0.0, size[a]);
            for (size_t c = 0; c < cameras.size(); ++c)
            {
                Point3 to{cameras[c][0] - p[0], cameras[c][1] - p[1], cameras[c][2] - p[2]};
                const double r2 = to[0] * to[0] + to[1] * to[1] + to[2] * to[2], r = std::sqrt(r2);
                for (double& x : to)
                    x /= r;
                const double out = sigma * BoxExitDistance(p, to, size);
                sums[c] += weight * s.albedo * s.Phase(d[0] * to[0] + d[1] * to[1] + d[2] * to[2]) *
                           std::exp(-out) / r2;
            }
            if (!s.Scatter(d, weight, random))
                break;
        }
    }
    for (double& x : sums)
        x *= crossSection / paths;
    return sums;
}

// The same for a cube of side `side`.
inline std::vector<double> CubeMonteCarlo(const SlabScattering& s, double side, double sigma, const Point3& sun,
                                          const std::vector<Point3>& cameras, int paths, uint64_t seed = 1,
                                          int maxOrder = 1 << 30)
{
    return BoxMonteCarlo(s, {side, side, side}, sigma, sun, cameras, paths, seed, maxOrder);
}

// The single scattering of the same box by quadrature over its volume (n points along each side), for
// checking the estimator.
inline std::vector<double> BoxSingleScattering(const SlabScattering& s, const Point3& size, double sigma,
                                               const Point3& sun, const std::vector<Point3>& cameras, int n)
{
    std::vector<double> sums(cameras.size(), 0.0);
    const Point3 h{size[0] / n, size[1] / n, size[2] / n};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
            {
                const Point3 p{(i + 0.5) * h[0], (j + 0.5) * h[1], (k + 0.5) * h[2]};
                const double in = std::exp(-sigma * BoxExitDistance(p, sun, size));
                for (size_t c = 0; c < cameras.size(); ++c)
                {
                    Point3 to{cameras[c][0] - p[0], cameras[c][1] - p[1], cameras[c][2] - p[2]};
                    const double r2 = to[0] * to[0] + to[1] * to[1] + to[2] * to[2], r = std::sqrt(r2);
                    for (double& x : to)
                        x /= r;
                    const double mu = -(sun[0] * to[0] + sun[1] * to[1] + sun[2] * to[2]);
                    sums[c] += sigma * s.albedo * s.Phase(mu) * in *
                               std::exp(-sigma * BoxExitDistance(p, to, size)) / r2 * h[0] * h[1] * h[2];
                }
            }
    return sums;
}

inline std::vector<double> CubeSingleScattering(const SlabScattering& s, double side, double sigma, const Point3& sun,
                                                const std::vector<Point3>& cameras, int n)
{
    return BoxSingleScattering(s, {side, side, side}, sigma, sun, cameras, n);
}
} // namespace orvel::test
