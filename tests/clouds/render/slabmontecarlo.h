#pragma once
// A reference for cloud lighting, computed on the CPU: the radiance that leaves a uniform, horizontally
// infinite slab of cloud lit by a parallel beam (the sun), with every order of scattering, by Monte Carlo.
// Each path enters at the top along the beam and is followed collision by collision (free paths drawn
// from exp(-optical depth), directions from the phase function, the albedo carried as a weight, Russian
// roulette for weights below 1%); at every collision the radiance towards the two detectors is added by
// next-event estimation: the weight times the albedo times the phase function towards the detector times
// the transmittance out of the slab along that direction. The detectors look straight up from below the
// base and straight down from above the top; the sun's irradiance across its beam is 1, so a path stands
// for mu0 of irradiance on a level surface (mu0 the sine of the sun's elevation).
//
// Further detectors may look along any direction (SlabView): the radiance along it is estimated the same way.
//
// The phase function is two Henyey-Greenstein lobes, (1 - backShare) HG(forward) + backShare HG(back).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace orvel::test
{
struct SlabScattering
{
    double albedo = 1.0;
    double forward = 0.85;
    double back = -0.3;
    double backShare = 0.0;
    int maxOrder = 1 << 30; // the orders of scattering counted (1: single scattering only)

    static double HenyeyGreenstein(double mu, double g)
    {
        const double d = 1.0 + g * g - 2.0 * g * mu;
        return (1.0 - g * g) / (4.0 * M_PI * d * std::sqrt(d));
    }
    double Phase(double mu) const
    {
        return (1.0 - backShare) * HenyeyGreenstein(mu, forward) + backShare * HenyeyGreenstein(mu, back);
    }
    // The cosine of a scattering angle drawn from HG(g), for a uniform number u.
    static double SampleHenyeyGreenstein(double g, double u)
    {
        if (std::fabs(g) < 1e-4)
            return 2.0 * u - 1.0;
        const double s = (1.0 - g * g) / (1.0 - g + 2.0 * g * u);
        return std::clamp((1.0 + g * g - s * s) / (2.0 * g), -1.0, 1.0);
    }
    // After a collision: the albedo taken into the weight, Russian roulette for weights below 1% (false: the
    // path ends), and a new unit direction d drawn from the phase function around the old one.
    template <class Random>
    bool Scatter(std::array<double, 3>& d, double& weight, Random& random) const
    {
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        weight *= albedo;
        if (weight < 0.01)
        {
            if (uniform(random) < 0.5)
                return false;
            weight *= 2.0;
        }
        const double g = uniform(random) < backShare ? back : forward;
        const double c = SampleHenyeyGreenstein(g, uniform(random));
        const double sn = std::sqrt(std::max(0.0, 1.0 - c * c)), phi = 2.0 * M_PI * uniform(random);
        // A unit vector a across the direction, and b = d x a.
        std::array<double, 3> a = std::fabs(d[2]) < 0.9 ? std::array<double, 3>{-d[1], d[0], 0.0}
                                                        : std::array<double, 3>{0.0, -d[2], d[1]};
        const double al = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        for (double& x : a)
            x /= al;
        const std::array<double, 3> b{d[1] * a[2] - d[2] * a[1], d[2] * a[0] - d[0] * a[2], d[0] * a[1] - d[1] * a[0]};
        std::array<double, 3> n;
        for (int k = 0; k < 3; ++k)
            n[k] = c * d[k] + sn * (std::cos(phi) * a[k] + std::sin(phi) * b[k]);
        const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int k = 0; k < 3; ++k)
            d[k] = n[k] / nl;
        return true;
    }
};

struct SlabRadiance
{
    double below = 0.0;       // radiance straight up from below the base
    double above = 0.0;       // radiance straight down from above the top
    double transmitted = 0.0; // the share of the sunlight on the top that leaves through the base, direct and diffuse
    std::vector<double> views; // radiance along each further detector's direction
};

// A detector's direction of view, unit, from the detector into the slab: z > 0 looks up from below the base,
// z < 0 down from above the top. The sun lies towards -x.
struct SlabView
{
    double x = 0.0, y = 0.0, z = 1.0;
};

// A slab of optical thickness `thickness`, the sun `elevation` radians above the horizon.
inline SlabRadiance SlabMonteCarlo(const SlabScattering& s, double thickness, double elevation, int paths,
                                   uint64_t seed = 1, const std::vector<SlabView>& views = {})
{
    std::vector<double> viewSums(views.size(), 0.0);
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const double mu0 = std::sin(elevation), across = std::cos(elevation);
    double below = 0.0, above = 0.0, transmitted = 0.0;
    for (int i = 0; i < paths; ++i)
    {
        // Direction of travel (x, y, z up) and optical depth below the top.
        double dx = -across, dy = 0.0, dz = -mu0, depth = 0.0, weight = 1.0;
        for (int order = 1; order <= s.maxOrder; ++order)
        {
            depth -= dz * -std::log(1.0 - uniform(random));
            if (depth < 0.0 || depth > thickness)
            {
                if (depth > thickness)
                    transmitted += weight;
                break;
            }
            // Towards the detector below the light travels down (cosine with the path: -dz), above up.
            below += weight * s.albedo * s.Phase(-dz) * std::exp(-(thickness - depth));
            above += weight * s.albedo * s.Phase(dz) * std::exp(-depth);
            for (size_t v = 0; v < views.size(); ++v)
            {
                // The light goes towards the detector along -view; a slanted view sees the collisions of a
                // level area's column over a length 1 / |cosine| longer.
                const SlabView& w = views[v];
                const double out = w.z > 0.0 ? (thickness - depth) / w.z : depth / -w.z;
                viewSums[v] += weight * s.albedo * s.Phase(-(dx * w.x + dy * w.y + dz * w.z)) * std::exp(-out) / std::fabs(w.z);
            }
            std::array<double, 3> d{dx, dy, dz};
            if (!s.Scatter(d, weight, random))
                break;
            dx = d[0], dy = d[1], dz = d[2];
        }
    }
    SlabRadiance r{mu0 * below / paths, mu0 * above / paths, transmitted / paths, {}};
    for (double sum : viewSums)
        r.views.push_back(mu0 * sum / paths);
    return r;
}

// The single scattering of the same slab in closed form, for checking the estimator.
inline SlabRadiance SlabSingleScattering(const SlabScattering& s, double thickness, double elevation)
{
    const double mu0 = std::sin(elevation);
    // Below: integral over depth t of exp(-t / mu0) exp(-(T - t)); above: exp(-t / mu0) exp(-t).
    const double k = 1.0 / mu0;
    const double belowIntegral = std::fabs(k - 1.0) < 1e-9 ? thickness * std::exp(-thickness)
                                                           : (std::exp(-thickness) - std::exp(-k * thickness)) / (k - 1.0);
    const double aboveIntegral = (1.0 - std::exp(-(k + 1.0) * thickness)) / (k + 1.0);
    return {s.albedo * s.Phase(mu0) * belowIntegral, s.albedo * s.Phase(-mu0) * aboveIntegral, std::exp(-k * thickness), {}};
}
} // namespace orvel::test
