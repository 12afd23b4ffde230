// The atmosphere as the sky's shaders integrate it: its record, media, ray geometry, the transmittance
// and multiple-scattering tables and the in-scatter of a path. The C++ side (platform/sky/atmosphere.h)
// holds the same model in double precision; tests compare the two.
//
// Positions are in the observer's frame: the observer at (0, 0, r) km from the planet's centre, z up;
// directions are unit vectors. Lengths in km, coefficients per km; light for a sun of irradiance 1.
#ifndef ORVEL_SKY_ATMOSPHERE_GLSL
#define ORVEL_SKY_ATMOSPHERE_GLSL
#include "common/sky_textures.glsl"

layout(std140, binding = 20) uniform AtmosphereConstants
{
    vec4 rayleighScattering; // rgb per km; w scale height km
    vec4 mieScattering;      // rgb per km, haze applied; w scale height km
    vec4 mieExtinction;      // rgb per km, haze applied; w phase asymmetry g
    vec4 ozoneAbsorption;    // rgb per km at the peak; w peak altitude km
    vec4 ozoneTent;          // x bottom km, y top km
    vec4 groundAlbedo;       // rgb
    float groundRadiusKm;
    float topRadiusKm;
    float earthShadow;       // 1 on, 0 off
    float multipleScattering; // 1 on, 0 off
    vec4 atmospherePad;
};

// The precomputed tables (bound by every effect that integrates paths).
uniform sampler2D transmittanceTable;
uniform sampler2D multipleScatteringTable;

const int TRANSMITTANCE_WIDTH = 256;
const int TRANSMITTANCE_HEIGHT = 64;
const int MULTIPLE_SCATTERING_SIZE = 32;

struct Medium
{
    vec3 rayleigh;   // scattering
    float mie;       // scattering
    vec3 extinction;
};

Medium MediumAt(float h)
{
    h = max(h, 0.0);
    Medium m;
    m.rayleigh = rayleighScattering.rgb * exp(-h / rayleighScattering.w);
    float mieDensity = exp(-h / mieScattering.w);
    m.mie = mieScattering.r * mieDensity;
    float ozone = 0.0;
    if (h > ozoneTent.x && h < ozoneTent.y)
        ozone = h <= ozoneAbsorption.w ? (h - ozoneTent.x) / (ozoneAbsorption.w - ozoneTent.x)
                                       : (ozoneTent.y - h) / (ozoneTent.y - ozoneAbsorption.w);
    m.extinction = m.rayleigh + mieExtinction.rgb * mieDensity + ozoneAbsorption.rgb * ozone;
    return m;
}

// Discriminants written as products of differences, so that they keep their precision near the ground.
float DistanceToTop(float r, float mu)
{
    float disc = r * r * mu * mu + (topRadiusKm - r) * (topRadiusKm + r);
    return max(0.0, -r * mu + sqrt(max(disc, 0.0)));
}

bool RayHitsGround(float r, float mu)
{
    return mu < 0.0 && r * r * mu * mu - (r - groundRadiusKm) * (r + groundRadiusKm) >= 0.0;
}

// The nearer root as (r^2 - Rg^2) / (the farther root's numerator): exactly 0 on the ground.
float DistanceToGround(float r, float mu)
{
    float c = (r - groundRadiusKm) * (r + groundRadiusKm);
    float disc = r * r * mu * mu - c;
    float farRoot = -r * mu + sqrt(max(disc, 0.0));
    return farRoot > 0.0 ? max(0.0, c / farRoot) : 0.0;
}

float HorizonMu(float r)
{
    return r <= groundRadiusKm ? 0.0 : -sqrt(max(0.0, 1.0 - (groundRadiusKm / r) * (groundRadiusKm / r)));
}

// ---- Transmittance table: unit-range u over the distance to the top (straight up to the horizon),
// v over the distance to the horizon (the ground to the top).
vec2 TransmittanceCoord(float r, float mu)
{
    float H = sqrt(topRadiusKm * topRadiusKm - groundRadiusKm * groundRadiusKm);
    float rho = sqrt(max(r * r - groundRadiusKm * groundRadiusKm, 0.0));
    float d = DistanceToTop(r, mu);
    float dMin = topRadiusKm - r, dMax = rho + H;
    float x = dMax > dMin ? (d - dMin) / (dMax - dMin) : 0.0;
    return vec2(SkyUnitToTexCoord(x, float(TRANSMITTANCE_WIDTH)), SkyUnitToTexCoord(rho / H, float(TRANSMITTANCE_HEIGHT)));
}

// The (r, mu) of a texel of the table.
void TransmittanceTexelToRMu(ivec2 texel, out float r, out float mu)
{
    float H = sqrt(topRadiusKm * topRadiusKm - groundRadiusKm * groundRadiusKm);
    float rho = H * float(texel.y) / float(TRANSMITTANCE_HEIGHT - 1);
    r = sqrt(rho * rho + groundRadiusKm * groundRadiusKm);
    float dMin = topRadiusKm - r, dMax = rho + H;
    float d = dMin + (dMax - dMin) * float(texel.x) / float(TRANSMITTANCE_WIDTH - 1);
    mu = d == 0.0 ? 1.0 : clamp((H * H - rho * rho - d * d) / (2.0 * r * d), -1.0, 1.0);
}

// The sun's light at radius r for a sun at muS: the transmittance to the top, 0 where the planet hides
// the sun while the earth's shadow is on; with it off a sun below the horizon is taken at the horizon.
vec3 SunTransmittance(float r, float muS)
{
    float h = HorizonMu(r);
    if (muS < h)
    {
        if (earthShadow > 0.5)
            return vec3(0.0);
        muS = h;
    }
    return textureLod(transmittanceTable, TransmittanceCoord(r, muS), 0.0).rgb;
}

// ---- Multiple scattering table: unit-range u over muS from -1 to 1, v over the altitude.
vec3 MultipleScatteringPsi(float r, float muS)
{
    if (multipleScattering < 0.5)
        return vec3(0.0);
    vec2 uv = vec2(SkyUnitToTexCoord(0.5 + 0.5 * muS, float(MULTIPLE_SCATTERING_SIZE)),
                   SkyUnitToTexCoord((r - groundRadiusKm) / (topRadiusKm - groundRadiusKm), float(MULTIPLE_SCATTERING_SIZE)));
    return textureLod(multipleScatteringTable, uv, 0.0).rgb;
}

// The in-scatter weight of a segment of constant medium, (1 - exp(-s dt)) / s per channel, from the
// segment's transmittance segmentT = exp(-s dt) (dt itself where s dt is tiny).
vec3 SegmentFactor(vec3 s, float dt, vec3 segmentT)
{
    vec3 x = s * dt;
    return mix((1.0 - segmentT) / max(s, vec3(1e-20)), vec3(dt) * (1.0 - 0.5 * x), lessThan(x, vec3(1e-4)));
}

// Direction i of n spread evenly over the sphere (the C++ side uses the same lattice).
vec3 SphereDirection(int i, int n)
{
    float golden = SKY_PI * (3.0 - sqrt(5.0));
    float z = 1.0 - (2.0 * float(i) + 1.0) / float(n);
    float s = sqrt(max(0.0, 1.0 - z * z));
    float phi = golden * float(i);
    return vec3(s * cos(phi), s * sin(phi), z);
}

// The start and length of the part of a ray from radius r0 along mu inside the atmosphere, up to the
// ground when it meets it; false when the ray misses the atmosphere.
bool RaySpan(float r0, float mu, out float start, out float end, out bool ground)
{
    start = 0.0;
    if (r0 > topRadiusKm)
    {
        float disc = r0 * r0 * mu * mu + (topRadiusKm - r0) * (topRadiusKm + r0);
        if (mu >= 0.0 || disc < 0.0)
        {
            end = 0.0;
            ground = false;
            return false;
        }
        start = -r0 * mu - sqrt(disc);
    }
    ground = RayHitsGround(r0, mu);
    end = ground ? DistanceToGround(r0, mu) : DistanceToTop(r0, mu);
    return true;
}

// The part of a ray inside the atmosphere, passing through the ground (aerial perspective towards a point
// in front of the ground: below it the ground's air is taken); false when the ray misses the atmosphere.
bool AirSpan(float r0, float mu, out float start, out float end)
{
    bool ground;
    bool inside = RaySpan(r0, mu, start, end, ground);
    if (inside && ground)
        end = DistanceToTop(r0, mu);
    return inside;
}

// The light scattered towards the observer along a path and its transmittance.
struct Path
{
    vec3 inscatter;
    vec3 transmittance;
};

// Integrates from the observer at radius r0 along `v` (z up) for up to maxLength km, lit by a light of
// irradiance `irradiance` in direction `s`; `steps` samples spaced quadratically from the start. The
// light's reflection by the ground is added when the path ends on it and `withGround` is set.
Path IntegrateLight(float r0, vec3 v, vec3 s, vec3 irradiance, float maxLength, int steps, bool withGround)
{
    Path p;
    p.inscatter = vec3(0.0);
    p.transmittance = vec3(1.0);
    float start, end;
    bool ground;
    if (!RaySpan(r0, v.z, start, end, ground))
        return p;
    float tEnd = min(end, maxLength);
    float span = max(tEnd - start, 0.0);
    float nu = dot(v, s);
    float phaseR = SkyRayleighPhase(nu), phaseM = SkyCornetteShanksPhase(nu, mieExtinction.w);
    vec3 T = vec3(1.0);
    vec3 L = vec3(0.0);
    float invSteps = 1.0 / float(steps);
    for (int i = 0; i < steps; ++i)
    {
        float a = float(i) * invSteps, b = float(i + 1) * invSteps;
        float t0 = start + span * a * a, t1 = start + span * b * b;
        float t = 0.5 * (t0 + t1), dt = t1 - t0;
        vec3 x = vec3(v.xy * t, r0 + v.z * t);
        float rx = length(x);
        float muS = dot(x, s) / rx;
        Medium m = MediumAt(rx - groundRadiusKm);
        vec3 sun = SunTransmittance(rx, muS);
        vec3 source = sun * (m.rayleigh * phaseR + m.mie * phaseM) +
                      MultipleScatteringPsi(rx, muS) * (m.rayleigh + m.mie);
        vec3 segmentT = exp(-m.extinction * dt);
        L += T * source * SegmentFactor(m.extinction, dt, segmentT);
        T *= segmentT;
    }
    if (ground && withGround && tEnd >= end)
    {
        vec3 x = vec3(v.xy * tEnd, r0 + v.z * tEnd);
        float rx = length(x);
        float muS = dot(x, s) / rx;
        L += T * SunTransmittance(rx, muS) * max(muS, 0.0) * groundAlbedo.rgb / SKY_PI;
    }
    p.inscatter = L * irradiance;
    p.transmittance = T;
    return p;
}

#endif
