// The scattering volume of a view: one invocation per direction (azimuth about the vertical from the
// light's, elevation) marches out from the camera, through the ground where the path meets it, and writes
// every distance slice: the in-scatter of the sun and the moon (single scattering with the phase functions,
// multiple scattering, a height fog) and the transmittance; with GODRAYS also the same with the clouds'
// shadow on the light, and the shadow accumulation. Layout in common/sky_textures.glsl. The moon's in-scatter
// only with MOONLIT (the passes "plain_moonlit" and "godrays_moonlit", taken when the moon lights the sky).
// The light under the clouds comes from cloudDiffuseTexture with CLOUD_DIFFUSE (the "godrays_diffuse" passes,
// taken when the renderer has one), else from the shadow texture's sky share: a choice of passes, since a
// rasteriser that runs both sides of a branch would read both textures at every step.
#include "sky/atmosphere.glsl"

#ifndef MOONLIT
#define MOONLIT 0
#endif
#ifndef CLOUD_DIFFUSE
#define CLOUD_DIFFUSE 0
#endif

layout(std140, binding = 22) uniform AtmosphericsConstants
{
    vec4 lightX;          // light space's axes in world space: x horizontal towards the light, z up
    vec4 lightY;
    vec4 lightZ;
    vec4 lightDirection;  // the light (world), whose clouds' shadow the light shafts follow
    vec4 cameraKm;        // xyz the camera (world, km); w its altitude km
    vec4 sunDirection;    // world; w 1 when the moon's in-scatter is added
    vec4 moonDirection;   // world; w the moon's irradiance factor
    vec4 sunIrradiance;   // rgb the sun's irradiance above the atmosphere; w the maximum distance km
    vec4 fog;             // x height km, y scale height km, z extinction per km at and below the height
    vec4 fogColour;       // rgb the light on the fog
    mat4 cloudShadowMatrix; // world metres to the cloud volume's (u, v, w): cloudShadowMatrix * p
    vec4 cloudLayer;      // x base km, y top km, z 1 when the clouds' shadow is applied, w 1 with cloudDiffuseTexture
    ivec4 volumeSize;     // x azimuths, y angles, z distances, w samples per slice
};

layout(local_size_x = 8, local_size_y = 8) in;
#include "common/spread_groups.glsl"
layout(rgba32f) uniform writeonly image3D inscatterOutput;
#if GODRAYS
layout(rgba32f) uniform writeonly image3D godraysOutput;
layout(rgba32f) uniform writeonly image3D shadowOutput;
uniform sampler2D cloudShadowTexture;

// The light's visibility through the cloud layer at world position p (metres).
float CloudVisibility(vec3 p)
{
    if (cloudLayer.z < 0.5 || p.z >= cloudLayer.y * 1000.0 || lightDirection.z < 0.01)
        return 1.0;
    float mid = 500.0 * (cloudLayer.x + cloudLayer.y);
    vec3 q = p + lightDirection.xyz * (max(mid - p.z, 0.0) / lightDirection.z);
    vec3 uvw = (cloudShadowMatrix * vec4(q, 1.0)).xyz;
    if (any(lessThan(uvw.xy, vec2(0.0))) || any(greaterThan(uvw.xy, vec2(1.0))))
        return 1.0;
    return clamp(textureLod(cloudShadowTexture, uvw.xy, 0.0).r, 0.0, 1.0);
}

// Per texel of the shadow texture, the diffuse light the clouds let down to the ground there (x the share
// of the sky's irradiance, y of the sun's on a level surface), drawn from the cloud model by the terrain or,
// without one, by the weather renderer (clouds/cloud_diffuse_under.glsl).
uniform sampler2D cloudDiffuseTexture;

// The light under the clouds at world position p (metres): x the share of the clear sky's light that gets
// through the cloud above, y the sun's irradiance on a level surface that the cloud lets down as diffuse
// light, as a share of it. (1, 0) above the layer and where no cloud is. The one place where the cloud
// model's transmitted light enters the air's.
vec2 CloudTransmittedLight(vec3 p)
{
    if (cloudLayer.z < 0.5 || p.z >= cloudLayer.y * 1000.0)
        return vec2(1.0, 0.0);
    vec2 uv = (cloudShadowMatrix * vec4(p.xy, 0.0, 1.0)).xy;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
        return vec2(1.0, 0.0);
#if CLOUD_DIFFUSE
    vec2 through = textureLod(cloudDiffuseTexture, uv, 0.0).xy;
#else
    vec2 through = vec2(textureLod(cloudShadowTexture, uv, 0.0).g, 0.0);
#endif
    through = clamp(through, 0.0, 1.0);
    // Inside the layer the light goes over to the clear sky's towards its top.
    float inside = clamp((p.z - cloudLayer.x * 1000.0) / max(1000.0 * (cloudLayer.y - cloudLayer.x), 1.0), 0.0, 1.0);
    return mix(through, vec2(1.0, 0.0), inside);
}
#endif

float FogExtinction(float h)
{
    if (fog.z <= 0.0)
        return 0.0;
    return h <= fog.x ? fog.z : fog.z * exp(-(h - fog.x) / max(fog.y, 1e-3));
}

void main()
{
    ivec2 column = ivec2(SpreadGlobalInvocationID().xy);
    if (column.x >= volumeSize.x || column.y >= volumeSize.y)
        return;
    float azimuth = -SKY_PI + 2.0 * SKY_PI * float(column.x) / float(volumeSize.x - 1);
    float v = float(column.y) / float(volumeSize.y - 1);
    float elevation = v >= 0.5 ? (2.0 * v - 1.0) * (2.0 * v - 1.0) * 0.5 * SKY_PI
                               : -(1.0 - 2.0 * v) * (1.0 - 2.0 * v) * 0.5 * SKY_PI;
    vec3 l = vec3(cos(elevation) * cos(azimuth), cos(elevation) * sin(azimuth), sin(elevation));
    vec3 dir = normalize(lightX.xyz * l.x + lightY.xyz * l.y + lightZ.xyz * l.z);
    vec3 sun = normalize(sunDirection.xyz), moon = normalize(moonDirection.xyz);
    float nuS = dot(dir, sun), nuM = dot(dir, moon);
    float g = mieExtinction.w;
    float phaseRS = SkyRayleighPhase(nuS), phaseMS = SkyCornetteShanksPhase(nuS, g);
    float phaseRM = SkyRayleighPhase(nuM), phaseMM = SkyCornetteShanksPhase(nuM, g);
    const float isotropic = 1.0 / (4.0 * SKY_PI);

    vec3 moonIrradiance = sunIrradiance.rgb * moonDirection.w;

    float r0 = groundRadiusKm + max(cameraKm.w, 0.0);
    float start, end;
    bool inside = AirSpan(r0, dir.z, start, end);
    vec3 T = vec3(1.0), L = vec3(0.0);
#if GODRAYS
    vec3 Lshadowed = vec3(0.0);
    float weight = 0.0, weightVisible = 0.0;
#endif
    float previous = 0.0;
    int samples = max(volumeSize.w, 1);
    for (int k = 0; k < volumeSize.z; ++k)
    {
        float f = float(k) / float(volumeSize.z - 1);
        float d = sunIrradiance.w * f * f;
        float a = clamp(previous, start, end), b = inside ? clamp(d, start, end) : a;
        float dt = (b - a) / float(samples);
        for (int i = 0; i < samples && dt > 0.0; ++i)
        {
            float t = a + (float(i) + 0.5) * dt;
            vec3 x = vec3(dir.xy * t, r0 + dir.z * t);
            float rx = length(x);
            float h = rx - groundRadiusKm;
            Medium m = MediumAt(h);
            float sigmaFog = FogExtinction(h);
            vec3 extinction = m.extinction + sigmaFog;
            vec3 segmentT = exp(-extinction * dt);
            vec3 F = T * SegmentFactor(extinction, dt, segmentT);
            vec3 scattering = m.rayleigh + m.mie + sigmaFog;
            float muS = dot(x, sun) / rx;
            vec3 direct = sunIrradiance.rgb * SunTransmittance(rx, muS) * (m.rayleigh * phaseRS + m.mie * phaseMS) +
                          fogColour.rgb * sigmaFog * isotropic;
            vec3 indirect = sunIrradiance.rgb * MultipleScatteringPsi(rx, muS) * scattering;
#if MOONLIT
            float muM = dot(x, moon) / rx;
            indirect += moonIrradiance * (SunTransmittance(rx, muM) * (m.rayleigh * phaseRM + m.mie * phaseMM) +
                                          MultipleScatteringPsi(rx, muM) * scattering);
#endif
            vec3 dDirect = direct * F, dIndirect = indirect * F;
            L += dDirect + dIndirect;
#if GODRAYS
            vec3 p = cameraKm.xyz * 1000.0 + dir * (t * 1000.0);
            float visible = CloudVisibility(p);
            // Under the clouds the air is lit by what they let through: the clear sky's light dimmed by the
            // cloud above, and the sunlight the cloud scatters down, a diffuse light from above
            // (radiance F / pi over the upper half) and its reflection by the ground below: F (1 + albedo) / 2 pi.
            vec2 through = CloudTransmittedLight(p);
            vec3 deck = sunIrradiance.rgb * SunTransmittance(rx, muS) * max(muS, 0.0) * through.y *
                        (1.0 + groundAlbedo.rgb) / (2.0 * SKY_PI) * scattering;
            Lshadowed += visible * dDirect + (through.x * indirect + deck) * F;
            float w = dot(dDirect, vec3(1.0));
            weight += w;
            weightVisible += visible * w;
#endif
            T *= segmentT;
        }
        previous = d;
        ivec3 texel = ivec3(column, k);
        float meanT = dot(T, vec3(1.0 / 3.0));
        imageStore(inscatterOutput, texel, vec4(L, meanT));
#if GODRAYS
        imageStore(godraysOutput, texel, vec4(Lshadowed, meanT));
        float here = CloudVisibility(cameraKm.xyz * 1000.0 + dir * (d * 1000.0));
        imageStore(shadowOutput, texel, vec4(here, weight > 0.0 ? weightVisible / weight : 1.0, 0.0, 1.0));
#endif
    }
}
