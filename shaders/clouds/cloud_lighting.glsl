// How cloud is lit: the light a sample scatters towards the camera, from the optical depths its keyframe
// texel records (common/keyframe_texture.glsl), counting every order of scattering once.
//
//   single scattering    the sunlight that reaches the sample unscattered, exp(-light depth), times the
//                        droplets' phase function at the scattering angle;
//   multiple scattering  light scattered two or more times, from the diffusion solution of a slab: deep in
//                        cloud the diffuse light falls linearly with depth towards the base, where it leaks
//                        out, so the diffuse transmittance of a column of scaled depth X (depth times
//                        1 - g, g the phase function's mean cosine) is (z0 + q mu0) / (X + 2 z0), mu0 the
//                        sine of the sun's elevation and z0 the extrapolation length. The mean radiance at a
//                        scaled depth x below the top is then 3/(4 pi) mu0 T (X + z0 - x), plus a part that
//                        follows the diffuse light's net flow downwards (g times the cosine of the way the
//                        light goes towards the camera with the downward direction). The diffuse light builds
//                        up over the first optical depths along the sun, 1 - exp(-k light depth), so that
//                        thin cloud keeps the square law of its second order;
//   ambient              the sky's light from the upper half, its mean radiance E / (2 pi) for an irradiance E,
//                        darkened by the cloud above by the same diffusion, (y + 2 z0) / (X + 2 z0) with y the
//                        scaled depth below.
// z0, q, k and the directional share were fitted once to a Monte Carlo solution of all orders of scattering
// in a uniform slab lit from 60 degrees (the render pass's slab test holds it to that reference); z0 = 0.6 is
// close to the 0.71 of transport theory.
#ifndef ORVEL_CLOUD_LIGHTING_GLSL
#define ORVEL_CLOUD_LIGHTING_GLSL

#include "common/keyframe_texture.glsl"

const float CLOUD_LIGHTING_PI = 3.14159265358979;
const float CLOUD_DIFFUSION_Z0 = KEYFRAME_EXTRAPOLATION_LENGTH;
const float CLOUD_DIFFUSION_Q = 1.8;
const float CLOUD_DIFFUSION_BUILDUP = 0.8;
const float CLOUD_DIFFUSION_FLOW = 0.6;

// What the multiple scattering needs of a ray, the same for all its samples.
struct CloudLightModel
{
    float transport; // 1 - the phase function's mean cosine
    float flow;      // the directional part: mean cosine x the downward cosine of the light's way to the camera
    float mu0;       // the sine of the light's elevation (at least a few degrees)
};

// meanCosine: of the phase function; lightDirection: towards the light; viewDirection: from the camera.
CloudLightModel MakeCloudLightModel(float meanCosine, vec3 lightDirection, vec3 viewDirection)
{
    CloudLightModel m;
    m.transport = clamp(1.0 - meanCosine, 0.02, 2.0);
    m.flow = CLOUD_DIFFUSION_FLOW * meanCosine * viewDirection.z;
    m.mu0 = clamp(lightDirection.z, 0.05, 1.0);
    return m;
}

// Radiance of the light scattered more than once at a texel, per unit irradiance of the light, as the
// source of a scattering event (the caller multiplies by the albedo and the scattering depth).
float CloudMultipleScattering(KeyframeTexel t, CloudLightModel m)
{
    float x = m.transport * t.skyDepth;
    float X = x + m.transport * t.baseDepth;
    float z0 = CLOUD_DIFFUSION_Z0;
    float transmittance = min((z0 + CLOUD_DIFFUSION_Q * m.mu0) / (X + 2.0 * z0), 1.0);
    float buildup = 1.0 - exp(-CLOUD_DIFFUSION_BUILDUP * t.lightDepth);
    return 3.0 / (4.0 * CLOUD_LIGHTING_PI) * m.mu0 * transmittance * buildup * max(X + z0 - x + m.flow, 0.0);
}

// Radiance of the sky's light at a texel per unit of the sky's irradiance on a level surface.
float CloudAmbient(KeyframeTexel t, CloudLightModel m)
{
    return DiffuseTransmittance(m.transport * t.skyDepth, m.transport * t.baseDepth) / (2.0 * CLOUD_LIGHTING_PI);
}

#endif
