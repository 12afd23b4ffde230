#pragma once
// The atmosphere of the sky: its physical description, the record the sky shaders read, and the
// double-precision integrator that answers the CPU's light queries and serves the tests as reference.
//
// The model is a spherical planet with a shell of air:
// - ground radius 6360 km, top of the atmosphere 6460 km;
// - Rayleigh scattering (no absorption) with a scale height of 8 km;
// - Mie scattering and extinction (aerosols) with a scale height of 1.2 km and a Cornette-Shanks phase
//   function, their density scaled by (1 + 9 * haze);
// - ozone absorption in a tent from 10 to 40 km, peaking at 25 km;
// - a Lambertian ground;
// - the sun as a white source of irradiance 1 at the top of the atmosphere (the keyframer scales every
//   radiance by its multiplier afterwards).
//
// Light transport follows the scalable sky technique of precomputed tables:
// - single scattering is integrated along each view ray, the sun's light at each point attenuated by
//   the transmittance to the top of the atmosphere and, with the earth's shadow on, cut to zero where
//   the planet stands between the point and the sun;
// - multiple scattering of all orders is folded into one isotropic source per unit scattering
//   coefficient, psi_ms = L2 / (1 - f_ms): L2 is the second-order radiance that reaches a point from
//   the whole sphere of directions with an isotropic phase function (ground bounce included), f_ms the
//   fraction of light that the surrounding air scatters back to it (0 <= f_ms < 1);
// - in-scatter along a segment of length dt with constant medium is integrated exactly:
//   S * (1 - exp(-sigma_t dt)) / sigma_t, so few samples conserve energy.
//
// Units here: lengths in km, scattering and extinction coefficients per km, radiance and irradiance
// relative to a sun irradiance of 1 at the top of the atmosphere. Directions are unit vectors with z up
// at the observer; a position is given by its radius r from the planet's centre (km) and directions by
// cosines against the local zenith.
#include <cstdint>
#include <vector>

namespace orvel::sky
{
// Three channels (red, green, blue) in double precision.
struct Rgb
{
    double r = 0.0, g = 0.0, b = 0.0;

    constexpr Rgb() = default;
    constexpr Rgb(double r_, double g_, double b_) : r(r_), g(g_), b(b_) {}
    constexpr explicit Rgb(double v) : r(v), g(v), b(v) {}
    constexpr Rgb operator+(const Rgb& o) const { return {r + o.r, g + o.g, b + o.b}; }
    constexpr Rgb operator-(const Rgb& o) const { return {r - o.r, g - o.g, b - o.b}; }
    constexpr Rgb operator*(const Rgb& o) const { return {r * o.r, g * o.g, b * o.b}; }
    constexpr Rgb operator/(const Rgb& o) const { return {r / o.r, g / o.g, b / o.b}; }
    constexpr Rgb operator*(double s) const { return {r * s, g * s, b * s}; }
    constexpr Rgb operator/(double s) const { return {r / s, g / s, b / s}; }
    Rgb& operator+=(const Rgb& o) { return *this = *this + o; }
    Rgb& operator*=(const Rgb& o) { return *this = *this * o; }
    Rgb& operator*=(double s) { return *this = *this * s; }
    double operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
    constexpr double Mean() const { return (r + g + b) / 3.0; }
};
Rgb Exp(const Rgb& v);

// The physical description of the atmosphere, in the units its sources give.
struct AtmosphereParameters
{
    double groundRadiusKm = 6360.0;
    double topRadiusKm = 6460.0;
    // Rayleigh scattering at sea level, per metre; no absorption.
    double rayleighScattering[3] = {5.802e-6, 13.558e-6, 33.1e-6};
    double rayleighScaleHeightKm = 8.0;
    // Mie scattering and extinction at sea level for a haze of 0, per metre (grey).
    double mieScattering = 3.996e-6;
    double mieExtinction = 4.440e-6;
    double mieScaleHeightKm = 1.2;
    // Asymmetry g of the Cornette-Shanks phase function.
    double miePhaseG = 0.8;
    // Haze, 0 to 1 (clamped): Mie density times (1 + 9 * haze).
    double haze = 0.0;
    // Ozone absorption at the tent's peak, per metre, and the tent: 0 below the bottom and above the top,
    // rising linearly to 1 at the peak.
    double ozoneAbsorption[3] = {0.650e-6, 1.881e-6, 0.085e-6};
    double ozoneBottomKm = 10.0;
    double ozonePeakKm = 25.0;
    double ozoneTopKm = 40.0;
    // Lambertian reflectance of the ground.
    double groundAlbedo = 0.3;
    // The planet's shadow in the in-scatter integrals: with it off, a point whose sun is below its
    // horizon is lit as if the sun stood on the horizon.
    bool earthShadow = true;
    // Multiple scattering on (psi_ms added to every in-scatter) or off (single scattering only).
    bool multipleScattering = true;

    // A sum over the bit patterns of every value: equal parameters give equal checksums.
    uint32_t Checksum() const;
    bool operator==(const AtmosphereParameters& o) const;
    bool operator!=(const AtmosphereParameters& o) const { return !(*this == o); }
};

// The sun and the moon as the sky draws them.
constexpr double kSunAngularRadiusDegrees = 0.2725;
constexpr double kMoonAngularRadiusDegrees = 0.2590;
// Bond albedo of the moon's surface (Lambertian).
constexpr double kMoonAlbedo = 0.12;
// The moon's radius over its distance.
constexpr double kMoonRadiusOverDistance = 1737.4 / 384400.0;
// Linear limb darkening of the sun's disc: I(mu) = I(centre) * (1 - u (1 - mu)).
constexpr double kSunLimbDarkening = 0.6;

// Irradiance of the moon at the top of the atmosphere relative to the sun's, for the angle at the moon
// between the sun and the observer (0 full moon, pi new moon): a Lambertian sphere of the moon's albedo.
double MoonIrradianceFactor(double phaseAngleRadians);

// Sizes and parameterisations of the precomputed tables, shared by the CPU tables and the shaders
// (shaders/sky/atmosphere.glsl). Coordinates are "unit range": the first and last texel centres sit
// exactly at the ends of each range, so that zenith, straight up and the ground are held exactly.
struct AtmosphereTableSizes
{
    static constexpr int kTransmittanceWidth = 256; // mu: straight up (0) to the horizon (width - 1)
    static constexpr int kTransmittanceHeight = 64; // r: ground (0) to top (height - 1)
    static constexpr int kMultipleScatteringSize = 32; // mu_s (x, -1 to 1) by altitude (y, ground to top)
    static constexpr int kSkyViewWidth = 192;  // azimuth from the sun, 0 to pi, sqrt-spaced
    static constexpr int kSkyViewHeight = 108; // elevation: nadir (0), horizon (middle), zenith (height - 1)
    static constexpr int kLightTableWidth = 64; // altitude 0 to the keyframer's maximum altitude
    static constexpr int kLightTableHeight = 3; // rows: 0 sun, 1 moon, 2 ambient irradiance
};

// The result of the multiple-scattering integral at one point.
struct MultipleScattering
{
    Rgb secondOrder;  // L2: second-order radiance with the isotropic phase function
    Rgb transfer;     // f_ms, each channel in [0, 1)
    Rgb Psi() const;  // L2 / (1 - f_ms)
};

// What a path through the atmosphere gathers. Radiances are for a sun irradiance of 1.
struct PathIntegral
{
    Rgb transmittance{1.0};     // along the path
    Rgb inscatter;              // the radiance the path adds: single scattering with its phase functions,
                                // plus multiple scattering when on, plus the ground when the path ends on it
    Rgb rayleighNoPhase;        // single Rayleigh scattering without its phase function (per steradian)
    Rgb mieNoPhase;             // single Mie scattering without its phase function
    Rgb isotropic;              // single scattering of both with the isotropic phase 1 / (4 pi)
    Rgb multiple;               // the multiple-scattering part alone
    double length = 0.0;        // km travelled
    bool hitGround = false;
};

// The atmosphere and its integrals, in double precision.
class Atmosphere
{
public:
    explicit Atmosphere(const AtmosphereParameters& parameters = AtmosphereParameters());
    const AtmosphereParameters& GetParameters() const { return parameters; }

    double GroundRadius() const { return rg; }
    double TopRadius() const { return rt; }

    // Media at an altitude h (km above the ground; clamped to 0 below it), per km.
    Rgb RayleighScattering(double hKm) const;
    double MieScattering(double hKm) const;
    Rgb Extinction(double hKm) const;
    Rgb Scattering(double hKm) const;
    double OzoneDensity(double hKm) const;

    // Phase functions for the cosine of the scattering angle (1: forward).
    static double RayleighPhase(double nu);
    static double CornetteShanksPhase(double nu, double g);

    // Ray geometry from radius r along the direction whose cosine against the local zenith is mu.
    double DistanceToTop(double r, double mu) const;
    // The distance to the ground, or a negative value when the ray misses it.
    double DistanceToGround(double r, double mu) const;
    bool RayHitsGround(double r, double mu) const;
    // The cosine of the horizon direction from radius r (below 0 above the ground).
    double HorizonMu(double r) const;

    // Optical depth (per channel) along a straight path of `length` km from radius r, direction mu;
    // `steps` sample the path (more near the start, where it is densest).
    Rgb OpticalDepth(double r, double mu, double length, int steps = 512) const;
    // Transmittance from radius r to the top of the atmosphere along mu, ignoring the ground.
    Rgb TransmittanceToTop(double r, double mu, int steps = 512) const;
    // The sun's light at radius r for a sun whose cosine against the local zenith is muS: the
    // transmittance to the top, times 0 when the earth's shadow is on and the planet hides the sun. With
    // the shadow off, a sun below the horizon is taken at the horizon.
    Rgb SunTransmittance(double r, double muS, int steps = 512) const;
    // The same from the tabulated transmittance (bilinear, as the shaders read it); BuildTables first.
    Rgb SunTransmittanceFromTable(double r, double muS) const;

    // Multiple scattering at radius r for the sun at muS: `directions` evenly spread over the sphere,
    // `steps` samples along each (the sun's transmittance from the table when built, else integrated).
    MultipleScattering ComputeMultipleScattering(double r, double muS, int directions = 256, int steps = 64) const;
    // psi_ms from the tabulated multiple scattering (bilinear); 0 when multiple scattering is off.
    Rgb Psi(double r, double muS) const;

    // Builds the transmittance and multiple-scattering tables at the shaders' sizes: the transmittance
    // with `transmittanceSteps` samples per path (the shaders take 64), the multiple-scattering integral
    // with `msDirections` directions and `msSteps` samples (the shaders take 64 and 20).
    void BuildTables(int msDirections = 64, int msSteps = 20, int transmittanceSteps = 64);
    bool HasTables() const { return !transmittanceTable.empty(); }

    // Integrates along the ray from the point at altitude `altitudeKm` (above the local zenith (0, 0, 1))
    // in `viewDir` for `maxLengthKm` (to the top or the ground when shorter), with the sun in `sunDir`.
    // Directions are unit 3-vectors in the observer's frame (z up). Multiple scattering comes from the
    // tables (BuildTables) and is 0 without them. `steps` samples, spaced quadratically from the start.
    // The ground's reflection of the sun is added when the ray ends on it and `withGround` is set. With
    // `throughGround` the ray does not end on the ground but runs on through the ground's air (the aerial
    // perspective towards a point in front of the ground).
    PathIntegral IntegratePath(double altitudeKm, const double viewDir[3], const double sunDir[3],
                               double maxLengthKm, int steps = 256, bool withGround = true,
                               bool throughGround = false) const;

    // The same path gathered once, outwards, and recorded at each of `distancesKm` (ascending; km from the
    // observer), `stepsPerSegment` samples between successive distances; without the ground's reflection.
    // Each record holds the path from the observer to its distance, so losses never grow back.
    std::vector<PathIntegral> IntegrateAlongPath(double altitudeKm, const double viewDir[3], const double sunDir[3],
                                                 const std::vector<double>& distancesKm, int stepsPerSegment,
                                                 bool throughGround) const;

    // The sky's irradiance on a horizontal surface facing up at `altitudeKm` (sun excluded), from
    // `zenithSteps` x (4 * zenithSteps) directions of the upper hemisphere.
    Rgb SkyIrradiance(double altitudeKm, const double sunDir[3], int zenithSteps = 8, int pathSteps = 24) const;

private:
    // The media at an altitude from one evaluation of each density.
    struct Medium
    {
        Rgb rayleigh;
        double mie;
        Rgb extinction;
    };
    Medium MediumAt(double hKm) const;
    // A ray from the observer: where it is inside the atmosphere (from `start` to `boundary`, the top or the
    // ground when it meets it and does not pass through) and its phase functions for the sun.
    struct PathSetup
    {
        double r0 = 0.0, start = 0.0, boundary = 0.0;
        bool inside = false, ground = false;
        double phaseR = 0.0, phaseM = 0.0;
    };
    PathSetup SetUpPath(double altitudeKm, const double v[3], const double s[3], bool throughGround) const;
    // Adds the segment of length dt around distance t to a path's integrals (its transmittance so far in
    // out.transmittance).
    void AddSample(PathIntegral& out, const PathSetup& p, const double v[3], const double s[3], double t,
                   double dt) const;
    double TransmittanceU(double r, double mu) const;
    double TransmittanceV(double r) const;
    Rgb SampleTable(const std::vector<float>& table, int width, int height, double u, double v) const;

    AtmosphereParameters parameters;
    double rg, rt;
    Rgb rayleigh; // per km at sea level
    double mieS, mieE;
    Rgb ozone;    // per km at the peak
    std::vector<float> transmittanceTable; // rgba per texel
    std::vector<float> msTable;            // rgba per texel: psi_ms, 1
};

// The record of the atmosphere as the sky shaders read it (shaders/sky/atmosphere.glsl, block
// "AtmosphereConstants"): lengths in km, coefficients per km. 128 bytes.
struct AtmosphereConstants
{
    static constexpr int bindingIndex = 20;
    float rayleighScattering[4];  // rgb; w: scale height km
    float mieScattering[4];       // rgb with haze applied; w: scale height km
    float mieExtinction[4];       // rgb with haze applied; w: phase asymmetry g
    float ozoneAbsorption[4];     // rgb at the peak; w: peak altitude km
    float ozoneTent[4];           // x bottom km, y top km, z 0, w 0
    float groundAlbedo[4];        // rgb; w 0
    float groundRadiusKm;
    float topRadiusKm;
    float earthShadow;            // 1 on, 0 off
    float multipleScattering;     // 1 on, 0 off
    float pad[4];
};
static_assert(sizeof(AtmosphereConstants) == 128, "AtmosphereConstants is eight 16-byte rows");

// Fills the shaders' record from the parameters.
AtmosphereConstants MakeAtmosphereConstants(const AtmosphereParameters& p);
} // namespace orvel::sky
