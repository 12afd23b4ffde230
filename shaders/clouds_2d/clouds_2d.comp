// The 2D cloud layer into the low-resolution cube faces of a view (low-resolution texture 3 of its
// TwoResFramebuffer): per texel, premultiplied cloud light in rgb and the transmittance of the layer in a,
// as common/mixed_resolution_upsample.glsl describes the low-resolution textures; (0, 0, 0, 1) where the
// ray misses the layer or a surface of the scene hides it.
//
// Dispatch: groups of 8 x 8 texels over the largest face range, one group layer per active face.
//   MAIN      every texel of the face's range.
//   EDGE      the pass after MAIN. Where MAIN ran (cube maps, and views without amortization) it has
//             nothing to add; otherwise it draws this frame's texel of each amortization block (a thread
//             a block), and with EDGE_LIST every other texel the update texture marks as newly seen, a
//             thread an entry of the list that clouds_2d/edge_list.comp made of them.
//   CUBEMAP   the technique of cube-map renders.
//   DEPTH     surfaces of the scene nearer than the layer hide it: the depth texture is the view's combined
//             depth cube (common/mixed_resolution_upsample.glsl), the scene's raw depths over each texel's
//             footprint, as the weather renderer hands it over.
#include "common/cube.glsl"
#include "common/depth.glsl"
#include "common/sky_textures.glsl"
#include "clouds_2d/cloud_2d_constants.glsl"
#include "clouds/cloud_static_constants.glsl"
#include "clouds_2d/thin_layer.glsl"
#define FACE_GROUP_ENTRIES activeFaces
#define FACE_GROUP_COUNT 6
#include "common/face_groups.glsl"
#if EDGE_LIST
#include "clouds/edge_list.glsl"
#endif

#ifndef MAIN
#define MAIN 0
#endif
#ifndef EDGE
#define EDGE 0
#endif
#ifndef EDGE_LIST
#define EDGE_LIST 0
#endif
#ifndef CUBEMAP
#define CUBEMAP 0
#endif
#ifndef DEPTH
#define DEPTH 0
#endif

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(rgba16f) uniform writeonly image2DArray outputTexture;
uniform sampler2DArray updateTexture;
uniform sampler2D coverageTexture;
uniform sampler2D imageTexture;
uniform sampler2D lossTexture;
uniform sampler3D volumeInscatterTexture;
uniform sampler2D lightTableTexture;
#if DEPTH
uniform sampler2DArray depthTexture;
#else
uniform sampler2D depthTexture;
#endif
uniform sampler2DMS depthTextureMS;

// The detail repeats this many times across the coverage's period.
const float DETAIL_REPEAT = 8.0;
// Vertical optical thickness of the layer at full density, per unit of the keyframe's extinction.
const float OPTICAL_THICKNESS_SCALE = 2.5;
// How strongly the fibrous detail modulates the cover (the detail passes' detail level).
const float DETAIL_LEVEL = 0.75;

bool HasTexture(sampler2D t)
{
    return textureSize(t, 0).x > 1;
}

// The distance along `dir` (unit) from the viewer to the layer's base, or -1 where the ray misses it. The
// layer is the sphere about the planet's centre (0, 0, -R) through the base; a plane when R is 0.
float LayerDistance(vec3 dir, out vec3 normal)
{
    float h = cloudOrigin.z;
    vec3 p = viewPosition;
    float R = planetRadius;
    if (R <= 0.0)
    {
        normal = vec3(0.0, 0.0, 1.0);
        if (abs(dir.z) < 1e-6)
            return -1.0;
        float t = (h - p.z) / dir.z;
        return t > 0.0 ? t : -1.0;
    }
    // |o + t d|^2 = (R + h)^2 with o = p + (0, 0, R); c = |o|^2 - (R + h)^2 written without cancellation.
    vec3 o = vec3(p.xy, p.z + R);
    float b = dot(o, dir);
    float c = dot(p.xy, p.xy) + (p.z - h) * (p.z + h + 2.0 * R);
    float disc = b * b - c;
    if (disc < 0.0)
        return -1.0;
    float s = sqrt(disc);
    float t;
    if (c < 0.0)
        t = b > 0.0 ? -c / (b + s) : s - b; // inside the shell: the far root, stable for either sign of b
    else
        t = b < 0.0 ? c / (s - b) : -1.0;   // outside: the near root, only ahead of the viewer
    normal = normalize(o + t * dir);
    return t;
}

// Whether a surface of the scene nearer than `distance` along `dir` hides the layer at texel `texel` of face
// `face`: the texel's farthest surface (its layer holds what lies in front of that, as the clouds' far
// layer does) when the texel has depth and does not see the far plane. Its raw depth gives the distance
// along the view's axis (the render view's clip distances are the view's own; the axis through the centre of
// the view, from its inverse view-projection), and that along `dir` over the cosine between them. Without a
// sky there is no fade distance to measure it by, and nothing is hidden.
bool HiddenByScene(int face, ivec2 texel, vec3 dir, float distance)
{
#if DEPTH
    vec4 nearFar = texelFetch(depthTexture, ivec3(texel, face), 0);
    bool reversed =
        DepthToFadeDistance(1.0, depthToLinFadeDistParams) < DepthToFadeDistance(0.0, depthToLinFadeDistParams);
    vec4 centre = viewMatrix3 * vec4(0.0, 0.0, 0.5, 1.0);
    vec3 axis = normalize(centre.xyz / centre.w - viewPosition);
    float cosine = dot(dir, axis);
    float axisMetres = DepthToFadeDistance(nearFar.y, depthToLinFadeDistParams) * maxFadeDistance;
    return maxFadeDistance > 0.0 && nearFar.w > 0.5 && nearFar.y != FarDepth(reversed) && cosine > 1.0e-3 &&
           axisMetres / cosine < distance;
#else
    return false;
#endif
}

// The mip level at which a texture whose texels are `texelMetres` wide on the layer shows a footprint
// `footprintMetres` wide: each texel of the view takes the mean of what its footprint covers, so the
// layer's detail does not alias into speckles where it runs out towards the horizon.
float FootprintLod(float footprintMetres, float texelMetres)
{
    return log2(max(footprintMetres / max(texelMetres, 1.0e-3), 1.0));
}

// The detail image at a point of the layer (metres) seen over a footprint `footprintMetres` wide: r density,
// g its neighbourhood's mean, ba its gradient per texel. Two orientations of the fibres, blended by the
// coverage's orientation field.
vec4 Detail(vec2 xy, float orientation, float footprintMetres)
{
    vec2 uv = (xy - cloudOrigin.xy) / cloudWidthMetres * DETAIL_REPEAT;
    const float c = 0.6427876, s = 0.7660444; // 50 degrees
    vec2 uv2 = mat2(c, s, -s, c) * uv * 1.3;
    float texelMetres = cloudWidthMetres / (DETAIL_REPEAT * float(textureSize(imageTexture, 0).x));
    float lod = FootprintLod(footprintMetres, texelMetres);
    vec4 d1 = textureLod(imageTexture, uv, lod);
    vec4 d2 = textureLod(imageTexture, uv2, lod + log2(1.3));
    return mix(d1, d2, smoothstep(0.3, 0.7, orientation));
}

vec4 ShadeTexel(int face, ivec2 texel, int res)
{
    vec3 dir = normalize(CubeFaceTexelDirection(face, texel, res));
    vec3 normal;
    float t = LayerDistance(dir, normal);
    if (t <= 0.0 || t > maxCloudDistance || HiddenByScene(face, texel, dir, t))
        return vec4(0.0, 0.0, 0.0, 1.0);
    vec3 P = viewPosition + t * dir;

    // The texel's footprint on the layer: its angle (a face's quarter turn over its texels) at the distance,
    // stretched along the view by the slant at which the ray meets the layer.
    float footprint = t * (0.5 * THIN_LAYER_PI / float(res)) / max(abs(dot(dir, normal)), 0.02);

    // The layer's density there: coverage, its density, and the fibrous detail.
    float coverageTexelMetres = cloudWidthMetres / float(textureSize(coverageTexture, 0).x);
    vec4 cover = textureLod(coverageTexture, (P.xy - cloudOrigin.xy) / cloudWidthMetres,
                            FootprintLod(footprint, coverageTexelMetres));
    vec4 detail = Detail(P.xy, cover.b, footprint);
    float level = DETAIL_LEVEL;
    float base = max(cover.r, 0.0) * max(cover.g, 0.0);
    float density = base * mix(1.0, 2.0 * detail.r, level);
    if (density <= 0.0)
        return vec4(0.0, 0.0, 0.0, 1.0);
    float fade = 1.0 - smoothstep(0.8 * maxCloudDistance, maxCloudDistance, t);

    // The light: its direction, and where the light's slant path crosses the layer, the density it meets
    // on the way (the detail's gradient carried over the horizontal run of that path).
    vec3 L = dot(skyValueAtAltitude, skyValueAtAltitude) > 1e-12 ? normalize(skyValueAtAltitude) : vec3(0.0, 0.0, 1.0);
    float shellRadius = planetRadius > 0.0 ? planetRadius + cloudOrigin.z : 0.0;
    float muView = SlantCosine(dot(dir, normal), shellRadius);
    float muLight = SlantCosine(dot(L, normal), shellRadius);
    vec3 horizontal = L - dot(L, normal) * normal;
    float texelMetres = cloudWidthMetres / (DETAIL_REPEAT * float(textureSize(imageTexture, 0).x));
    vec2 run = horizontal.xy * (THIN_LAYER_THICKNESS / muLight) / max(texelMetres, 1e-3);
    vec2 gradient = detail.ba * 2.0 - 1.0;
    float lightDensity = max(density + base * level * 2.0 * dot(gradient, clamp(run, vec2(-4.0), vec2(4.0))), 0.0);

    float tau = OPTICAL_THICKNESS_SCALE * max(extinction, 0.0) * density;
    float tauLight = OPTICAL_THICKNESS_SCALE * max(extinction, 0.0) * lightDensity;
    bool viewerBelow = dot(dir, normal) > 0.0;
    bool lightAbove = dot(L, normal) > 0.0;

    // Irradiances at the layer: the light table's sun and moon and the sky's, else a sun of 1 and the
    // sky's colour.
    vec3 lightIrradiance, skyIrradiance;
    if (lightTableRangeKm.x > 0.0 && HasTexture(lightTableTexture))
    {
        lightIrradiance = SampleSkyLightTable(lightTableTexture, SKY_LIGHT_TABLE_SUN, cloudBaseKm, lightTableRangeKm.x).rgb +
                          SampleSkyLightTable(lightTableTexture, SKY_LIGHT_TABLE_MOON, cloudBaseKm, lightTableRangeKm.x).rgb;
        skyIrradiance = SampleSkyLightTable(lightTableTexture, SKY_LIGHT_TABLE_AMBIENT, cloudBaseKm, lightTableRangeKm.x).rgb;
    }
    else
    {
        lightIrradiance = vec3(smoothstep(-0.02, 0.02, L.z));
        skyIrradiance = skyColour;
    }
    // The keyframe's light responses come with the sky (0.05 x the keyframe's values).
    vec2 response = planetRadius > 0.0 ? 20.0 * lightResponse.xy : vec2(1.0);

    float scattering = ThinLayerScattering(tau, tauLight, muView, muLight, dot(dir, L), lightAsymmetry,
                                           viewerBelow == lightAbove);
    float transmittance = exp(-tau / muView);
    // Sky light from the upper hemisphere, isotropic, scattered without loss: what the layer takes out of
    // the view path it gives back as the sky's radiance.
    vec3 radiance = response.x * lightIrradiance * scattering +
                    response.y * (skyIrradiance / THIN_LAYER_PI) * (1.0 - transmittance);
    radiance *= fade;
    transmittance = mix(1.0, transmittance, fade);

    // The air between the viewer and the layer: its loss on the layer's light, and its in-scatter where the
    // layer hides the sky behind it (the sky behind holds the in-scatter of the whole path).
    if (maxFadeDistance > 0.0)
    {
        float fraction = t / maxFadeDistance;
        vec3 loss = HasTexture(lossTexture) ? SampleSkyFade(lossTexture, fraction, dir).rgb : vec3(1.0);
        vec3 inscatter = textureSize(volumeInscatterTexture, 0).x > 1
                             ? SampleSkyScatteringVolume(volumeInscatterTexture, scatteringMatrix, dir, fraction).rgb
                             : vec3(0.0);
        radiance = radiance * loss + (1.0 - transmittance) * inscatter;
    }
    return vec4(max(radiance, vec3(0.0)), clamp(transmittance, 0.0, 1.0));
}

void main()
{
#if EDGE && CUBEMAP
    return; // the main pass has drawn every texel of a cube map
#endif
    int res = int(targetSize2.x);
#if EDGE && EDGE_LIST
    // One texel of the edge list a thread: newly seen, and not this frame's texel of its block
    // (clouds_2d/edge_list.comp chose them).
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
    int face = int(activeFaces[k].x);
    uvec4 range = faceRanges[face];
#if EDGE
    // This frame's texel of each amortization block, the blocks counted from texel (0, 0); the newly seen
    // others are drawn from the edge list.
    uvec2 scale = max(amortizationScale, uvec2(1));
    if (scale.x == 1u && scale.y == 1u)
        return; // the main pass has drawn every texel
    uvec2 first = range.xy + (amortizationOffset % scale + scale - range.xy % scale) % scale;
    uvec2 texel = first + FaceGroupThread(group) * scale;
#else
    uvec2 texel = range.xy + FaceGroupThread(group);
#endif
    if (texel.x >= range.z || texel.y >= range.w)
        return;
#endif
    imageStore(outputTexture, ivec3(ivec2(texel), face), ShadeTexel(face, ivec2(texel), res));
}
