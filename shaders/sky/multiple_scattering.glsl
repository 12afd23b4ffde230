// The multiple-scattering integral at one point (Hillaire's psi_ms): the second-order radiance L2 with
// the isotropic phase function from DIRECTIONS directions spread over the sphere (STEPS samples each, the
// ground's reflection included) and the transfer f_ms, the fraction of light the surrounding air sends
// back. Shared by the table's compute shader and the tests' probe.
#ifndef ORVEL_SKY_MULTIPLE_SCATTERING_GLSL
#define ORVEL_SKY_MULTIPLE_SCATTERING_GLSL
#include "sky/atmosphere.glsl"

#ifndef DIRECTIONS
#define DIRECTIONS 64
#endif
#ifndef STEPS
#define STEPS 20
#endif

// L2 and f_ms at radius r for a sun at muS (also read by the tests' probe shader).
void ComputeMultipleScattering(float r, float muS, out vec3 secondOrder, out vec3 transfer)
{
    vec3 s = vec3(sqrt(max(0.0, 1.0 - muS * muS)), 0.0, muS);
    const float isotropic = 1.0 / (4.0 * SKY_PI);
    secondOrder = vec3(0.0);
    transfer = vec3(0.0);
    for (int k = 0; k < DIRECTIONS; ++k)
    {
        vec3 w = SphereDirection(k, DIRECTIONS);
        bool ground = RayHitsGround(r, w.z);
        float tMax = ground ? DistanceToGround(r, w.z) : DistanceToTop(r, w.z);
        vec3 T = vec3(1.0), L = vec3(0.0), Lf = vec3(0.0);
        for (int i = 0; i < STEPS; ++i)
        {
            float a = float(i) / float(STEPS), b = float(i + 1) / float(STEPS);
            float t0 = tMax * a * a, t1 = tMax * b * b, t = 0.5 * (t0 + t1), dt = t1 - t0;
            vec3 x = vec3(w.xy * t, r + w.z * t);
            float rx = length(x);
            Medium m = MediumAt(rx - groundRadiusKm);
            vec3 sigmaS = m.rayleigh + m.mie;
            vec3 segmentT = exp(-m.extinction * dt);
            vec3 F = T * SegmentFactor(m.extinction, dt, segmentT);
            L += SunTransmittance(rx, dot(x, s) / rx) * sigmaS * isotropic * F;
            Lf += sigmaS * F;
            T *= segmentT;
        }
        if (ground)
        {
            vec3 x = vec3(w.xy * tMax, r + w.z * tMax);
            float rx = length(x);
            float muSx = dot(x, s) / rx;
            L += T * SunTransmittance(rx, muSx) * max(muSx, 0.0) * groundAlbedo.rgb / SKY_PI;
        }
        secondOrder += L;
        transfer += Lf;
    }
    secondOrder /= float(DIRECTIONS);
    transfer /= float(DIRECTIONS);
}

#endif
