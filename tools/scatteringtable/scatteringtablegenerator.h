#pragma once
// The Monte Carlo behind the cloud march's table of multiply-scattered light (clouds/render/
// cloudscatteringtable.h). For each of the table's slab thicknesses and sun cosines, photons enter a uniform
// slab at the top along the sun's beam (their first collision forced inside the slab, the weight taking the
// chance of one) and are followed collision by collision: free paths from exp(-optical depth), new
// directions from the droplets' two-lobe phase function, the albedo carried in the weight, Russian roulette
// below 1%. Every collision of a photon that has already been scattered adds, to the bins of its depth, the
// phase function from its direction of travel towards each of the table's directions, split into azimuthal
// Fourier terms by the phase function's coefficients P_m(mu, mu') (worked out once by quadrature); the
// collisions per unit optical depth are the fluence, so the mean of these sums over a bin's optical
// thickness is the source function there. The sky's runs start the photons from an isotropic radiance at the
// top and count every collision.
#include "clouds/render/cloudscatteringtable.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace orvel::scatteringtable
{
struct GeneratorSettings
{
    uint64_t collisionsPerRun = 20000000; // a run stops after this many collisions ...
    uint64_t maxPhotonsPerRun = 8000000;  // ... or this many photons
    int threads = 4;
    uint64_t seed = 1;
};

// The source of one slab (thickness node, sun node): J0, J1, J2 per unit irradiance across the beam for every
// depth node and view node, index (view x kDepthNodes + depth) x 3 + m.
std::vector<double> SunRun(int thicknessIndex, int sunIndex, const GeneratorSettings& settings);
// The sky's source of one slab: index view x kDepthNodes + depth.
std::vector<double> SkyRun(int thicknessIndex, const GeneratorSettings& settings);

// The whole table, its runs spread over settings.threads threads; progress(done, total) after each run.
orvel::clouds::CloudScatteringTable GenerateCloudScatteringTable(const GeneratorSettings& settings,
                                                                 const std::function<void(int, int)>& progress = {});
} // namespace orvel::scatteringtable
