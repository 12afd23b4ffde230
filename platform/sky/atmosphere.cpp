/*
 * Integrates sunlight through a spherical shell of air, per colour channel. The constructor turns
 * the parameters into coefficients per km, from which the density methods give the medium at a
 * height. BuildTables fills the transmittance table first, because the multiple-scattering table
 * is computed from it; without tables, the sun's transmittance is integrated on the spot and the
 * multiple-scattering term is zero. IntegratePath and IntegrateAlongPath share SetUpPath, which
 * finds where a ray is in the air, and AddSample, which adds segments from near to far so that
 * each is dimmed by the air before it. The integrals are const and only read the tables.
 */
#include "platform/sky/atmosphere.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel::sky
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

// Folds the two halves of the bit pattern into 32 bits, so that a change in either the high or the
// low bits of the value reaches the checksum.
uint32_t Bits(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof(u));
    return uint32_t(u) + uint32_t(u >> 32);
}

double Clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

double SafeSqrt(double x)
{
    return std::sqrt(std::max(0.0, x));
}

// (1 - exp(-s dt)) / s, the integral of exp(-s t) over [0, dt], from the segment's transmittance
// segmentT = exp(-s dt); dt itself where s dt is tiny.
double SegmentFactor(double s, double dt, double segmentT)
{
    const double x = s * dt;
    // Subtracting a transmittance close to 1 from 1 loses digits, so small x goes another way: a
    // two-term series below 1e-7, expm1 below 1e-3. The series also covers s = 0, where the other
    // forms would divide by zero.
    if (x < 1e-7)
        return dt * (1.0 - 0.5 * x);
    return x < 1e-3 ? -std::expm1(-x) / s : (1.0 - segmentT) / s;
}

Rgb SegmentFactor(const Rgb& s, double dt, const Rgb& segmentT)
{
    return {SegmentFactor(s.r, dt, segmentT.r), SegmentFactor(s.g, dt, segmentT.g), SegmentFactor(s.b, dt, segmentT.b)};
}

// Direction i of n spread evenly over the sphere (a Fibonacci lattice; the shaders use the same).
void SphereDirection(int i, int n, double out[3])
{
    const double golden = kPi * (3.0 - std::sqrt(5.0));
    // Equal steps in z cut the sphere into bands of equal area, so a plain average over the
    // directions is an average over the sphere. For n = 4, z is 0.75, 0.25, -0.25 and -0.75.
    const double z = 1.0 - (2.0 * i + 1.0) / double(n);
    const double s = SafeSqrt(1.0 - z * z);
    const double phi = golden * i;
    out[0] = s * std::cos(phi);
    out[1] = s * std::sin(phi);
    out[2] = z;
}
} // namespace

Rgb Exp(const Rgb& v)
{
    return {std::exp(v.r), std::exp(v.g), std::exp(v.b)};
}

uint32_t AtmosphereParameters::Checksum() const
{
    // The sum wraps at 32 bits, and different parameters can share a checksum; operator== is the
    // exact comparison. A field takes part only when it is named in both.
    uint32_t c = Bits(groundRadiusKm) + Bits(topRadiusKm) + Bits(rayleighScaleHeightKm) + Bits(mieScattering) +
                 Bits(mieExtinction) + Bits(mieScaleHeightKm) + Bits(miePhaseG) + Bits(haze) + Bits(ozoneBottomKm) +
                 Bits(ozonePeakKm) + Bits(ozoneTopKm) + Bits(groundAlbedo);
    // The weights 3 to 5 and 7 to 9 make the position of a coefficient count: exchanging two
    // different channels normally changes the sum.
    for (int i = 0; i < 3; ++i)
        c += Bits(rayleighScattering[i]) * uint32_t(i + 3) + Bits(ozoneAbsorption[i]) * uint32_t(i + 7);
    c += (earthShadow ? 0x1000u : 0u) + (multipleScattering ? 0x2000u : 0u);
    return c;
}

bool AtmosphereParameters::operator==(const AtmosphereParameters& o) const
{
    for (int i = 0; i < 3; ++i)
        if (rayleighScattering[i] != o.rayleighScattering[i] || ozoneAbsorption[i] != o.ozoneAbsorption[i])
            return false;
    return groundRadiusKm == o.groundRadiusKm && topRadiusKm == o.topRadiusKm &&
           rayleighScaleHeightKm == o.rayleighScaleHeightKm && mieScattering == o.mieScattering &&
           mieExtinction == o.mieExtinction && mieScaleHeightKm == o.mieScaleHeightKm && miePhaseG == o.miePhaseG &&
           haze == o.haze && ozoneBottomKm == o.ozoneBottomKm && ozonePeakKm == o.ozonePeakKm &&
           ozoneTopKm == o.ozoneTopKm && groundAlbedo == o.groundAlbedo && earthShadow == o.earthShadow &&
           multipleScattering == o.multipleScattering;
}

double MoonIrradianceFactor(double alpha)
{
    // An angle that is not finite is taken as a new moon, which gives practically no light.
    alpha = std::clamp(std::isfinite(alpha) ? alpha : kPi, 0.0, kPi);
    // The phase term is 1 at full moon, 1 / pi (about 0.318) at a right angle and 0 at new moon.
    // The full moon's factor comes to about 1.63e-6.
    const double lambert = (std::sin(alpha) + (kPi - alpha) * std::cos(alpha)) / kPi;
    return kMoonAlbedo * kMoonRadiusOverDistance * kMoonRadiusOverDistance * (2.0 / 3.0) * lambert;
}

// Sums the geometric series L2 * (1 + f + f^2 + ...), one term for each further order of
// scattering. A transfer of 0.5 doubles the second order; the sum needs a transfer below 1.
Rgb MultipleScattering::Psi() const
{
    return {secondOrder.r / (1.0 - transfer.r), secondOrder.g / (1.0 - transfer.g),
            secondOrder.b / (1.0 - transfer.b)};
}

Atmosphere::Atmosphere(const AtmosphereParameters& p) : parameters(p)
{
    // The clamped haze is written back, so GetParameters returns the value in use. A NaN has to be
    // replaced first because clamping cannot bring it into range.
    parameters.haze = Clamp01(std::isfinite(p.haze) ? p.haze : 0.0);
    rg = parameters.groundRadiusKm;
    rt = parameters.topRadiusKm;
    rayleigh = Rgb(parameters.rayleighScattering[0], parameters.rayleighScattering[1],
                   parameters.rayleighScattering[2]) *
               1000.0;
    // The factor 1000 turns coefficients per metre into coefficients per km. A haze of 1
    // multiplies both Mie coefficients by 10, which leaves their ratio unchanged.
    const double hazeFactor = 1.0 + 9.0 * parameters.haze;
    mieS = parameters.mieScattering * 1000.0 * hazeFactor;
    mieE = parameters.mieExtinction * 1000.0 * hazeFactor;
    ozone = Rgb(parameters.ozoneAbsorption[0], parameters.ozoneAbsorption[1], parameters.ozoneAbsorption[2]) * 1000.0;
}

Rgb Atmosphere::RayleighScattering(double h) const
{
    return rayleigh * std::exp(-std::max(h, 0.0) / parameters.rayleighScaleHeightKm);
}

double Atmosphere::MieScattering(double h) const
{
    return mieS * std::exp(-std::max(h, 0.0) / parameters.mieScaleHeightKm);
}

double Atmosphere::OzoneDensity(double h) const
{
    const AtmosphereParameters& p = parameters;
    // Returning at the ends first also keeps a tent with a side of zero width from dividing by
    // zero. With the default tent, 17.5 km and 32.5 km both give 0.5.
    if (h <= p.ozoneBottomKm || h >= p.ozoneTopKm)
        return 0.0;
    if (h <= p.ozonePeakKm)
        return (h - p.ozoneBottomKm) / (p.ozonePeakKm - p.ozoneBottomKm);
    return (p.ozoneTopKm - h) / (p.ozoneTopKm - p.ozonePeakKm);
}

Rgb Atmosphere::Extinction(double h) const
{
    const double hc = std::max(h, 0.0);
    const double mie = mieE * std::exp(-hc / parameters.mieScaleHeightKm);
    // Rayleigh scattering absorbs nothing, so its scattering coefficient is its whole extinction;
    // ozone adds absorption alone.
    return RayleighScattering(hc) + Rgb(mie) + ozone * OzoneDensity(hc);
}

Rgb Atmosphere::Scattering(double h) const
{
    return RayleighScattering(h) + Rgb(MieScattering(h));
}

// Gives the same values as RayleighScattering, MieScattering and Extinction, with each exponential
// evaluated once. The path integrals read this one, so a change to the density profiles has to be
// made in both places.
Atmosphere::Medium Atmosphere::MediumAt(double h) const
{
    const double hc = std::max(h, 0.0);
    Medium m;
    m.rayleigh = rayleigh * std::exp(-hc / parameters.rayleighScaleHeightKm);
    const double mieDensity = std::exp(-hc / parameters.mieScaleHeightKm);
    m.mie = mieS * mieDensity;
    m.extinction = m.rayleigh + Rgb(mieE * mieDensity) + ozone * OzoneDensity(hc);
    return m;
}

double Atmosphere::RayleighPhase(double nu)
{
    // The constant makes the integral over all directions 1. Forward and backward get twice the
    // value at a right angle.
    return 3.0 / (16.0 * kPi) * (1.0 + nu * nu);
}

double Atmosphere::CornetteShanksPhase(double nu, double g)
{
    const double g2 = g * g;
    // The floor keeps the denominator above 0 when g and nu both approach 1. With g = 0 the whole
    // expression reduces to the Rayleigh phase; with g = 0.8 it is about 4.07 straight ahead.
    const double denom = std::pow(std::max(1.0 + g2 - 2.0 * g * nu, 1e-12), 1.5);
    return 3.0 / (8.0 * kPi) * (1.0 - g2) * (1.0 + nu * nu) / ((2.0 + g2) * denom);
}

// Discriminants written as products of differences, so that they keep their precision near the ground.
double Atmosphere::DistanceToTop(double r, double mu) const
{
    const double disc = r * r * mu * mu + (rt - r) * (rt + r);
    // This is the farther root of the ray's crossing with the top sphere. From the ground with the
    // default radii it is 100 km straight up and about 1132 km along the horizontal.
    return std::max(0.0, -r * mu + SafeSqrt(disc));
}

double Atmosphere::DistanceToGround(double r, double mu) const
{
    if (!RayHitsGround(r, mu))
        return -1.0;
    // The nearer root as (r^2 - rg^2) / (the farther root): exactly 0 on the ground.
    const double c = (r - rg) * (r + rg);
    // Both terms are positive for a ray that goes down, so nothing cancels. From 1 km up, looking
    // straight down, c is 12721 and far is 12721, which gives 1 km.
    const double far = -r * mu + SafeSqrt(r * r * mu * mu - c);
    return far > 0.0 ? std::max(0.0, c / far) : 0.0;
}

bool Atmosphere::RayHitsGround(double r, double mu) const
{
    // A level or rising ray cannot meet the ground from on or above it, hence the sign test. A ray
    // that just touches the sphere counts as a hit.
    return mu < 0.0 && r * r * mu * mu - (r - rg) * (r + rg) >= 0.0;
}

double Atmosphere::HorizonMu(double r) const
{
    if (r <= rg)
        return 0.0;
    // At 1 km above the default ground this is about -0.0177, a horizon about one degree below
    // level.
    return -SafeSqrt(1.0 - (rg / r) * (rg / r));
}

Rgb Atmosphere::OpticalDepth(double r, double mu, double length, int steps) const
{
    steps = std::max(steps, 1);
    Rgb depth;
    for (int i = 0; i < steps; ++i)
    {
        const double a = double(i) / steps, b = double(i + 1) / steps;
        // Squaring the fractions shortens the steps near the start: 100 km in 4 steps is cut at 0,
        // 6.25, 25, 56.25 and 100. The medium is taken at the middle of each piece.
        const double t0 = length * a * a, t1 = length * b * b;
        const double t = 0.5 * (t0 + t1);
        // The law of cosines gives the radius at distance t, so the curvature of the planet is
        // included.
        const double ri = std::sqrt(r * r + t * t + 2.0 * r * mu * t);
        depth += MediumAt(ri - rg).extinction * (t1 - t0);
    }
    return depth;
}

Rgb Atmosphere::TransmittanceToTop(double r, double mu, int steps) const
{
    return Exp(OpticalDepth(r, mu, DistanceToTop(r, mu), steps) * -1.0);
}

Rgb Atmosphere::SunTransmittance(double r, double muS, int steps) const
{
    const double h = HorizonMu(r);
    // The sun is treated as a point: with the shadow on, its light drops to zero in one step at
    // the horizon. The test comes before the integral because TransmittanceToTop would run
    // straight through the planet.
    if (muS < h)
    {
        if (parameters.earthShadow)
            return Rgb(0.0);
        muS = h;
    }
    return TransmittanceToTop(r, muS, steps);
}

// Transmittance table coordinates (unit range): u from the distance to the top between its least
// (straight up) and its greatest above the horizon; v from the distance to the horizon.
double Atmosphere::TransmittanceU(double r, double mu) const
{
    // H is the distance from the ground to the top along the horizontal, and rho the distance from
    // r to its horizon. A ray past the horizon is longest at rho + H, so that length maps to 1.
    // BuildTables inverts this mapping, and the two must change together.
    const double H = std::sqrt(rt * rt - rg * rg);
    const double rho = SafeSqrt(r * r - rg * rg);
    const double d = DistanceToTop(r, mu);
    const double dMin = rt - r, dMax = rho + H;
    return dMax > dMin ? Clamp01((d - dMin) / (dMax - dMin)) : 0.0;
}

double Atmosphere::TransmittanceV(double r) const
{
    const double H = std::sqrt(rt * rt - rg * rg);
    return Clamp01(SafeSqrt(r * r - rg * rg) / H);
}

Rgb Atmosphere::SampleTable(const std::vector<float>& table, int width, int height, double u, double v) const
{
    const double x = Clamp01(u) * (width - 1), y = Clamp01(v) * (height - 1);
    // Stopping at the last texel but one keeps the right and lower neighbours inside the table. At
    // u = 1 and width 256, x0 is 254 and fx is 1, which reads texel 255 exactly. Both sizes must
    // be at least 2.
    const int x0 = std::min(int(x), width - 2), y0 = std::min(int(y), height - 2);
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int xi, int yi) {
        const float* t = &table[4 * (size_t(yi) * width + xi)];
        return Rgb(t[0], t[1], t[2]);
    };
    return (at(x0, y0) * (1.0 - fx) + at(x0 + 1, y0) * fx) * (1.0 - fy) +
           (at(x0, y0 + 1) * (1.0 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

Rgb Atmosphere::SunTransmittanceFromTable(double r, double muS) const
{
    if (transmittanceTable.empty())
        return SunTransmittance(r, muS, 64);
    const double h = HorizonMu(r);
    // The table holds directions down to the horizon and no farther. A lower sun would be clamped
    // to the last column and come out lit, so the shadow is decided before the lookup.
    if (muS < h)
    {
        if (parameters.earthShadow)
            return Rgb(0.0);
        muS = h;
    }
    return SampleTable(transmittanceTable, AtmosphereTableSizes::kTransmittanceWidth,
                       AtmosphereTableSizes::kTransmittanceHeight, TransmittanceU(r, muS), TransmittanceV(r));
}

MultipleScattering Atmosphere::ComputeMultipleScattering(double r, double muS, int directions, int steps) const
{
    directions = std::max(directions, 1);
    steps = std::max(steps, 1);
    // The air is symmetric about the vertical, so the sun can be placed in the xz plane without
    // loss; its height alone matters.
    const double sun[3] = {SafeSqrt(1.0 - muS * muS), 0.0, muS};
    const double isotropic = 1.0 / (4.0 * kPi);
    MultipleScattering result;
    for (int k = 0; k < directions; ++k)
    {
        double w[3];
        SphereDirection(k, directions, w);
        const double mu = w[2];
        const bool ground = RayHitsGround(r, mu);
        const double tMax = ground ? DistanceToGround(r, mu) : DistanceToTop(r, mu);
        Rgb T(1.0), L, Lf;
        for (int i = 0; i < steps; ++i)
        {
            const double a = double(i) / steps, b = double(i + 1) / steps;
            const double t0 = tMax * a * a, t1 = tMax * b * b, t = 0.5 * (t0 + t1), dt = t1 - t0;
            // Positions are measured from the planet's centre, with the starting point at (0, 0,
            // r). The sun's cosine is taken again at each sample because the local zenith turns
            // along the ray.
            const double x[3] = {w[0] * t, w[1] * t, r + w[2] * t};
            const double rx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            const double muSx = (x[0] * sun[0] + x[1] * sun[1] + x[2] * sun[2]) / rx;
            const Medium m = MediumAt(rx - rg);
            const Rgb sigmaS = m.rayleigh + Rgb(m.mie);
            const Rgb segmentT = Exp(m.extinction * -dt);
            const Rgb F = SegmentFactor(m.extinction, dt, segmentT);
            L += T * SunTransmittanceFromTable(rx, muSx) * sigmaS * isotropic * F;
            // Lf gathers what the air would scatter back if unit radiance arrived everywhere, so
            // it has neither the sun nor a phase function. Both sums use T before it is multiplied
            // by this segment, whose own loss is already in F.
            Lf += T * sigmaS * F;
            T *= segmentT;
        }
        if (ground)
        {
            const double x[3] = {w[0] * tMax, w[1] * tMax, r + w[2] * tMax};
            const double rx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            const double muSx = (x[0] * sun[0] + x[1] * sun[1] + x[2] * sun[2]) / rx;
            // The ground reflects irradiance times albedo / pi equally in all directions, dimmed
            // by the air on the whole ray. A sun below the local horizon contributes nothing.
            L += T * SunTransmittanceFromTable(rx, muSx) * (std::max(muSx, 0.0) * parameters.groundAlbedo / kPi);
        }
        result.secondOrder += L;
        result.transfer += Lf;
    }
    // The mean over directions equals the integral over the sphere times 1 / (4 pi), so it already
    // contains the isotropic phase of the last scattering.
    result.secondOrder *= 1.0 / directions;
    result.transfer *= 1.0 / directions;
    return result;
}

Rgb Atmosphere::Psi(double r, double muS) const
{
    if (!parameters.multipleScattering || msTable.empty())
        return Rgb(0.0);
    const int n = AtmosphereTableSizes::kMultipleScatteringSize;
    // The coordinates match the grid in BuildTables: the sun's cosine from -1 to 1, and altitude
    // linear from ground to top. A level sun at 0 falls halfway between columns 15 and 16.
    return SampleTable(msTable, n, n, 0.5 + 0.5 * muS, (r - rg) / (rt - rg));
}

void Atmosphere::BuildTables(int msDirections, int msSteps, int transmittanceSteps)
{
    const int tw = AtmosphereTableSizes::kTransmittanceWidth, th = AtmosphereTableSizes::kTransmittanceHeight;
    const double H = std::sqrt(rt * rt - rg * rg);
    transmittanceTable.assign(size_t(4) * tw * th, 1.0f);
    for (int y = 0; y < th; ++y)
    {
        // Even steps in rho put most rows near the ground, where the air is dense. With the
        // default radii, row 1 has rho of about 18 km, which is only about 25 m of altitude.
        const double rho = H * y / (th - 1);
        const double r = std::sqrt(rho * rho + rg * rg);
        for (int x = 0; x < tw; ++x)
        {
            const double dMin = rt - r, dMax = rho + H;
            const double d = dMin + (dMax - dMin) * x / (tw - 1);
            // Solves the top-sphere equation for mu at a given distance d, the inverse of
            // TransmittanceU. At the top, looking straight up, d is 0 and the quotient is
            // undefined, so mu is set to 1. The clamp removes rounding beyond the unit range.
            const double mu = d == 0.0 ? 1.0 : std::clamp((H * H - rho * rho - d * d) / (2.0 * r * d), -1.0, 1.0);
            const Rgb T = TransmittanceToTop(r, mu, transmittanceSteps);
            float* t = &transmittanceTable[4 * (size_t(y) * tw + x)];
            t[0] = float(T.r), t[1] = float(T.g), t[2] = float(T.b), t[3] = 1.0f;
        }
    }
    const int n = AtmosphereTableSizes::kMultipleScatteringSize;
    msTable.assign(size_t(4) * n * n, 0.0f);
    for (int y = 0; y < n; ++y)
    {
        const double r = rg + (rt - rg) * y / (n - 1);
        for (int x = 0; x < n; ++x)
        {
            const double muS = -1.0 + 2.0 * x / (n - 1);
            // The inset of 1e-6 km keeps the first and last rows off the exact boundaries, where
            // rays that leave the air have length 0. The sun's light comes from the transmittance
            // table just filled.
            const Rgb psi = ComputeMultipleScattering(std::clamp(r, rg + 1e-6, rt - 1e-6), muS, msDirections, msSteps).Psi();
            float* t = &msTable[4 * (size_t(y) * n + x)];
            t[0] = float(psi.r), t[1] = float(psi.g), t[2] = float(psi.b), t[3] = 1.0f;
        }
    }
}

Atmosphere::PathSetup Atmosphere::SetUpPath(double altitudeKm, const double v[3], const double s[3],
                                            bool throughGround) const
{
    PathSetup p;
    p.r0 = rg + std::max(altitudeKm, 0.0);
    const double mu = v[2];
    if (p.r0 > rt)
    {
        // Above the atmosphere: start where the ray enters it, if it does.
        const double disc = p.r0 * p.r0 * mu * mu + (rt - p.r0) * (rt + p.r0);
        // A ray that points away or passes beside the shell leaves `inside` false, and the callers
        // then return empty integrals with a transmittance of 1.
        if (mu >= 0.0 || disc < 0.0)
            return p;
        // The nearer crossing is the entry point. From 200 km up, straight down with the default
        // radii, it is 6560 - 6460 = 100 km away.
        p.start = -p.r0 * mu - std::sqrt(disc);
    }
    p.inside = true;
    // With throughGround the boundary is the top on the far side. Points below the ground then get
    // sea-level density, since MediumAt clamps the altitude to 0.
    p.ground = RayHitsGround(p.r0, mu) && !throughGround;
    p.boundary = p.ground ? DistanceToGround(p.r0, mu) : DistanceToTop(p.r0, mu);
    // The sun's rays are parallel, so the scattering angle and both phase values hold for the
    // entire path. Looking at the sun gives nu = 1, forward scattering.
    const double nu = v[0] * s[0] + v[1] * s[1] + v[2] * s[2];
    p.phaseR = RayleighPhase(nu);
    p.phaseM = CornetteShanksPhase(nu, parameters.miePhaseG);
    return p;
}

void Atmosphere::AddSample(PathIntegral& out, const PathSetup& p, const double v[3], const double s[3], double t,
                           double dt) const
{
    const double x[3] = {v[0] * t, v[1] * t, p.r0 + v[2] * t};
    const double rx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double muS = (x[0] * s[0] + x[1] * s[1] + x[2] * s[2]) / rx;
    const Medium m = MediumAt(rx - rg);
    const Rgb segmentT = Exp(m.extinction * -dt);
    const Rgb sun = HasTables() ? SunTransmittanceFromTable(rx, muS) : SunTransmittance(rx, muS, 128);
    // Joins the loss from the path's start to this segment with the exact integral inside it. It
    // must be formed before out.transmittance is updated, and segments must arrive in order of
    // distance.
    const Rgb F = out.transmittance * SegmentFactor(m.extinction, dt, segmentT);
    const Rgb sR = sun * m.rayleigh, sM = sun * m.mie;
    // Psi is already isotropic radiance per unit of scattering, so no phase function is applied to
    // it.
    const Rgb ms = Psi(rx, muS) * (m.rayleigh + Rgb(m.mie));
    out.rayleighNoPhase += sR * F;
    out.mieNoPhase += sM * F;
    out.isotropic += (sR + sM) * (1.0 / (4.0 * kPi)) * F;
    out.multiple += ms * F;
    out.inscatter += (sR * p.phaseR + sM * p.phaseM + ms) * F;
    out.transmittance *= segmentT;
}

PathIntegral Atmosphere::IntegratePath(double altitudeKm, const double v[3], const double s[3], double maxLength,
                                       int steps, bool withGround, bool throughGround) const
{
    PathIntegral out;
    steps = std::max(steps, 1);
    const PathSetup p = SetUpPath(altitudeKm, v, s, throughGround);
    if (!p.inside)
        return out;
    // maxLength counts from the observer, including empty space before the entry, whereas the
    // recorded length covers the air alone. For an entry at 100 km and a limit of 150 km, length
    // is 50.
    const double tEnd = std::min(p.boundary, std::max(maxLength, 0.0));
    const double length = std::max(tEnd - p.start, 0.0);
    for (int i = 0; i < steps && length > 0.0; ++i)
    {
        const double a = double(i) / steps, b = double(i + 1) / steps;
        const double t0 = p.start + length * a * a, t1 = p.start + length * b * b;
        AddSample(out, p, v, s, 0.5 * (t0 + t1), t1 - t0);
    }
    out.length = length;
    // A path cut short by maxLength does not count as reaching the ground and gets no reflection
    // from it.
    out.hitGround = p.ground && tEnd >= p.boundary;
    if (out.hitGround && withGround)
    {
        const double x[3] = {v[0] * tEnd, v[1] * tEnd, p.r0 + v[2] * tEnd};
        const double rx = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        const double muS = (x[0] * s[0] + x[1] * s[1] + x[2] * s[2]) / rx;
        const Rgb sun = HasTables() ? SunTransmittanceFromTable(rx, muS) : SunTransmittance(rx, muS, 128);
        // Added after the loop because the reflected light crosses the whole path, so it needs the
        // final transmittance.
        out.inscatter += out.transmittance * sun * (std::max(muS, 0.0) * parameters.groundAlbedo / kPi);
    }
    return out;
}

std::vector<PathIntegral> Atmosphere::IntegrateAlongPath(double altitudeKm, const double v[3], const double s[3],
                                                         const std::vector<double>& distancesKm, int stepsPerSegment,
                                                         bool throughGround) const
{
    std::vector<PathIntegral> out(distancesKm.size());
    stepsPerSegment = std::max(stepsPerSegment, 1);
    const PathSetup p = SetUpPath(altitudeKm, v, s, throughGround);
    if (!p.inside)
        return out;
    // One accumulator runs through all distances, so each record continues from the last instead
    // of integrating again from the observer.
    PathIntegral acc;
    double previous = p.start;
    for (size_t k = 0; k < distancesKm.size(); ++k)
    {
        // A distance that is not finite, or is smaller than the one before, is raised to the
        // previous one and repeats its record: 1, 3, 2 gives the third entry the values at 3.
        // Distances past the boundary stop there.
        const double d = std::clamp(std::isfinite(distancesKm[k]) ? distancesKm[k] : 0.0, previous, p.boundary);
        const double dt = (d - previous) / stepsPerSegment;
        for (int i = 0; i < stepsPerSegment && dt > 0.0; ++i)
            AddSample(acc, p, v, s, previous + (i + 0.5) * dt, dt);
        previous = std::max(previous, d);
        acc.length = previous - p.start;
        acc.hitGround = p.ground && previous >= p.boundary;
        out[k] = acc;
    }
    return out;
}

Rgb Atmosphere::SkyIrradiance(double altitudeKm, const double sunDir[3], int zenithSteps, int pathSteps) const
{
    zenithSteps = std::max(zenithSteps, 1);
    const int azimuthSteps = 4 * zenithSteps;
    Rgb E;
    const double dMu = 1.0 / zenithSteps, dPhi = 2.0 * kPi / azimuthSteps;
    for (int i = 0; i < zenithSteps; ++i)
    {
        // Equal steps in mu and phi cover equal solid angles, and the factor mu below is the
        // cosine for a level surface. A uniform radiance of 1 would sum to pi. The default 8
        // zenith steps trace 8 x 32 = 256 rays.
        const double mu = (i + 0.5) * dMu;
        const double s = SafeSqrt(1.0 - mu * mu);
        for (int j = 0; j < azimuthSteps; ++j)
        {
            const double phi = (j + 0.5) * dPhi;
            const double v[3] = {s * std::cos(phi), s * std::sin(phi), mu};
            // The huge length leaves the top of the atmosphere as the limit. The sun's disc is
            // left out because inscatter holds scattered light, not the direct beam.
            const PathIntegral p = IntegratePath(altitudeKm, v, sunDir, 1e9, pathSteps, true);
            E += p.inscatter * (mu * dMu * dPhi);
        }
    }
    return E;
}

AtmosphereConstants MakeAtmosphereConstants(const AtmosphereParameters& p)
{
    // The parameters go through an Atmosphere so that the record gets the clamped haze.
    const Atmosphere a(p);
    const AtmosphereParameters& q = a.GetParameters();
    // Must stay equal to the factor in the Atmosphere constructor, or the shaders and the CPU
    // integrals would use different aerosol densities.
    const double hazeFactor = 1.0 + 9.0 * q.haze;
    // The braces set every member to zero, which fills the padding and the unused components that
    // are not assigned below.
    AtmosphereConstants c{};
    for (int i = 0; i < 3; ++i)
    {
        c.rayleighScattering[i] = float(q.rayleighScattering[i] * 1000.0);
        c.mieScattering[i] = float(q.mieScattering * 1000.0 * hazeFactor);
        c.mieExtinction[i] = float(q.mieExtinction * 1000.0 * hazeFactor);
        c.ozoneAbsorption[i] = float(q.ozoneAbsorption[i] * 1000.0);
        c.groundAlbedo[i] = float(q.groundAlbedo);
    }
    // The fourth components carry scalars that belong to other terms than their array's name
    // suggests in two cases: the phase asymmetry travels with the Mie extinction, and the peak
    // altitude with the ozone absorption.
    c.rayleighScattering[3] = float(q.rayleighScaleHeightKm);
    c.mieScattering[3] = float(q.mieScaleHeightKm);
    c.mieExtinction[3] = float(q.miePhaseG);
    c.ozoneAbsorption[3] = float(q.ozonePeakKm);
    c.ozoneTent[0] = float(q.ozoneBottomKm);
    c.ozoneTent[1] = float(q.ozoneTopKm);
    c.groundRadiusKm = float(q.groundRadiusKm);
    c.topRadiusKm = float(q.topRadiusKm);
    c.earthShadow = q.earthShadow ? 1.0f : 0.0f;
    c.multipleScattering = q.multipleScattering ? 1.0f : 0.0f;
    return c;
}
} // namespace orvel::sky
