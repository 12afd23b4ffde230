/*
 * Converts the precomputed light of a cloud layer to file bytes and back, and interpolates it for
 * one depth, sun and direction. The encoder writes a header repeating the grid and droplet
 * constants, then a checksum and the texels as half floats; the decoder compares all of these with
 * the compiled constants before it touches the caller's table. The functions that place nodes on
 * the axes and the coordinates computed in Sample are inverses, so both sides must change
 * together, and tables made with the old axes no longer fit. Sample needs a filled table, since it
 * indexes the texels without a check.
 */
#include "clouds/render/cloudscatteringtable.h"

#include "platform/base/fileloader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel::clouds
{
namespace
{
constexpr char kMagic[8] = {'O', 'V', 'S', 'C', 'A', 'T', 'A', 'B'};
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHalfData = 1;
constexpr double kPi = 3.14159265358979323846;

// The header after the magic: version, six counts/kinds, eight reals, the checksum.
struct Header
{
    // The file packs these fields, while a compiler may pad the 60 bytes before the 64-bit
    // checksum, so the decoder reads them one by one instead of copying the struct whole.
    uint32_t version, depthNodes, thicknessNodes, sunNodes, viewNodes, channels, dataKind;
    float minThickness, maxThickness, depthScale, minSunCosine, asymmetry, backAsymmetry, backShare, albedo;
    uint64_t checksum;
};
// 8 + 28 + 32 + 8 = 76 bytes.
constexpr size_t kHeaderBytes = sizeof(kMagic) + 7 * 4 + 8 * 4 + 8;

uint64_t Fnv1a(const uint8_t* p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Rounds to the nearest half, ties away from zero: 1 + 2^-11 lies midway and gives 0x3c01.
uint16_t ToHalf(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000u;
    // Moves the exponent from a bias of 127 to one of 15: 1.0f holds 127, which becomes 15 and
    // gives 0x3c00.
    const int exponent = int((x >> 23) & 0xff) - 127 + 15;
    uint32_t mantissa = x & 0x7fffffu;
    if (((x >> 23) & 0xff) == 0xff)
        return uint16_t(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
    // Magnitudes from 65536 up. Those from 65520 reach infinity too, by the rounding carry at the
    // end.
    if (exponent >= 31)
        return uint16_t(sign | 0x7c00u);
    if (exponent <= 0)
    {
        // Below 2^-25, less than half the smallest subnormal (2^-24), the value rounds to a zero
        // that keeps its sign.
        if (exponent < -10)
            return uint16_t(sign);
        // A subnormal half has no implied leading one, so it is made explicit before the shift. At
        // exponent -10 the shift is 24 and only the rounding bit is left, which gives 2^-24.
        mantissa |= 0x800000u;
        const int shift = 14 - exponent;
        uint32_t half = mantissa >> shift;
        if ((mantissa >> (shift - 1)) & 1u)
            ++half;
        return uint16_t(sign | half);
    }
    uint32_t half = sign | (uint32_t(exponent) << 10) | (mantissa >> 13);
    if (mantissa & 0x1000u)
        ++half; // rounds up into the exponent correctly
    return uint16_t(half);
}

float FromHalf(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000u) << 16;
    const int exponent = (h >> 10) & 0x1f;
    const uint32_t mantissa = h & 0x3ffu;
    float f;
    // Subnormals count in units of 2^-24. A normal half puts its leading one back: 0x3c00 is 1024
    // x 2^(15 - 25) = 1.
    if (exponent == 0)
        f = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        f = mantissa ? NAN : INFINITY;
    else
        f = std::ldexp(float(mantissa | 0x400u), exponent - 25);
    // The sign is set in the bits, not by a multiplication, so that it also reaches zeros and
    // NaNs.
    uint32_t x;
    std::memcpy(&x, &f, 4);
    x |= sign;
    std::memcpy(&f, &x, 4);
    return f;
}

template <class T>
void Put(std::vector<uint8_t>& out, T v)
{
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &v, sizeof(T));
}
// Advances p past the value and checks no bound: the decoder tests the size before the header and
// again before the texels.
template <class T>
T Get(const uint8_t*& p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return v;
}

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// text.
bool Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// Linear interpolation weights of a coordinate c in [0, 1] over n nodes: lower node and fraction.
void Locate(double c, int n, int& i, double& f)
{
    // The lower node stops at n - 2 so that i + 1 exists: at c = 1 over 24 nodes, i is 22 and f is
    // 1. Needs n of at least 2.
    const double x = std::clamp(c, 0.0, 1.0) * (n - 1);
    i = std::min(int(x), n - 2);
    f = x - i;
}
} // namespace

double CloudScatteringTable::DepthAt(double u, double thickness)
{
    // Each half of the slab mirrors the other. At thickness 1, u = 0.25 gives v = 0.5 and d = 0.05
    // (sqrt(11) - 1), about 0.116; u = 0.75 gives 1 - 0.116.
    const double half = 0.5 * thickness, a = kDepthScale;
    const double v = u <= 0.5 ? 2.0 * u : 2.0 - 2.0 * u;
    const double d = a * (std::pow(1.0 + half / a, v) - 1.0);
    return u <= 0.5 ? d : thickness - d;
}

double CloudScatteringTable::DepthCoordinate(double depth, double thickness)
{
    const double half = 0.5 * thickness, a = kDepthScale;
    // A depth outside the slab lands on the nearer boundary, u = 0 or 1. The thickness must be
    // above zero, as the logarithm of 1 + half / a is a divisor.
    const double nearer = std::clamp(std::min(depth, thickness - depth), 0.0, half);
    const double v = std::log(1.0 + nearer / a) / std::log(1.0 + half / a);
    return depth <= half ? 0.5 * v : 1.0 - 0.5 * v;
}

double CloudScatteringTable::ThicknessAt(int i)
{
    // The range spans a factor of 1024 in 19 steps, so each node is about 1.44 times the one
    // before.
    return kMinThickness * std::pow(kMaxThickness / kMinThickness, double(i) / (kThicknessNodes - 1));
}

double CloudScatteringTable::SunCosineAt(int i)
{
    // The sine of the elevation is the cosine from the vertical. The nodes lie about 4.6 degrees
    // apart, from about 2 degrees to 90.
    const double lowest = std::asin(kMinSunCosine);
    return std::sin(lowest + (0.5 * kPi - lowest) * double(i) / (kSunNodes - 1));
}

double CloudScatteringTable::ViewCosineAt(int j)
{
    // Steps of 7.5 degrees; node 12 is the horizontal.
    return std::cos(kPi * double(j) / (kViewNodes - 1));
}

double CloudScatteringTable::SpikeShare()
{
    return (1.0 - kBackShare) * kAsymmetry * kAsymmetry + kBackShare * kBackAsymmetry * kBackAsymmetry;
}

double CloudScatteringTable::SpikePhase(double scatteringCosine)
{
    // The Henyey-Greenstein phase per steradian, which integrates to 1 over the sphere; the two
    // shares add up to 1, so the blend does too.
    auto hg = [](double mu, double g) {
        const double d = 1.0 + g * g - 2.0 * g * mu;
        return (1.0 - g * g) / (4.0 * kPi * d * std::sqrt(d));
    };
    return (1.0 - kBackShare) * hg(scatteringCosine, kAsymmetry * kAsymmetry) + kBackShare * hg(scatteringCosine, kBackAsymmetry);
}

double CloudScatteringTable::SpikeLight(double depth, double sunCosine)
{
    // Zero at the top and positive below it, as the first exponent is the weaker: at depth 1 under
    // an overhead sun, 0.774 - 0.368 = 0.406. The sun's cosine must be above zero.
    return std::exp(-(1.0 - kAlbedo * SpikeShare()) * depth / sunCosine) - std::exp(-depth / sunCosine);
}

CloudScatteringTable::Source CloudScatteringTable::Sample(double depth, double thickness, double sunCosine, double mu,
                                                          double cosAzimuth) const
{
    // A slab thinner than the table's thinnest takes that node's light in proportion: thickness
    // 1/32 gives half.
    const double scale = std::min(thickness / kMinThickness, 1.0);
    const double T = std::clamp(thickness, kMinThickness, kMaxThickness);
    // Keeps the relative depth when the thickness is clamped: depth 32 of 128 is read at 16 of 64.
    // The tiny floor avoids dividing by a zero thickness.
    const double t = std::clamp(depth * T / std::max(thickness, 1e-30), 0.0, T);
    const double lowest = std::asin(kMinSunCosine);
    const double coordinates[4] = {
        DepthCoordinate(t, T), std::log(T / kMinThickness) / std::log(kMaxThickness / kMinThickness),
        (std::asin(std::clamp(sunCosine, kMinSunCosine, 1.0)) - lowest) / (0.5 * kPi - lowest),
        std::acos(std::clamp(mu, -1.0, 1.0)) / kPi};
    const int counts[4] = {kDepthNodes, kThicknessNodes, kSunNodes, kViewNodes};
    int lower[4];
    double fraction[4];
    for (int a = 0; a < 4; ++a)
        Locate(coordinates[a], counts[a], lower[a], fraction[a]);
    double sum[kChannels] = {};
    for (int corner = 0; corner < 16; ++corner)
    {
        double w = 1.0;
        int n[4];
        for (int a = 0; a < 4; ++a)
        {
            // Bit a of the corner picks the upper node on axis a: corner 5 takes the upper depth
            // and sun nodes and the lower thickness and view nodes. The 16 weights add up to 1.
            const bool up = (corner >> a) & 1;
            n[a] = lower[a] + (up ? 1 : 0);
            w *= up ? fraction[a] : 1.0 - fraction[a];
        }
        const float* texel = At(n[0], n[1], n[2], n[3]);
        for (int c = 0; c < kChannels; ++c)
            sum[c] += w * texel[c];
    }
    // cos(2 phi) follows from cos(phi) as 2 c^2 - 1, so the angle itself is not needed.
    const double c1 = std::clamp(cosAzimuth, -1.0, 1.0), c2 = 2.0 * c1 * c1 - 1.0;
    Source s;
    // Left unclamped, since a negative value here corrects the spike's light that the march adds.
    s.sun = scale * (sum[0] + 2.0 * sum[1] * c1 + 2.0 * sum[2] * c2);
    s.sky = scale * std::max(sum[3], 0.0);
    return s;
}

std::vector<uint16_t> CloudScatteringTable::HalfTexels() const
{
    std::vector<uint16_t> h(texels.size());
    std::transform(texels.begin(), texels.end(), h.begin(), ToHalf);
    return h;
}

std::vector<uint8_t> EncodeCloudScatteringTable(const CloudScatteringTable& table)
{
    using T = CloudScatteringTable;
    // The texels are built first because their checksum goes into the file ahead of them.
    std::vector<uint8_t> data;
    for (uint16_t h : table.HalfTexels())
        Put<uint16_t>(data, h);
    std::vector<uint8_t> out(kMagic, kMagic + sizeof(kMagic));
    for (uint32_t v : {kVersion, uint32_t(T::kDepthNodes), uint32_t(T::kThicknessNodes), uint32_t(T::kSunNodes),
                       uint32_t(T::kViewNodes), uint32_t(T::kChannels), kHalfData})
        Put(out, v);
    for (double v : {T::kMinThickness, T::kMaxThickness, T::kDepthScale, T::kMinSunCosine, T::kAsymmetry,
                     T::kBackAsymmetry, T::kBackShare, T::kAlbedo})
        Put(out, float(v));
    Put(out, Fnv1a(data.data(), data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bool DecodeCloudScatteringTable(const uint8_t* bytes, size_t size, CloudScatteringTable& table, std::string* error)
{
    using T = CloudScatteringTable;
    if (!bytes || size < kHeaderBytes || std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0)
        return Fail(error, "not a cloud scattering table (no header)");
    const uint8_t* p = bytes + sizeof(kMagic);
    Header h;
    h.version = Get<uint32_t>(p);
    h.depthNodes = Get<uint32_t>(p);
    h.thicknessNodes = Get<uint32_t>(p);
    h.sunNodes = Get<uint32_t>(p);
    h.viewNodes = Get<uint32_t>(p);
    h.channels = Get<uint32_t>(p);
    h.dataKind = Get<uint32_t>(p);
    // Same order as the reals in EncodeCloudScatteringTable; the comparison below also walks them
    // by index.
    float* reals[] = {&h.minThickness, &h.maxThickness, &h.depthScale, &h.minSunCosine,
                      &h.asymmetry,    &h.backAsymmetry, &h.backShare, &h.albedo};
    for (float* r : reals)
        *r = Get<float>(p);
    h.checksum = Get<uint64_t>(p);
    if (h.version != kVersion)
        return Fail(error, "cloud scattering table of version " + std::to_string(h.version) + ", not " +
                               std::to_string(kVersion));
    if (h.depthNodes != T::kDepthNodes || h.thicknessNodes != T::kThicknessNodes || h.sunNodes != T::kSunNodes ||
        h.viewNodes != T::kViewNodes || h.channels != T::kChannels || h.dataKind != kHalfData)
        return Fail(error, "cloud scattering table with other axes than this program's");
    const double expected[] = {T::kMinThickness, T::kMaxThickness, T::kDepthScale, T::kMinSunCosine,
                               T::kAsymmetry,    T::kBackAsymmetry, T::kBackShare, T::kAlbedo};
    // An exact comparison works because both sides round the same double to float.
    for (size_t i = 0; i < std::size(expected); ++i)
        if (*reals[i] != float(expected[i]))
            return Fail(error, "cloud scattering table made for other axes or droplets than this program's");
    const size_t dataBytes = T::TexelCount() * T::kChannels * 2;
    if (size != kHeaderBytes + dataBytes)
        return Fail(error, "cloud scattering table of " + std::to_string(size) + " bytes, not " +
                               std::to_string(kHeaderBytes + dataBytes) + " (truncated or overlong)");
    if (Fnv1a(p, dataBytes) != h.checksum)
        return Fail(error, "cloud scattering table damaged (checksum)");
    std::vector<float> texels(T::TexelCount() * T::kChannels);
    for (float& f : texels)
    {
        f = FromHalf(Get<uint16_t>(p));
        // A matching checksum does not exclude this: ToHalf turns a value too large for a half
        // into infinity.
        if (!std::isfinite(f))
            return Fail(error, "cloud scattering table holds a value that is not finite");
    }
    // Reached after every check has passed, so a refused file leaves the caller's table as it was.
    table.texels = std::move(texels);
    return true;
}

bool LoadCloudScatteringTable(const std::string& path, CloudScatteringTable& table, std::string* error)
{
    std::vector<uint8_t> bytes;
    // The exact size of a valid file: 76 + 240000 x 4 x 2 = 1920076 bytes.
    const uint64_t limit = kHeaderBytes + CloudScatteringTable::TexelCount() * CloudScatteringTable::kChannels * 2;
    std::string why;
    if (!base::FileLoader::GetFileLoader()->Load(path, bytes, limit, &why))
        return Fail(error, "cloud scattering table " + path + " cannot be read: " + why);
    if (!DecodeCloudScatteringTable(bytes.data(), bytes.size(), table, &why))
        return Fail(error, path + ": " + why);
    return true;
}
} // namespace orvel::clouds
