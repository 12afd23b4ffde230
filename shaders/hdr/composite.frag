// The weather composite: the view's low-resolution clouds brought up to full resolution and laid over the
// scene already in the target, together with the air between the camera and the scene.
//
// Along a pixel's ray the camera sees, in order, the air up to the clouds, the clouds, the air behind them
// and the scene. The cloud renderer's texels already hold the clouds' light with the air in front of them
// (premultiplied rgb) and their transmittance a. The air up to the scene comes from the atmospherics'
// scattering volume: its in-scatter A and its transmittance T (height fog included). So
//     pixel = clouds.rgb + clouds.a * (A + T * scene)
// which the blend state evaluates with the scene in the target: the output holds the added light (times
// the exposure) in rgb and the factor for the target in a. Where the scene left the far depth the target
// holds the sky's background, whose light already includes all the air along the ray, so only the clouds
// are laid over it, except below the level, where the ground past the scene replaces the background
// (hdr/composite_ground.glsl). Light-pass techniques add the light of point sources (lightning) scattered by the
// clouds; "godrays" techniques take the in-scatter with the clouds' shadow on the light.
//
// The low-resolution clouds are filtered bilinearly (depth-aware where the scene cuts them), so their edges
// are as smooth as the texels allow; their history, where its cells are wider than the pixels, by a cubic
// (CloudDetail). The colours that droplets give the sunlight they scatter once, the
// corona round the sun and the fogbow opposite it, change within a degree, faster than a texel: the cloud
// renderer leaves them grey and each pixel here takes the colour of its own direction.
//
// Defines: DEPTH_MODE 0 no depth ("no_depth"), 1 the scene's depth ("forward_depth" and "reverse_depth",
// which share a program: the depth direction is read from the depth-to-distance parameters); MSAA the
// depth texture is multisampled; LIGHTPASS; GODRAYS; CUBEMAP a cube-map face (no scene depth; below the
// horizon the ground of colour cubemapGroundColour replaces the background). The "_near_interp" groups
// share the programs of the others: their threshold is the only difference, and it is 0 without them.
// COMPOSITE_TILES (hdr/composite.vert, hdr/composite_tiles.comp): 1 the tiles of the whole composite; 2 the
// sky tiles, where every pixel sees the far plane above the level, every texel it taps (on any face) saw
// only sky, and the droplets' colours are white: the history's filter alone;
// 3 the clear tiles, where no texel a pixel reads holds cloud: the air in front of the scene (or the ground
// past it) alone. COMPOSITE_GROUND 0: no pixel sees the ground past the scene (its far pixels show the
// background); COMPOSITE_DROPLETS 0: the droplets' colours are white at every pixel.
#ifndef COMPOSITE_GROUND
#define COMPOSITE_GROUND 1
#endif
#ifndef COMPOSITE_DROPLETS
#define COMPOSITE_DROPLETS 1
#endif
#ifndef DEPTH_MODE
#define DEPTH_MODE 0
#endif
#ifndef MSAA
#define MSAA 0
#endif
#ifndef LIGHTPASS
#define LIGHTPASS 0
#endif
#ifndef GODRAYS
#define GODRAYS 0
#endif
#ifndef CUBEMAP
#define CUBEMAP 0
#endif
#ifndef COMPOSITE_TILES
#define COMPOSITE_TILES 0
#endif

#include "hdr/composite_view.glsl"
#include "common/depth.glsl"
#include "common/mixed_resolution_upsample.glsl"
#include "common/sky_textures.glsl"
#include "clouds/droplet_phase.glsl"
#if DEPTH_MODE != 0 && !CUBEMAP
#include "hdr/composite_ground.glsl"
#endif

in vec2 texCoords;
in vec3 viewRay;
flat in vec3 viewAxis;
out vec4 colour;

#if MSAA
uniform sampler2DMS depthTextureMS;
#else
uniform sampler2D depthTexture;
#endif
uniform sampler2DArray imageCubeArrayTex;
// The far clouds resolved over frames into the view's history cube (mixed_resolution/resolve.comp), of as
// many texels as imageCubeArrayTex or more; imageCubeArrayTex itself when the view keeps no history.
uniform sampler2DArray cloudDetailTexture;
uniform sampler2DArray nearFarTexture;
uniform sampler2DArray lightpassTexture;
uniform sampler3D inscatterVolumeTexture;
uniform sampler3D godraysVolumeTexture;
uniform sampler2D loss2dTexture;
uniform sampler2D rainbowScatterTexture;
uniform sampler2D rainbowDiffractionTexture;

// True when depth 1 is nearer than depth 0 (a reversed projection).
bool DepthReversed()
{
    return DepthToFadeDistance(1.0, depthToDistanceParameters) < DepthToFadeDistance(0.0, depthToDistanceParameters);
}

// The air along `dir` out to `fraction` of the maximum distance: rgb in-scattered radiance, a transmittance.
vec4 Air(vec3 dir, float fraction)
{
    vec4 air = SampleSkyScatteringVolume(inscatterVolumeTexture, scatteringVolumeMatrix, dir, fraction);
#if GODRAYS
    air.rgb = SampleSkyScatteringVolume(godraysVolumeTexture, scatteringVolumeMatrix, dir, fraction).rgb;
#endif
    return air;
}

#if DEPTH_MODE != 0 && !CUBEMAP
// The air in front of a raw scene depth along `dir` (rgb the light it adds, a what it keeps of the target);
// at the far depth, what lies there: below the level the ground past the scene with the air in front of it
// (a 0: it hides the sky's background, whose own ground lies on the round planet and would not meet the
// terrain's), above the level the background (nothing added, all of it kept). One read of the air serves
// both: the software rasteriser runs both sides of a branch, and a read on each side cost two.
vec4 AirOrFarSurface(vec3 dir, float depth, float cosAxis, bool reversed)
{
    bool far = depth == FarDepth(reversed);
#if COMPOSITE_GROUND
    float metres = GroundDistanceMetres(dir);
    float fraction = far ? metres / (1000.0 * max(maxDistanceKm, 1.0e-3))
                         : clamp(DepthToFadeDistance(depth, depthToDistanceParameters) / max(cosAxis, 1.0e-3), 0.0, 1.0);
    vec4 air = Air(dir, fraction);
    if (!far)
        return air;
    if (metres < 0.0)
        return vec4(0.0, 0.0, 0.0, 1.0);
    vec3 p = cameraPosition + dir * metres;
    return vec4(air.rgb + air.a * GroundRadiance(vec3(p.xy, 0.0)), 0.0);
#else
    // No pixel of the tile sees the ground past the scene: at the far depth the background shows.
    vec4 air = Air(dir, clamp(DepthToFadeDistance(depth, depthToDistanceParameters) / max(cosAxis, 1.0e-3), 0.0, 1.0));
    return far ? vec4(0.0, 0.0, 0.0, 1.0) : air;
#endif
}
#endif

// The angle (radians) across the pixel being drawn, taken where all of a quad's pixels run the same code (the
// clouds are read in branches, where derivatives are not defined).
float compositePixelAngle = 0.0;

// The far clouds along `dir` from the history. Where its cells are wider than the pixels (they are magnified)
// the bilinear filter would spread each cell's value over its neighbours' pixels and leave the far clouds
// softer than the pixels can show: there the cells are reconstructed by the Catmull-Rom cubic, which passes
// through their values with a slope that follows its neighbours'. Where the cells are no wider than the
// pixels, the bilinear filter (the cubic alone where a cell spans 4/3 of a pixel or more, the two blended
// down to a cell a pixel): both as one set of weights over the four cells each way, read in five bilinear
// fetches (the cubic's corner taps, whose weights are small, left out and the weights normalised). The
// cubic's overshoot is held to light of 0 or more and a transmittance within 0 to 1.
vec4 CloudDetail(vec3 dir)
{
    vec2 st;
    int face = MixedResolutionCubeFace(dir, st);
    float n = float(textureSize(cloudDetailTexture, 0).x);
    float layer = float(face);
    // Cells a pixel spans, from the pixel's angle and a cell's there (a face's width of 2 at the distance
    // 1 / m of its point from the cube's centre, m the largest component of the unit direction).
    vec3 axes = abs(dir);
    float m = max(axes.x, max(axes.y, axes.z));
    float cellsPerPixel = compositePixelAngle / ((2.0 / n) * m * m);
    float sharpen = clamp(4.0 - 4.0 * cellsPerPixel, 0.0, 1.0);
    vec2 pos = st * n;
    vec2 c = floor(pos - 0.5) + 0.5;
    vec2 f = pos - c;
    // The weights of the four cells each way: the cubic's blended with the bilinear filter's (0, 1 - f, f, 0).
    vec2 w0 = sharpen * f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = mix(1.0 - f, 1.0 + f * f * (-2.5 + 1.5 * f), sharpen);
    vec2 w2 = mix(f, f * (0.5 + f * (2.0 - 1.5 * f)), sharpen);
    vec2 w3 = sharpen * f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 t0 = (c - 1.0) / n, t3 = (c + 2.0) / n, t12 = (c + w2 / w12) / n;
    vec4 sum = textureLod(cloudDetailTexture, vec3(t12.x, t0.y, layer), 0.0) * (w12.x * w0.y) +
               textureLod(cloudDetailTexture, vec3(t0.x, t12.y, layer), 0.0) * (w0.x * w12.y) +
               textureLod(cloudDetailTexture, vec3(t12, layer), 0.0) * (w12.x * w12.y) +
               textureLod(cloudDetailTexture, vec3(t3.x, t12.y, layer), 0.0) * (w3.x * w12.y) +
               textureLod(cloudDetailTexture, vec3(t12.x, t3.y, layer), 0.0) * (w12.x * w3.y);
    sum /= w12.x * w0.y + w0.x * w12.y + w12.x * w12.y + w3.x * w12.y + w12.x * w3.y;
    return vec4(max(sum.rgb, vec3(0.0)), clamp(sum.a, 0.0, 1.0));
}

// The clouds in front of a raw scene depth along `dir`. Where the depth-aware upsampling comes down to the
// far layer alone, the history stands in for it.
vec4 Clouds(vec3 dir, float depth)
{
#if DEPTH_MODE == 0 || CUBEMAP
    return CloudDetail(dir);
#else
    MixedResolutionTaps taps = MixedResolutionBilinearTaps(dir, textureSize(imageCubeArrayTex, 0).x);
    MixedResolutionFarTaps far = MixedResolutionFetchFar(imageCubeArrayTex, taps);
    // Read once for both of its uses below: the software rasteriser runs both sides of every branch, and a
    // read on each side cost two.
    vec4 detail = CloudDetail(dir);
    // Most of a view sees clear texels: they need none of the depth-aware weighting. Where the pixel sees the
    // far plane, the history may still hold cloud between them.
    if (far.clear)
        return depth == FarDepth(DepthReversed()) ? detail : vec4(0.0, 0.0, 0.0, 1.0);
    bool farOnly;
    vec4 clouds = MixedResolutionUpsampleTaps(imageCubeArrayTex, nearFarTexture, taps, far, depth,
                                              depthToDistanceParameters, nearInterpolationThreshold, farOnly);
    return farOnly ? detail : clouds;
#endif
}

// The colours of the droplets' once-scattered sunlight along `dir` (the corona and the fogbow) over the grey
// the cloud renderer gave it; white without the droplets' tables.
vec3 DropletColours(vec3 dir)
{
#if COMPOSITE_DROPLETS
    if (dot(sunDirection.xyz, sunDirection.xyz) < 0.25)
        return vec3(1.0);
    return CloudDropletColourFactor(rainbowDiffractionTexture, rainbowScatterTexture, dot(dir, sunDirection.xyz),
                                    clamp(sunDirection.w, -0.95, 0.95));
#else
    return vec3(1.0);
#endif
}

// The clouds' light with the droplets' colours: they belong to the once-scattered light, whose share of the
// clouds' light falls with their optical depth as exp(-tau / 2), that is the square root of the
// transmittance (thin cloud shows the corona, thick cloud is white).
vec4 ColourClouds(vec4 clouds, vec3 droplets)
{
    if (droplets == vec3(1.0))
        return clouds;
    return vec4(clouds.rgb * (1.0 + sqrt(clamp(clouds.a, 0.0, 1.0)) * (droplets - 1.0)), clouds.a);
}

// What one depth sample adds (rgb) and keeps of the target (a).
vec4 CompositeSample(vec3 dir, float depth, float cosAxis, bool reversed, vec3 droplets)
{
    vec4 clouds = ColourClouds(Clouds(dir, depth), droplets);
#if DEPTH_MODE != 0 && !CUBEMAP
    vec4 air = AirOrFarSurface(dir, depth, cosAxis, reversed);
    return vec4(clouds.rgb + clouds.a * air.rgb, clouds.a * air.a);
#elif DEPTH_MODE != 0
    if (depth != FarDepth(reversed))
    {
        float axisFraction = DepthToFadeDistance(depth, depthToDistanceParameters);
        float fraction = clamp(axisFraction / max(cosAxis, 1.0e-3), 0.0, 1.0);
        vec4 air = Air(dir, fraction);
        return vec4(clouds.rgb + clouds.a * air.rgb, clouds.a * air.a);
    }
#endif
    return clouds;
}

#if CUBEMAP
// The distance in km along `dir` to the ground from `altitudeKm`, or a negative value when the ray misses it.
float GroundDistanceKm(vec3 dir, float altitudeKm)
{
    float r = SKY_GROUND_RADIUS_KM + max(altitudeKm, 0.0);
    float b = r * dir.z;
    float c = r * r - SKY_GROUND_RADIUS_KM * SKY_GROUND_RADIUS_KM;
    float disc = b * b - c;
    if (dir.z >= 0.0 || disc < 0.0)
        return -1.0;
    return max(-b - sqrt(disc), 0.0);
}
#endif

void main()
{
    vec3 dir = normalize(viewRay);
    compositePixelAngle = max(length(dFdx(dir)), length(dFdy(dir)));
#if CUBEMAP
    vec4 clouds = ColourClouds(Clouds(dir, 0.0), DropletColours(dir));
    float groundKm = GroundDistanceKm(dir, cameraPosition.z / 1000.0);
    if (groundKm < 0.0)
    {
        colour = vec4(exposure * clouds.rgb, clouds.a);
        return;
    }
    // The ground, lit as the caller says and seen through the air, replaces the background below the horizon.
    float fraction = clamp(groundKm / max(maxDistanceKm, 1.0e-3), 0.0, 1.0);
    vec3 loss = SampleSkyFade(loss2dTexture, fraction, dir).rgb;
    vec3 ground = cubemapGroundColour * loss + Air(dir, fraction).rgb;
    colour = vec4(exposure * (clouds.rgb + clouds.a * ground), 0.0);
#else
    float cosAxis = dot(dir, viewAxis);
    bool reversed = DepthReversed();
    vec2 uv = CompositeDepthTexCoord(texCoords);
    vec3 droplets = DropletColours(dir);
    vec4 sum;
#if DEPTH_MODE == 0
    sum = CompositeSample(dir, FarDepth(false), cosAxis, false, droplets);
#elif MSAA
    ivec2 size = textureSize(depthTextureMS);
    ivec2 texel = clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1);
    int samples = clamp(depthSampleCount, 1, 8);
    // Each sample sees its own surface: the composites of the samples average, as the resolve would.
    sum = vec4(0.0);
    float first = texelFetch(depthTextureMS, texel, 0).r;
    bool edge = false;
    for (int s = 1; s < samples; ++s)
        edge = edge || texelFetch(depthTextureMS, texel, s).r != first;
    if (!edge)
    {
        sum = CompositeSample(dir, first, cosAxis, reversed, droplets);
    }
    else
    {
        for (int s = 0; s < samples; ++s)
            sum += CompositeSample(dir, texelFetch(depthTextureMS, texel, s).r, cosAxis, reversed, droplets);
        sum /= float(samples);
    }
#elif COMPOSITE_TILES == 2
    // The taps come down to the far layer: the filter of the detailed history alone (the low-resolution
    // texture itself when the view keeps none).
    sum = CloudDetail(dir);
#elif COMPOSITE_TILES == 3
    // No cloud in front of the scene: the air alone (the whole composite with clouds of (0, 0, 0, 1)).
    ivec2 size = textureSize(depthTexture, 0);
    float depth = texelFetch(depthTexture, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
    sum = AirOrFarSurface(dir, depth, cosAxis, reversed);
#else
    ivec2 size = textureSize(depthTexture, 0);
    float depth = texelFetch(depthTexture, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
    sum = CompositeSample(dir, depth, cosAxis, reversed, droplets);
#endif
#if LIGHTPASS
    sum.rgb += MixedResolutionUpsampleBilinear(lightpassTexture, dir).rgb;
#endif
    colour = vec4(exposure * sum.rgb, sum.a);
#endif
}
