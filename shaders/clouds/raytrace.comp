// The techniques of the group "raytrace" of the effect "clouds": the volumetric clouds of a view, ray-marched
// through the interpolated cloud volume for the covered texels of the cube faces around the camera.
//
// Defines (the effect file sets them per technique):
//   CUBE      a cube-map view ("skybox", "skylight"): no depth, no near layer, no cloud depth output
//   SKYLIGHT  a small cube map for lighting: half the steps, no edge noise
//   STAT      the keyframer's statistical mode: half the steps, each texel's march jittered anew each frame
//   EDGE      the edge pass: every texel of the covered range whose depth changed (update texture x) except
//             the one the amortized main pass draws this frame, one thread per entry of the list that
//             clouds/edge_list.comp made of them; without EDGE a thread draws texel
//             range start + thread x amortization scale + amortization offset
//   RAIN      rain falls below the cloud base where the rain map says so
//   DEPTH     the depth texture (the view's reduced depth, as common/mixed_resolution_upsample.glsl says)
//             limits the rays; the near layer of low-resolution texture 0 is written when it has one
//   AIR_FADES the pass "fades" of each technique: the air in front of the cloud from the view's fade textures,
//             which the renderer takes where there is no scattering volume; the pass "main" takes the air
//             from the scattering volume (each has one reader only: the software rasteriser runs the reads
//             of both sides of a branch)
//
// Per ray: the part inside the cloud slab (nearer than the scene and the maximum cloud distance) is marched
// in stepCount steps (fewer through a short part) with a per-texel jitter of the start. The empty space
// in front of the first cloud is crossed on a coarse mip of the volume; the march stops where the transmittance falls below 1%, and what is
// left counts as opaque cloud lit like the last sample. Each sample scatters, by Beer-Lambert extinction with
// the keyframe's extinction (clouds/cloud_lighting.glsl):
//   sunlight: once scattered, the keyframe texel's direct-light transmittance with a dual-lobe
//             Henyey-Greenstein phase; scattered more than once, the diffusion model from the texel's optical
//             depths towards the light, above and below;
//   skylight: the sky's irradiance from the light table, darkened by the cloud above and below the sample;
//   droplets: the fogbow of cloud droplets moves brightness within the backscatter, the rainbow of raindrops
//             adds its colours; the colours of the corona and the fogbow are the composite's, per pixel.
// Aerial perspective applies at the opacity-weighted mean distance of the cloud: the scattering volume when
// there is one, else the view's fade textures.
//
// Output: outputTexture1 (low-resolution texture 0), rgb premultiplied cloud light and a the transmittance;
// element 0 to the farthest depth, element 1 (layers 6 to 11) to the nearest. outputTexture3 (low-resolution
// texture 2), the clouds' depth as fractions of the maximum fade distance: x where the cloud starts (1: no
// cloud), y the opacity-weighted mean distance, z where the transmittance fell below 1% or the march ended,
// w the opacity 1 - transmittance.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#ifndef CUBE
#define CUBE 0
#endif
#ifndef SKYLIGHT
#define SKYLIGHT 0
#endif
#ifndef STAT
#define STAT 0
#endif
#ifndef EDGE
#define EDGE 0
#endif
#ifndef RAIN
#define RAIN 0
#endif
#ifndef DEPTH
#define DEPTH 0
#endif
#ifndef AIR_FADES
#define AIR_FADES 0
#endif

#include "clouds/cloud_raymarch.glsl"
#include "clouds/rain_map.glsl"
#include "common/cube.glsl"
#include "common/depth.glsl"
#define FACE_GROUP_ENTRIES activeFaces
#define FACE_GROUP_COUNT 6
#include "common/face_groups.glsl"
#include "mixed_resolution/temporal.glsl"
#if EDGE
#include "clouds/edge_list.glsl"
#endif

layout(rgba16f) uniform writeonly image2DArray outputTexture1;
#if !CUBE
layout(rgba16f) uniform writeonly image2DArray outputTexture3;
#endif
uniform sampler2DArray depthTexture;
uniform sampler2DArray updateTexture;
uniform sampler3D noiseTexture3D;
uniform sampler2D lossTexture;
uniform sampler2D inscTexture;
uniform sampler2D skylTexture;
uniform sampler3D volumeInscatterTexture;
uniform sampler2D rainMapTexture;
uniform sampler2D rainbowScatterTexture;     // backscatter of droplets: 120 to 180 degrees, radii 4 um to 2 mm
uniform sampler2D rainbowDiffractionTexture; // the corona: 0 to 20 degrees, radii 1 to 100 um

const float MIN_TRANSMITTANCE = 0.01;

// Temporal accumulation: amortizationOffset.z is 0 without it, else 1 + the frame's place in the sub-texel
// sequence (low 16 bits) and log2 of the history's cells per texel (above them).
uint TemporalSequence()
{
    return (amortizationOffset.z & 0xFFFFu) - 1u;
}

float TemporalCells()
{
    return amortizationOffset.z != 0u ? float(1u << (amortizationOffset.z >> 16u)) : 1.0;
}

// A per-texel offset in [0, 1) (interleaved gradient noise), moved on each frame in statistical mode. With
// temporal accumulation it moves on each time the sequence comes back to the same sub-texel place, so that
// the history averages it away.
float Jitter(uvec2 texel)
{
    vec2 p = vec2(texel);
#if STAT
    p += 5.588238 * float(frameIndex % 64u);
#else
    if (amortizationOffset.z != 0u)
        p += 5.588238 * float((TemporalSequence() / 16u) % 64u);
#endif
    return fract(52.9829189 * fract(dot(p, vec2(0.06711056, 0.00583715))));
}

// Where in the texel its ray goes: the centre, or with temporal accumulation this frame's sub-texel place.
vec2 RaySubTexelOffset()
{
    return amortizationOffset.z != 0u ? TemporalSubTexelOffset(TemporalSequence()) : vec2(0.5);
}

// Along-the-ray distance in km of a raw depth of the view (infinite for the far plane).
float DepthToRayKm(float rawDepth, vec3 dir)
{
    float f = DepthToFadeDistance(rawDepth, viewDepthToDistance);
    if (f >= 0.5 * ORVEL_DEPTH_FAR_AWAY)
        return 3.0e38;
    return max(f, 0.0) * maxFadeDistanceKm / max(dot(dir, viewAxis), 1e-3);
}

// The cloud's light seen through the air to a distance: the scattering volume when there is one (the pass
// "main"), else the fade textures (the pass "fades"), else unchanged.
vec3 AerialPerspective(vec3 light, float transmittance, float distanceKm, vec3 dir)
{
    float fraction = clamp(distanceKm / max(maxFadeDistanceKm, 1e-3), 0.0, 1.0);
    float opacity = 1.0 - transmittance;
#if AIR_FADES
    if (CloudRaytraceHas(CLOUD_RAYTRACE_FADE_TEXTURES))
    {
        vec3 loss = SampleSkyFade(lossTexture, fraction, dir).rgb;
        vec3 insc = SkyFadeInscatter(SampleSkyFade(inscTexture, fraction, dir), dot(dir, sunDirection));
        vec3 skyl = SampleSkyFade(skylTexture, fraction, dir).rgb;
        return light * loss + opacity * (insc + skyl);
    }
#else
    if (CloudRaytraceHas(CLOUD_RAYTRACE_SCATTERING_VOLUME))
    {
        vec4 v = SampleSkyScatteringVolume(volumeInscatterTexture, scatteringMatrix, dir, fraction);
        return light * v.a + opacity * v.rgb;
    }
#endif
    return light;
}

// The density at a place in the box, worn away at the cloud's edges by the edge noise.
float EdgeDensity(float density, vec3 posKm, float lod)
{
#if SKYLIGHT
    return density;
#else
    if (!CloudRaytraceHas(CLOUD_RAYTRACE_NOISE) || density >= 1.0)
        return density;
    vec3 n = textureLod(noiseTexture3D, posKm * noiseFrequency + noiseOffset, lod).xyz;
    float wear = clamp(0.5 + 0.5 * (n.x + 0.5 * n.y), 0.0, 1.0);
    float amount = clamp(edgeNoiseAmplitude * 2.0, 0.0, 0.6);
    return clamp((density - amount * wear * (1.0 - density)) / (1.0 - amount * wear * 0.5), 0.0, 1.0);
#endif
}

struct MarchResult
{
    vec3 light;          // premultiplied, before aerial perspective
    float transmittance;
    float startKm;       // where cloud was first met (3e38: none)
    float weightedKm;    // sum of opacity x distance
    float endKm;
};

void Accumulate(inout MarchResult r, vec3 source, float opticalDepth, float tKm)
{
    float stepTransmittance = exp(-opticalDepth);
    float opacity = r.transmittance * (1.0 - stepTransmittance);
    r.light += opacity * source;
    r.weightedKm += opacity * tKm;
    r.transmittance *= stepTransmittance;
    if (r.startKm > 1.0e37 && opticalDepth > 0.0)
        r.startKm = tKm;
}

// What CloudSource needs of a ray, the same for all its samples: the phase of the single scattering, the
// multiple-scattering model (clouds/cloud_lighting.glsl) and the light's scales.
struct RayLighting
{
    vec3 firstPhase;  // the dual-lobe phase of the single scattering with the fogbow's brightness
    CloudLightModel model;
    CloudTableRay table; // the reads of the table of multiply-scattered light, when the march has it
    float directScale;   // the keyframe's direct light
    float indirectScale; // the keyframe's indirect light, relative to its default
    float ambientScale;  // the keyframe's ambient light
    vec3 rainbow;        // the phase of rain's backscatter towards the camera: the rainbow, 0 elsewhere
    CloudSideRay side;   // what the light lost through a cloud's sides needs of the ray
};

// The keyframe's default indirect light, as the constant record carries it (0.6 x 1 / (4 pi)): the
// multiple scattering is the physical one at that value.
const float DEFAULT_INDIRECT_RESPONSE = 0.6 * 0.079577;

RayLighting MakeRayLighting(vec3 dir)
{
    float mu = dot(dir, sunDirection);
    float g = clamp(lightAsymmetry, -0.95, 0.95);
    RayLighting l;
    float phase = CloudPhase(mu, g);
    l.firstPhase = vec3(phase);
    l.model = MakeCloudLightModel(CLOUD_ALBEDO, CloudPhaseMeanCosine(g), CloudPhaseSecondMoment(g), sunDirection, dir,
                                  CloudSpikePhase(mu, g));
    l.table = MakeCloudTableRay(dir, sunDirection, g);
    l.directScale = lightResponse.x * 4.0;
    l.indirectScale = lightResponse.y / DEFAULT_INDIRECT_RESPONSE;
    l.ambientScale = lightResponse.w;
    l.rainbow = vec3(0.0);
    l.side = MakeCloudSideRay(l.model, extinctionPerKm * CloudCellKm());
    if (CloudRaytraceHas(CLOUD_RAYTRACE_RAINBOW))
    {
        float angle = degrees(acos(clamp(mu, -1.0, 1.0)));
        if (angle > 120.0)
        {
            // The fogbow of cloud droplets and the rainbow of raindrops: a bright ring about 40 degrees from
            // the point opposite the sun. The fogbow enters with its brightness only: its colours, like the
            // corona's round the sun, vary faster than a texel, and the composite gives them to each pixel. It
            // moves light within the droplets' backscatter and adds none (CLOUD_FOGBOW_MEAN).
            l.firstPhase = max(l.firstPhase + DropletLuminance(CloudFogbowPhase(rainbowScatterTexture, angle)), 0.0);
            l.rainbow = 4.0 * CLOUD_FOGBOW_PHASE * DropletColour(rainbowScatterTexture, angle, 120.0, 180.0, RAIN_DROPLET_UM, 4.0, 2000.0);
        }
    }
    return l;
}

// The light a sample of cloud scatters towards the camera, per unit of its scattering (the albedo and the
// scattering coefficient are applied by the caller), for a texel of the volume, the transmittance of the view
// ray from the camera to the sample (negative when the camera is in cloud), and the sun's and the sky's
// irradiance at the sample: each order of scattering once, the first with the phase function, the others by
// the table of multiply-scattered light (the two-stream model where the table is missing), their diffuse part
// less what a finite cloud loses through its sides (CloudSideEscape).
vec3 CloudSource(KeyframeTexel t, float transmittance, RayLighting l, vec3 sunIrradiance, vec3 skyIrradiance)
{
    CloudDiffuseLight d = CloudTexelDiffuse(t, l.model);
    // 1 where the light came down through the column at the sun's cosine, 0 where it came in through a side
    // (a beam twice as steep as the sun's or more).
    float beamMu = max(CloudBeamCosine(t, l.model.mu0), l.model.mu0);
    float level = clamp(2.0 - beamMu / l.model.mu0, 0.0, 1.0);
    float kept = CloudSideEscape(l.model, l.side, t, transmittance < 0.0 ? -1.0 : -log(max(transmittance, 1e-6)), level);
    float sunlight = CloudSpikeScattering(d, t.directLight, l.model) + kept * CloudDiffuseScattering(d, l.model);
    float skylight = kept * CloudAmbient(d, l.model);
    if (CloudRaytraceHas(CLOUD_RAYTRACE_SCATTERING_TABLE))
    {
        // The table is the slab's: it holds where the light came down through the column above, at the sun's
        // own cosine (or through more cloud than the column, the shadow of other cloud, which dims it at the
        // rate of the light scattered forward). Where the light came in through a cloud's side (a beam steeper
        // than the sun's), a slab seen from its face has no better claim than the two-stream field with that
        // steeper beam, and turning the table's slab towards the light left a tower's sunlit side at a low sun
        // darker than its shaded one: there the two-stream field is kept, the table taking over as the beam
        // comes to the sun's cosine.
        float shade = exp(-l.model.depthScale * max(t.lightDepth - t.skyDepth / l.model.mu0, 0.0));
        vec2 s = CloudTableSource(l.table, t.skyDepth, t.baseDepth);
        sunlight = mix(sunlight, max(kept * shade * s.x + CloudTableSpike(l.model, t.lightDepth, t.directLight), 0.0), level);
        skylight = mix(skylight, kept * max(s.y, 0.0), level);
    }
    return sunIrradiance * (l.directScale * l.firstPhase * t.directLight + l.indirectScale * sunlight) +
           skyIrradiance * (l.ambientScale * skylight);
}

// The sun's and the sky's irradiance over the altitudes one ray's march passes through. Both change slowly
// with altitude, so the light table is read at four altitudes spread over that range, and the cubic through
// them (common/sky_textures.glsl) serves every sample: two table reads a sample had taken a third of the
// march's time on a software rasteriser, where each texture read costs a call.
struct AltitudeLight
{
    SkyLightCubic sun, sky;
};

AltitudeLight MakeAltitudeLight(float aKm, float bKm)
{
    float lo = min(aKm, bKm), range = max(abs(bKm - aKm), 1.0e-3);
    float h1 = lo + range / 3.0, h2 = lo + 2.0 * range / 3.0, h3 = lo + range;
    AltitudeLight l;
    l.sun = MakeSkyLightCubic(lo, range, CloudSunIrradiance(lo), CloudSunIrradiance(h1), CloudSunIrradiance(h2),
                              CloudSunIrradiance(h3));
    l.sky = MakeSkyLightCubic(lo, range, CloudSkyIrradiance(lo), CloudSkyIrradiance(h1), CloudSkyIrradiance(h2),
                              CloudSkyIrradiance(h3));
    return l;
}

void AltitudeLightAt(AltitudeLight l, float altitudeKm, out vec3 sunIrradiance, out vec3 skyIrradiance)
{
    sunIrradiance = SkyLightCubicAt(l.sun, altitudeKm);
    skyIrradiance = SkyLightCubicAt(l.sky, altitudeKm);
}

#if RAIN
// Rain below the cloud base: extinction per km from the rain map's rain, in streaks that fall with time.
float RainOpticalDepth(vec3 posKm, float stepKm)
{
    if (rainEffect <= 0.0 || posKm.z >= cloudOriginKm.z || !CloudRaytraceHas(CLOUD_RAYTRACE_RAIN_MAP))
        return 0.0;
    vec3 f = CloudBoxCoords(posKm);
    vec2 column = f.xy + precipitationWindOffset * (cloudOriginKm.z - posKm.z) * inverseScales.xy;
    float rain = DecodeRainMapTexel(textureLod(rainMapTexture, column, 0.0)).rain;
    if (rain <= 0.0)
        return 0.0;
    float streak = 1.0;
    if (CloudRaytraceHas(CLOUD_RAYTRACE_NOISE))
    {
        vec3 q = posKm * vec3(2.0, 2.0, 0.25) * noiseFrequency.x * 8.0 + vec3(0.0, 0.0, noiseTime * 0.3);
        streak = 0.6 + 0.8 * clamp(0.5 + textureLod(noiseTexture3D, q, 0.0).x, 0.0, 1.0);
    }
    // Heavy rain takes out about a third of the light per km.
    return 0.4 * rain * clamp(rainEffect, 0.0, 1.0) * streak * stepKm;
}
#endif

void WriteOutputs(ivec3 at, MarchResult r, vec3 dir, bool nearLayer)
{
    float meanKm = r.transmittance < 1.0 ? r.weightedKm / (1.0 - r.transmittance) : r.endKm;
    vec3 light = AerialPerspective(r.light, r.transmittance, meanKm, dir);
    vec4 outColour = vec4(max(light, vec3(0.0)), clamp(r.transmittance, 0.0, 1.0));
    if (any(isnan(outColour)) || any(isinf(outColour)))
        outColour = vec4(0.0, 0.0, 0.0, 1.0);
    imageStore(outputTexture1, at + (nearLayer ? ivec3(0, 0, 6) : ivec3(0)), outColour);
#if !CUBE
    if (!nearLayer)
    {
        float scale = 1.0 / max(maxFadeDistanceKm, 1e-3);
        vec4 depthOut = vec4(r.startKm > 1.0e37 ? 1.0 : clamp(r.startKm * scale, 0.0, 1.0), clamp(meanKm * scale, 0.0, 1.0),
                             clamp(r.endKm * scale, 0.0, 1.0), 1.0 - clamp(r.transmittance, 0.0, 1.0));
        imageStore(outputTexture3, at, depthOut);
    }
#endif
}

void main()
{
#if EDGE
    // One texel of the edge list a thread: those whose depth changed or that came into view, less the one
    // of each block that the main pass draws now (clouds/edge_list.comp chose them).
    uint index = EdgeListIndex();
    if (index >= EdgeListLength())
        return;
    uvec3 entry = UnpackEdgeTexel(edgeList_data[index]);
    uvec2 texel = entry.xy;
    int face = int(entry.z);
#else
    uint k;
    uvec2 group;
    if (!FindFaceGroup(k, group))
        return;
    uvec2 thread = FaceGroupThreadInBlocks(group);
    int face = int(activeFaces[k].x);
    uvec4 range = faceRanges[face];
    uvec2 scale = max(amortizationScale.xy, uvec2(1u));
    uvec2 texel = range.xy + thread * scale + amortizationOffset.xy;
    if (any(greaterThanEqual(texel, range.zw)))
        return;
#endif
    ivec3 at = ivec3(texel, face);
    int side = imageSize(outputTexture1).x;
    vec3 dir = normalize(CubeFaceDirection(face, (vec2(texel) + RaySubTexelOffset()) / float(side)));
    vec3 camera = viewPositionKm;

    float farKm = maxCloudDistanceKm > 0.0 ? min(maxCloudDistanceKm, maxFadeDistanceKm) : maxFadeDistanceKm;
    float nearKm = 3.0e38;
    bool hasNearLayer = false;
#if DEPTH && !CUBE
    if (CloudRaytraceHas(CLOUD_RAYTRACE_DEPTH_AVAILABLE))
    {
        vec4 nearFar = texelFetch(depthTexture, at, 0);
        if (nearFar.w > 0.5)
        {
            farKm = min(farKm, DepthToRayKm(nearFar.y, dir));
            nearKm = min(farKm, DepthToRayKm(nearFar.x, dir));
            hasNearLayer = imageSize(outputTexture1).z >= 12;
        }
    }
#endif

    MarchResult r;
    r.light = vec3(0.0);
    r.transmittance = 1.0;
    r.startKm = 3.0e38;
    r.weightedKm = 0.0;
    r.endKm = farKm;
    // The near layer: the march as it stood where the ray passed the nearest scene depth, kept here and
    // written once after the march.
    MarchResult nearResult = r;
    bool nearTaken = false;

    bool wrap = CloudRaytraceHas(CLOUD_RAYTRACE_WRAP);
    vec2 span = CloudLayerInterval(camera, dir, farKm, wrap);
#if RAIN
    // Rain reaches from the ground to the cloud base: the march begins where the ray enters that air.
    if (rainEffect > 0.0)
    {
        vec2 rainSpan = SlabInterval(camera, dir, farKm, vec3(cloudOriginKm.xy, 0.0),
                                     vec3(cloudOriginKm.xy + 1.0 / max(inverseScales.xy, vec2(1e-9)), cloudOriginKm.z), wrap);
        if (rainSpan.y > rainSpan.x)
            span = span.y > span.x ? vec2(min(span.x, rainSpan.x), max(span.y, rainSpan.y)) : rainSpan;
    }
#endif
    if (CloudLayerExists() && span.y > span.x)
    {
        int steps = clamp(stepCount, 16, 256);
#if SKYLIGHT || STAT
        steps = max(steps / 2, 8);
#endif
        float cellKm = CloudCellKm();
        float lengthKm = span.y - span.x;
        // Long steps through clear air; on meeting cloud, a step back and short steps (half a cell to a
        // cell) through it, back to long steps after a few clear samples. Cloud at its usual extinction is
        // opaque within a cell or two, so its edge must be sampled within a cell: steps of two cells left
        // contour bands along the cloud bases (and, with the start jitter, a rippled grain).
        float longStep = max(lengthKm / float(steps), 0.5 * cellKm);
        float shortStep = clamp(longStep, 0.5 * cellKm, 1.0 * cellKm);
        bool refine = shortStep < 0.99 * longStep;
        float dt = longStep;
        int clearSamples = 0;
        int levels = textureQueryLevels(cloudDensity);
        float coarseLod = float(min(levels - 1, 2));
        float coarseSkipKm = 0.5 * cellKm * exp2(coarseLod);
        RayLighting lighting = MakeRayLighting(dir);
        AltitudeLight altitudeLight = MakeAltitudeLight(camera.z + dir.z * span.x, camera.z + dir.z * span.y);
        vec3 sunIrradiance, skyIrradiance;
        // Level of detail: a step several cells long reads the averaged mips, and so does a sample whose
        // texel's footprint across the ray (its distance times the texel's angle) spans several cells of the
        // volume or of the edge noise, so that far cloud is read at the detail this texel can show instead
        // of aliasing into speckles towards the horizon. The texel's angle: its width on the face over the
        // distance of its centre from the cube's centre (the face lies at distance 1).
        float longLod = clamp(log2(max(longStep / cellKm, 1.0)) - 1.0, 0.0, float(levels - 1));
        float shortLod = clamp(log2(max(shortStep / cellKm, 1.0)) - 1.0, 0.0, float(levels - 1));
        float lod = longLod;
        float texelAngle = 2.0 / (float(side) * length(CubeFaceTexelDirection(face, ivec2(texel), side)));
        // With temporal accumulation each ray stands for a cell of the history, a fraction of the texel: the
        // volume is read at the cell's footprint. (The edge noise stays at the texel's: at the cell's it cost
        // the march more than the history gained from it.)
        float volumeLodOffset = log2(texelAngle / TemporalCells() / cellKm);
        float noiseLodOffset = log2(texelAngle * max(noiseFrequency.x, 1e-9) * max(edgeNoiseTextureSize, 1.0));
        vec3 lastSource = vec3(0.0);
        float t = span.x + dt * Jitter(texel);
        int guard = 0;
        // The first step into the span is a partial one, from its start to the first (jittered) sample: it is
        // counted by the trapezoid rule too, with the density where the span starts and the first sample's
        // light, for cloud may reach right to the span's start (the layer's base or top, or the camera inside
        // cloud). Without it the rays that met cloud there lost up to a step of their depth.
        bool fromSpanStart = true;
        // The empty space in front of the first cloud, crossed in a loop of its own at one coarse fetch a
        // step, as the march below would cross it: a ray still in it does not hold the others' steps through
        // cloud at the cost of a whole step (below the box there may be rain, which the march takes).
        if (coarseLod > 0.0)
        {
            while (t < span.y && guard < 1024)
            {
                vec3 f = CloudBoxCoords(camera + dir * t);
                if (f.z < 0.0 || f.z > 1.0 || textureLod(cloudDensity, f, coarseLod).b > 0.0)
                    break;
                t += max(dt, coarseSkipKm);
                ++guard;
                fromSpanStart = false;
            }
        }
        // Cloud is integrated by the trapezoid rule between samples: the density and the light between two
        // samples are taken to run linearly from one to the other, so a cloud's edge contributes in
        // proportion to how far into the step it lies instead of all or nothing. (A step counted whole at
        // its sample made the edges' brightness jump with where the samples fell: contour bands along the
        // cloud bases, and with the start jitter a rippled grain.)
        float prevT = fromSpanStart ? span.x : t, prevDensity = 0.0;
        // The density where the span starts, read once for the ray (a read in the loop would cost every sample
        // on the software rasteriser, which runs both sides of every branch).
        float spanStartDensity;
        {
            vec3 p0 = camera + dir * span.x;
            vec3 f0 = CloudBoxCoords(p0);
            bool inLayer = f0.z >= -1e-4 && f0.z <= 1.0 + 1e-4;
            f0.z = clamp(f0.z, 0.0, 1.0);
            spanStartDensity = inLayer ? EdgeDensity(textureLod(cloudDensity, f0, shortLod).b, p0, shortLod) : 0.0;
        }
        vec3 prevSource = vec3(0.0);
        // Whether the last sample, a long step back, was clear of the volume's cloud (read at a long step's
        // level, or the coarse mip's a long step back or less).
        bool previousLong = guard > 0 && coarseSkipKm <= longStep;
        // Each pass of the loop below takes one sample through the whole light model; clear air between
        // samples of cloud is crossed in an inner loop that reads only the density. The software rasteriser
        // runs every statement of a loop's body for all its lanes, taken or not, so a clear sample in the
        // outer loop cost as much as one in cloud: four in five samples of a ray through the default clouds
        // are clear (near cloud, inside the coarse mip's reach), and each cost the light, the edge noise and
        // the table. In the inner loop they cost one read.
        while (t < span.y && r.transmittance > MIN_TRANSMITTANCE && guard < 1024)
        {
            vec3 p, f;
            vec4 encoded;
            // Clear air: on to the next sample that needs the light, a sample in the volume's cloud or the
            // one that closes the trapezoid after cloud (or, with rain, one in the air below the layer).
            for (;;)
            {
                p = camera + dir * t;
                f = CloudBoxCoords(p);
                bool inLayer = f.z >= 0.0 && f.z <= 1.0;
                // Both levels are whole numbers: a fractional level reads two mips of the 3D texture, twice
                // the texels, and on the software rasteriser a level that varies between the lanes costs more
                // still; whole levels keep the footprint's filtering at half the reads.
                float level = floor(clamp(max(lod, log2(max(t, 1e-6)) + volumeLodOffset), 0.0, float(levels - 1)) + 0.5);
                encoded = textureLod(cloudDensity, f, level);
                encoded.b = inLayer ? encoded.b : 0.0;
                bool needsLight = prevDensity > 0.0 || encoded.b > 0.0;
#if RAIN
                needsLight = needsLight || (rainEffect > 0.0 && p.z < cloudOriginKm.z);
#endif
                if (refine && encoded.b > 0.0 && dt == longStep)
                {
                    // Cloud is looked for in the volume's own density, before the edge noise wears it: a long
                    // step reads a coarse level, where a cloud a few cells across is averaged thin, and worn
                    // there it would vanish, and the ray with it would pass through the cloud unseen. On
                    // meeting it: a long step back and in with short ones.
                    // The sample a long step back was read clear at a level as coarse as the short steps' or
                    // coarser, and a mip is clear only where its finer levels are: the short steps start one
                    // past it, not on it again.
                    bool behindClear = previousLong && t - longStep > span.x;
                    t = max(t - longStep, span.x);
                    dt = shortStep;
                    lod = shortLod;
                    clearSamples = 0;
                    fromSpanStart = t <= span.x;
                    prevT = t;
                    prevDensity = 0.0;
                    t += behindClear ? shortStep : 0.0;
                    ++guard;
                    continue;
                }
                if (needsLight || t >= span.y || guard >= 1024)
                    break;
                if (refine && dt == shortStep && ++clearSamples >= 4)
                {
                    dt = longStep;
                    lod = longLod;
                }
                fromSpanStart = false;
                prevT = t;
                previousLong = dt == longStep;
                t += dt;
                ++guard;
            }
            if (t >= span.y || guard >= 1024)
                break;
            ++guard;
            // The near layer is taken before the first sample past the nearest scene depth; the clear air
            // crossed above left the march as it was.
            if (!nearTaken && t > nearKm)
            {
                nearResult = r;
                nearResult.endKm = nearKm;
                nearTaken = true;
            }
            float opticalDepth = 0.0;
            vec3 source = vec3(0.0);
            float cloudDensityHere = 0.0;
            vec3 cloudSourceHere = vec3(0.0);
#if RAIN
            // Rain falls below the cloud base, so a sample has rain or cloud, never both: each takes the light
            // where it needs it.
            float rainDepth = RainOpticalDepth(p, dt);
            if (rainDepth > 0.0)
            {
                // Rain is lit by the sky and the sun it lets through, evenly in every direction, and shows
                // the rainbow with the sun behind the camera.
                AltitudeLightAt(altitudeLight, p.z, sunIrradiance, skyIrradiance);
                vec3 rainLight = sunIrradiance * (0.3 / (4.0 * CLOUD_PI) + lighting.rainbow) +
                                 skyIrradiance / (4.0 * CLOUD_PI);
                source = rainLight * rainDepth;
                opticalDepth = rainDepth;
            }
#endif
            // Worn only where there is cloud: a branch that whole groups of empty samples pass by (a select
            // would wear every sample).
            float density = encoded.b;
            if (density > 0.0)
                density = EdgeDensity(density, p, floor(max(lod, log2(max(t, 1e-6)) + noiseLodOffset) + 0.5));
            if (refine && dt == shortStep)
            {
                clearSamples = density <= 0.0 ? clearSamples + 1 : 0;
                if (clearSamples >= 4)
                {
                    dt = longStep;
                    lod = longLod;
                }
            }
            cloudDensityHere = density;
            if (density > 0.0)
            {
                AltitudeLightAt(altitudeLight, p.z, sunIrradiance, skyIrradiance);
                cloudSourceHere = CLOUD_ALBEDO * CloudSource(DecodeKeyframeTexel(encoded), span.x <= 0.0 && spanStartDensity > 0.0 ? -1.0 : r.transmittance, lighting, sunIrradiance, skyIrradiance);
            }
            // The partial first step: the density where the span starts, the light of the first sample.
            prevDensity = fromSpanStart && cloudDensityHere > 0.0 ? spanStartDensity : prevDensity;
            prevSource = fromSpanStart ? cloudSourceHere : prevSource;
            fromSpanStart = false;
            if (cloudDensityHere > 0.0 || prevDensity > 0.0)
            {
                float densitySum = prevDensity + cloudDensityHere;
                float cloudDepth = extinctionPerKm * 0.5 * densitySum * (t - prevT);
                source += (prevDensity * prevSource + cloudDensityHere * cloudSourceHere) / densitySum * cloudDepth;
                opticalDepth += cloudDepth;
            }
            prevT = t;
            prevDensity = cloudDensityHere;
            prevSource = cloudSourceHere;
            if (opticalDepth > 0.0)
            {
                lastSource = source / opticalDepth;
                Accumulate(r, lastSource, opticalDepth, t);
            }
            previousLong = dt == longStep && encoded.b <= 0.0;
            t += dt;
        }
        // The march ended inside cloud at the end of its span: the last piece up to there.
        if (prevDensity > 0.0 && t >= span.y && r.transmittance > MIN_TRANSMITTANCE && span.y > prevT)
        {
            lastSource = prevSource;
            Accumulate(r, prevSource, extinctionPerKm * prevDensity * (span.y - prevT), span.y);
        }
        if (r.transmittance <= MIN_TRANSMITTANCE)
        {
            // What the march leaves is taken as opaque cloud lit as the last sample: the light behind it
            // does not show through, and the sun's disc is hidden behind thick cloud.
            r.light += r.transmittance * lastSource;
            r.weightedKm += r.transmittance * t;
            r.transmittance = 0.0;
            r.endKm = t;
        }
    }
    if (hasNearLayer)
        WriteOutputs(at, nearTaken ? nearResult : r, dir, true);
    WriteOutputs(at, r, dir, false);
}
