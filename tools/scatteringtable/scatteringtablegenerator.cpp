#include "tools/scatteringtable/scatteringtablegenerator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

namespace orvel::scatteringtable
{
namespace
{
using Table = orvel::clouds::CloudScatteringTable;
constexpr double kPi = 3.14159265358979323846;
constexpr int kTerms = 3;            // Fourier terms m = 0, 1, 2
constexpr int kIncoming = 4097;      // nodes of the incoming cosine, uniform over [-1, 1]
constexpr int kAzimuthSteps = 1024;  // quadrature of the Fourier coefficients over half a turn
constexpr int kRow = Table::kViewNodes * kTerms;

double HenyeyGreenstein(double mu, double g)
{
    const double d = 1.0 + g * g - 2.0 * g * mu;
    return (1.0 - g * g) / (4.0 * kPi * d * std::sqrt(d));
}

double Phase(double mu)
{
    return (1.0 - Table::kBackShare) * HenyeyGreenstein(mu, Table::kAsymmetry) +
           Table::kBackShare * HenyeyGreenstein(mu, Table::kBackAsymmetry);
}

// The phase of the light scattered forward along the beam (the march's, clouds/droplet_phase.glsl
// CloudSpikePhase: the forward lobe applied twice), and the share of the phase function in its forward spike
// (CloudPhaseSecondMoment).
double SpikePhase(double mu)
{
    const double g = Table::kAsymmetry * Table::kAsymmetry;
    return (1.0 - Table::kBackShare) * HenyeyGreenstein(mu, g) + Table::kBackShare * HenyeyGreenstein(mu, Table::kBackAsymmetry);
}

// The Fourier coefficients over the relative azimuth of a phase function between directions of cosines mu
// and muIn with the vertical.
template <class PhaseFunction>
void FourierTerms(PhaseFunction phase, double mu, double muIn, double out[3])
{
    const double s = std::sqrt(std::max(0.0, 1.0 - mu * mu)), sIn = std::sqrt(std::max(0.0, 1.0 - muIn * muIn));
    double sum[3] = {};
    // Trapezoid over [0, pi] (the integrand is even in dphi).
    for (int i = 0; i <= kAzimuthSteps; ++i)
    {
        const double phi = kPi * i / kAzimuthSteps, c = std::cos(phi);
        const double p = phase(std::clamp(mu * muIn + s * sIn * c, -1.0, 1.0)) * (i == 0 || i == kAzimuthSteps ? 0.5 : 1.0);
        sum[0] += p;
        sum[1] += p * c;
        sum[2] += p * (2.0 * c * c - 1.0);
    }
    for (int m = 0; m < 3; ++m)
        out[m] = sum[m] / kAzimuthSteps;
}

// P_m(mu_j, mu') = 1 / (2 pi) integral of p(cos theta) cos(m dphi) over dphi, for every table direction mu_j
// and the incoming nodes mu': rows of kRow per incoming node.
const std::vector<float>& PhaseFourier()
{
    static const std::vector<float> rows = [] {
        std::vector<float> r(size_t(kIncoming) * kRow);
        std::vector<std::thread> workers;
        const int threads = 4;
        for (int w = 0; w < threads; ++w)
            workers.emplace_back([&r, w, threads] {
                for (int k = w; k < kIncoming; k += threads)
                {
                    const double muIn = -1.0 + 2.0 * k / (kIncoming - 1);
                    for (int j = 0; j < Table::kViewNodes; ++j)
                    {
                        double terms[3];
                        FourierTerms(Phase, Table::ViewCosineAt(j), muIn, terms);
                        for (int m = 0; m < kTerms; ++m)
                            r[size_t(k) * kRow + j * kTerms + m] = float(terms[m]);
                    }
                }
            });
        for (std::thread& t : workers)
            t.join();
        return r;
    }();
    return rows;
}

uint64_t SplitMix(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// One slab's photons. `sun`: from the beam of cosine mu0 (collisions after the first counted), else from
// the sky (every collision counted, m = 0 only).
std::vector<double> Run(int thicknessIndex, double mu0, bool sun, const GeneratorSettings& settings, uint64_t runKey)
{
    const double T = Table::ThicknessAt(thicknessIndex);
    const std::vector<float>& fourier = PhaseFourier();
    const int terms = sun ? kTerms : 1;
    std::vector<double> sums(size_t(Table::kDepthNodes) * kRow, 0.0);
    std::mt19937_64 random(SplitMix(settings.seed * 0x100000001b3ull + runKey));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    uint64_t collisions = 0, photons = 0;
    const double albedo = Table::kAlbedo;
    while (collisions < settings.collisionsPerRun && photons < settings.maxPhotonsPerRun)
    {
        ++photons;
        double dx, dy, dz;
        if (sun)
        {
            dx = std::sqrt(std::max(0.0, 1.0 - mu0 * mu0)), dy = 0.0, dz = -mu0;
        }
        else
        {
            const double m = std::sqrt(std::max(uniform(random), 1e-12)), phi = 2.0 * kPi * uniform(random);
            const double s = std::sqrt(std::max(0.0, 1.0 - m * m));
            dx = s * std::cos(phi), dy = s * std::sin(phi), dz = -m;
        }
        // The first collision forced inside the slab.
        const double through = 1.0 - std::exp(-T / -dz);
        double weight = through;
        double depth = -dz * -std::log(1.0 - uniform(random) * through);
        bool scattered = false;
        for (;;)
        {
            if (scattered || !sun)
            {
                ++collisions;
                const double u = Table::DepthCoordinate(depth, T);
                const int bin = std::clamp(int(std::lround(u * (Table::kDepthNodes - 1))), 0, Table::kDepthNodes - 1);
                const double x = (std::clamp(dz, -1.0, 1.0) + 1.0) * 0.5 * (kIncoming - 1);
                const int k = std::min(int(x), kIncoming - 2);
                const double f = x - k;
                const double horizontal = std::sqrt(dx * dx + dy * dy);
                const double c1 = horizontal > 1e-9 ? dx / horizontal : 1.0;
                const double c[kTerms] = {weight, weight * c1, weight * (2.0 * c1 * c1 - 1.0)};
                const float* r0 = &fourier[size_t(k) * kRow];
                const float* r1 = r0 + kRow;
                double* out = &sums[size_t(bin) * kRow];
                for (int j = 0; j < Table::kViewNodes; ++j)
                    for (int m = 0; m < terms; ++m)
                    {
                        const int i = j * kTerms + m;
                        out[i] += c[m] * (r0[i] + f * (r1[i] - r0[i]));
                    }
            }
            // Scatter: the albedo into the weight, roulette, a new direction.
            weight *= albedo;
            if (weight < 0.01)
            {
                if (uniform(random) < 0.5)
                    break;
                weight *= 2.0;
            }
            const double g = uniform(random) < Table::kBackShare ? Table::kBackAsymmetry : Table::kAsymmetry;
            const double s = (1.0 - g * g) / (1.0 - g + 2.0 * g * uniform(random));
            const double cosine = std::clamp((1.0 + g * g - s * s) / (2.0 * g), -1.0, 1.0);
            const double sine = std::sqrt(std::max(0.0, 1.0 - cosine * cosine)), phi = 2.0 * kPi * uniform(random);
            double ax, ay, az;
            if (std::fabs(dz) < 0.9)
            {
                const double l = std::sqrt(dx * dx + dy * dy);
                ax = -dy / l, ay = dx / l, az = 0.0;
            }
            else
            {
                const double l = std::sqrt(dy * dy + dz * dz);
                ax = 0.0, ay = -dz / l, az = dy / l;
            }
            const double bx = dy * az - dz * ay, by = dz * ax - dx * az, bz = dx * ay - dy * ax;
            const double cp = std::cos(phi) * sine, sp = std::sin(phi) * sine;
            double nx = cosine * dx + cp * ax + sp * bx, ny = cosine * dy + cp * ay + sp * by,
                   nz = cosine * dz + cp * az + sp * bz;
            const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
            dx = nx / l, dy = ny / l, dz = nz / l;
            scattered = true;
            depth -= dz * -std::log(1.0 - uniform(random));
            if (depth < 0.0 || depth > T)
                break;
        }
    }
    // Per unit optical depth of each bin, per photon (a sun's photon carries mu0 of irradiance on a level
    // surface per unit irradiance across the beam; a sky's photon 1 of the sky's irradiance).
    const double perPhoton = (sun ? mu0 : 1.0) / double(photons);
    for (int b = 0; b < Table::kDepthNodes; ++b)
    {
        const double lo = std::max(0.0, (b - 0.5) / (Table::kDepthNodes - 1));
        const double hi = std::min(1.0, (b + 0.5) / (Table::kDepthNodes - 1));
        const double width = Table::DepthAt(hi, T) - Table::DepthAt(lo, T);
        for (int i = 0; i < kRow; ++i)
            sums[size_t(b) * kRow + i] *= perPhoton / width;
    }
    // The light scattered forward along the beam, which the march adds from its own light depth (a spike of
    // the phase function's forward share f, exp(-(1 - w f) t / mu0) less the direct beam, scattered with the
    // spike's phase), taken out: what is left is smooth enough in azimuth for the table's Fourier terms.
    if (sun)
    {
        const double f = (1.0 - Table::kBackShare) * Table::kAsymmetry * Table::kAsymmetry +
                         Table::kBackShare * Table::kBackAsymmetry * Table::kBackAsymmetry;
        const double slow = (1.0 - albedo * f) / mu0, fast = 1.0 / mu0;
        for (int j = 0; j < Table::kViewNodes; ++j)
        {
            double spike[3];
            FourierTerms(SpikePhase, Table::ViewCosineAt(j), -mu0, spike);
            for (int b = 0; b < Table::kDepthNodes; ++b)
            {
                const double lo = Table::DepthAt(std::max(0.0, (b - 0.5) / (Table::kDepthNodes - 1)), T);
                const double hi = Table::DepthAt(std::min(1.0, (b + 0.5) / (Table::kDepthNodes - 1)), T);
                const double amount = ((std::exp(-slow * lo) - std::exp(-slow * hi)) / slow -
                                       (std::exp(-fast * lo) - std::exp(-fast * hi)) / fast) / (hi - lo);
                for (int m = 0; m < kTerms; ++m)
                    sums[size_t(b) * kRow + j * kTerms + m] -= amount * spike[m];
            }
        }
    }
    // Reordered to (view x depth) x terms.
    std::vector<double> out(size_t(Table::kDepthNodes) * Table::kViewNodes * terms);
    for (int b = 0; b < Table::kDepthNodes; ++b)
        for (int j = 0; j < Table::kViewNodes; ++j)
            for (int m = 0; m < terms; ++m)
                out[(size_t(j) * Table::kDepthNodes + b) * terms + m] = sums[size_t(b) * kRow + j * kTerms + m];
    return out;
}
} // namespace

std::vector<double> SunRun(int thicknessIndex, int sunIndex, const GeneratorSettings& settings)
{
    return Run(thicknessIndex, Table::SunCosineAt(sunIndex), true, settings,
               uint64_t(thicknessIndex) * 1000 + uint64_t(sunIndex));
}

std::vector<double> SkyRun(int thicknessIndex, const GeneratorSettings& settings)
{
    return Run(thicknessIndex, 1.0, false, settings, 1000000 + uint64_t(thicknessIndex));
}

orvel::clouds::CloudScatteringTable GenerateCloudScatteringTable(const GeneratorSettings& settings,
                                                                 const std::function<void(int, int)>& progress)
{
    Table table;
    table.texels.assign(Table::TexelCount() * Table::kChannels, 0.0f);
    PhaseFourier();
    // Runs: every (thickness, sun) and one sky run per thickness, thick slabs (the slowest) first.
    struct Job
    {
        int thickness, sun; // sun -1: the sky
    };
    std::vector<Job> jobs;
    for (int t = Table::kThicknessNodes - 1; t >= 0; --t)
    {
        for (int s = 0; s < Table::kSunNodes; ++s)
            jobs.push_back({t, s});
        jobs.push_back({t, -1});
    }
    std::atomic<size_t> next{0};
    std::atomic<int> done{0};
    std::mutex lock;
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < jobs.size();)
        {
            const Job job = jobs[i];
            if (job.sun >= 0)
            {
                const std::vector<double> r = SunRun(job.thickness, job.sun, settings);
                for (int j = 0; j < Table::kViewNodes; ++j)
                    for (int b = 0; b < Table::kDepthNodes; ++b)
                        for (int m = 0; m < kTerms; ++m)
                            table.At(b, job.thickness, job.sun, j)[m] =
                                float(r[(size_t(j) * Table::kDepthNodes + b) * kTerms + m]);
            }
            else
            {
                const std::vector<double> r = SkyRun(job.thickness, settings);
                for (int s = 0; s < Table::kSunNodes; ++s)
                    for (int j = 0; j < Table::kViewNodes; ++j)
                        for (int b = 0; b < Table::kDepthNodes; ++b)
                            table.At(b, job.thickness, s, j)[3] = float(r[size_t(j) * Table::kDepthNodes + b]);
            }
            const int n = ++done;
            if (progress)
            {
                std::lock_guard<std::mutex> guard(lock);
                progress(n, int(jobs.size()));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < std::max(settings.threads, 1); ++i)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    return table;
}
} // namespace orvel::scatteringtable
