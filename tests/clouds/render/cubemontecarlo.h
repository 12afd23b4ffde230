#pragma once
// A reference for the light of an isolated cloud, computed on the CPU: a uniform cube of cloud in empty space
// lit by a parallel beam (the sun), with every order of scattering, by Monte Carlo. Paths enter through the
// lit faces, spread evenly over the cube's cross-section across the beam, and are followed collision by
// collision as in slabmontecarlo.h (the same phase function, the albedo carried as a weight, Russian
// roulette); at every collision the light towards each camera (a point outside the cube) is added by
// next-event estimation. A camera's result is what the cloud sends to it integrated over its sphere of
// directions, the sum of radiance x solid angle of the cloud it sees, for a beam of irradiance 1 across it.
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

// The distance from p (inside the cube [0, side]^3) along unit d to the cube's surface.
inline double CubeExitDistance(const Point3& p, const Point3& d, double side)
{
    double t = 1e300;
    for (int a = 0; a < 3; ++a)
    {
        if (d[a] > 1e-12)
            t = std::min(t, (side - p[a]) / d[a]);
        else if (d[a] < -1e-12)
            t = std::min(t, -p[a] / d[a]);
    }
    return std::max(t, 0.0);
}

// A cube of side `side` (km) and extinction `sigma` per km, the sun along unit `sun` (towards it).
// maxOrder 1 gives the single scattering.
inline std::vector<double> CubeMonteCarlo(const SlabScattering& s, double side, double sigma,
                                          const Point3& sun, const std::vector<Point3>& cameras, int paths,
                                          uint64_t seed = 1, int maxOrder = 1 << 30)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double lit[3] = {std::fabs(sun[0]), std::fabs(sun[1]), std::fabs(sun[2])};
    const double crossSection = side * side * (lit[0] + lit[1] + lit[2]);
    std::vector<double> sums(cameras.size(), 0.0);
    for (int i = 0; i < paths; ++i)
    {
        // The lit face, chosen by its share of the cross-section, and a point on it.
        double u = uniform(random) * (lit[0] + lit[1] + lit[2]);
        const int axis = u < lit[0] ? 0 : u < lit[0] + lit[1] ? 1 : 2;
        Point3 p{uniform(random) * side, uniform(random) * side, uniform(random) * side};
        p[axis] = sun[axis] > 0.0 ? side : 0.0;
        Point3 d{-sun[0], -sun[1], -sun[2]};
        double weight = 1.0;
        for (int order = 1; order <= maxOrder; ++order)
        {
            const double step = -std::log(1.0 - uniform(random)) / sigma;
            if (step >= CubeExitDistance(p, d, side))
                break;
            for (int a = 0; a < 3; ++a)
                p[a] = std::clamp(p[a] + step * d[a], 0.0, side);
            for (size_t c = 0; c < cameras.size(); ++c)
            {
                Point3 to{cameras[c][0] - p[0], cameras[c][1] - p[1], cameras[c][2] - p[2]};
                const double r2 = to[0] * to[0] + to[1] * to[1] + to[2] * to[2], r = std::sqrt(r2);
                for (double& x : to)
                    x /= r;
                const double out = sigma * CubeExitDistance(p, to, side);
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

// The single scattering of the same cube by quadrature over its volume (n^3 points), for checking the
// estimator.
inline std::vector<double> CubeSingleScattering(const SlabScattering& s, double side, double sigma,
                                                const Point3& sun, const std::vector<Point3>& cameras, int n)
{
    std::vector<double> sums(cameras.size(), 0.0);
    const double h = side / n;
    const Point3 towardsSun = sun;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
            {
                const Point3 p{(i + 0.5) * h, (j + 0.5) * h, (k + 0.5) * h};
                const double in = std::exp(-sigma * CubeExitDistance(p, towardsSun, side));
                for (size_t c = 0; c < cameras.size(); ++c)
                {
                    Point3 to{cameras[c][0] - p[0], cameras[c][1] - p[1], cameras[c][2] - p[2]};
                    const double r2 = to[0] * to[0] + to[1] * to[1] + to[2] * to[2], r = std::sqrt(r2);
                    for (double& x : to)
                        x /= r;
                    const double mu = -(sun[0] * to[0] + sun[1] * to[1] + sun[2] * to[2]);
                    sums[c] += sigma * s.albedo * s.Phase(mu) * in *
                               std::exp(-sigma * CubeExitDistance(p, to, side)) / r2 * h * h * h;
                }
            }
    return sums;
}
} // namespace orvel::test
