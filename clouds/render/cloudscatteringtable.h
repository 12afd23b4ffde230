#pragma once
// The multiply-scattered light inside a level layer of cloud, precomputed: the source function of the
// sunlight scattered two or more times, per unit irradiance across the sun's beam and per unit of scattering
// (the albedo is the caller's), at a depth in a uniform slab, for the slab's optical thickness, the sun's
// cosine and the direction the light goes on in; and the source function of the sky's light (isotropic
// radiance coming in through the top, per unit of its irradiance there), every order. The cloud march reads
// it for each sample (shaders/clouds/cloud_lighting.glsl); tools/scatteringtable makes it by Monte Carlo.
//
// Axes (all fixed here; the file repeats them and a file whose axes differ is refused):
//   depth      kDepthNodes nodes of a coordinate u in [0, 1], log-spaced in optical depth from the nearer
//              boundary (DepthAt), so that the first optical depths below the top and above the base are
//              resolved at every thickness;
//   thickness  kThicknessNodes nodes log-spaced from kMinThickness to kMaxThickness;
//   sun        kSunNodes nodes uniform in the sun's elevation from asin(kMinSunCosine) to 90 degrees;
//   view       kViewNodes nodes uniform in the angle of the light's direction with the upward vertical,
//              from straight up (node 0) to straight down.
// The light scattered forward along the beam, a peak too narrow for a few Fourier terms, is not in the
// table: the march adds it from each texel's light depth, as a spike of the phase function's forward share f
// (the beam dimmed by (1 - w f) of the optical depth less the direct beam) scattered with the spike's phase
// (SpikeLight below, CloudSpikePhase in the shaders). The table holds the rest of the sunlight's source,
// which may be negative where that estimate is too high; the sum is not.
// Azimuth is stored as Fourier terms: the source towards azimuth phi from the beam's own (phi = 0: onwards,
// away from the sun) is J0 + 2 J1 cos(phi) + 2 J2 cos(2 phi). Texel channels: J0, J1, J2, and the sky's
// source (no azimuth, no sun).
//
// Texels are ordered with depth fastest, then thickness, then sun, then view: the 3D texture of the march
// has width kDepthNodes, height kThicknessNodes and depth kSunNodes x kViewNodes (a block of sun nodes per
// view node, so that hardware filtering interpolates three axes and the march lerps two view nodes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::clouds
{
struct CloudScatteringTable
{
    static constexpr int kDepthNodes = 24;
    static constexpr int kThicknessNodes = 20;
    static constexpr int kSunNodes = 20;
    static constexpr int kViewNodes = 25;
    static constexpr int kChannels = 4;
    static constexpr double kMinThickness = 1.0 / 16.0;
    static constexpr double kMaxThickness = 64.0;
    static constexpr double kDepthScale = 0.05; // optical depth where the depth axis turns from linear to log
    static constexpr double kMinSunCosine = 0.035;
    // The droplets the table was made for: the keyframe's default forward asymmetry, the back lobe, albedo.
    static constexpr double kAsymmetry = 0.87;
    static constexpr double kBackAsymmetry = -0.3;
    static constexpr double kBackShare = 0.02;
    static constexpr double kAlbedo = 0.9999;

    // Depth below the top of a slab of thickness T at the depth coordinate u, and back.
    static double DepthAt(double u, double thickness);
    static double DepthCoordinate(double depth, double thickness);
    static double ThicknessAt(int i);
    static double SunCosineAt(int i);
    static double ViewCosineAt(int j); // of the light's direction with the upward vertical
    static size_t TexelCount() { return size_t(kDepthNodes) * kThicknessNodes * kSunNodes * kViewNodes; }
    static size_t Index(int depth, int thickness, int sun, int view)
    {
        return ((size_t(view) * kSunNodes + sun) * kThicknessNodes + thickness) * kDepthNodes + depth;
    }

    std::vector<float> texels; // TexelCount() x kChannels
    // The texels as half floats (the file's format).
    std::vector<uint16_t> HalfTexels() const;

    const float* At(int depth, int thickness, int sun, int view) const
    {
        return &texels[Index(depth, thickness, sun, view) * kChannels];
    }
    float* At(int depth, int thickness, int sun, int view) { return &texels[Index(depth, thickness, sun, view) * kChannels]; }

    // The forward share f of the droplets' phase function, the spike's phase towards a scattering cosine, and
    // the spike's light at a depth t below the top along a beam of cosine mu0, per unit irradiance across it.
    static double SpikeShare();
    static double SpikePhase(double scatteringCosine);
    static double SpikeLight(double depth, double sunCosine);

    // The interpolated source the march takes (multilinear in the axes' coordinates, the thickness clamped to
    // the table's range, below it scaled in proportion): sunlight of orders two and more less the spike's
    // light towards the light's cosine `mu` with the upward vertical and azimuth cosine `cosAzimuth` from the
    // beam's, and the sky's.
    struct Source
    {
        double sun = 0.0, sky = 0.0;
    };
    Source Sample(double depth, double thickness, double sunCosine, double mu, double cosAzimuth) const;
};

// The file: magic "OVSCATAB", version, the axes (node counts and ranges) and droplets, an FNV-1a checksum of
// the data and the texels as half floats, all little-endian.
std::vector<uint8_t> EncodeCloudScatteringTable(const CloudScatteringTable& table);
// False, with the reason in `error`, for a file that is not a table of this layout or is damaged.
bool DecodeCloudScatteringTable(const uint8_t* bytes, size_t size, CloudScatteringTable& table, std::string* error);
// Reads the file through the bounded loader.
bool LoadCloudScatteringTable(const std::string& path, CloudScatteringTable& table, std::string* error);
// The name of the shipped file in the texture folders.
constexpr const char* kCloudScatteringTableFile = "cloud_scattering_table.bin";
} // namespace orvel::clouds
