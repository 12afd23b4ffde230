// The texel layout of the keyframe textures of a volumetric cloud layer: one RGBA8 3D texture per
// texture slot, grid width x length x height, x east, y north, z up (texel z = 0 at the cloud base).
// The GPU cloud generator's transfer writes them; the cloud renderer's shaders read them.
//
//   r  light depth  optical depth from the texel towards the light source, out of the layer
//   g  base depth   optical depth from the texel straight down to the bottom of the layer
//   b  density      cloud density, 0 (clear) to 1 (full cloud): the extinction there is the
//                   keyframe's extinction times the density. Read as one packed 32-bit value per
//                   texel (r in bits 0 to 7), the density is bits 16 to 23.
//   a  sky depth    optical depth from the texel straight up to the top of the layer
//
// The optical depths are stored as sqrt(depth / 32): fine steps where the cloud is thin (the first step
// is a depth of 0.0005) and still steps of about 0.2 at a depth of 16, so that the light deep inside thick
// cloud, which falls off slowly once it is diffuse, keeps its precision. Depths beyond 32 are stored as 32.
// The density is linear; 8 bits resolve 1/255.
//
// Decoded, a texel also gives the transmittances that several passes want: the direct light
// exp(-light depth), the secondary light (the share of the light scattered more than once that reaches the
// texel, for an overhead light: the diffusion estimate of clouds/cloud_lighting.glsl with the droplets'
// mean asymmetry) and the sky light (the share of the sky's diffuse light that reaches it).
#pragma once

const float KEYFRAME_MAX_DEPTH = 32.0;
// The droplets' transport factor 1 - mean cosine of the phase function, and the diffusion's extrapolation
// length in transport mean free paths (clouds/cloud_lighting.glsl uses the same).
const float KEYFRAME_DROPLET_TRANSPORT = 0.153;
const float KEYFRAME_EXTRAPOLATION_LENGTH = 0.6;

struct KeyframeTexel
{
    float lightDepth;
    float baseDepth;
    float density;
    float skyDepth;
    // Derived from the depths by DecodeKeyframeTexel.
    float directLight;
    float secondaryLight;
    float skyLight;
};

float EncodeKeyframeDepth(float depth)
{
    return sqrt(clamp(depth / KEYFRAME_MAX_DEPTH, 0.0, 1.0));
}

float DecodeKeyframeDepth(float v)
{
    return KEYFRAME_MAX_DEPTH * v * v;
}

// The share of diffuse light entering a layer from above that reaches a point with scaled depths
// x above and y below (in transport mean free paths): the diffusion solution of a slab.
float DiffuseTransmittance(float x, float y)
{
    float z0 = KEYFRAME_EXTRAPOLATION_LENGTH;
    return (y + 2.0 * z0) / (x + y + 2.0 * z0);
}

vec4 EncodeKeyframeTexel(KeyframeTexel t)
{
    return vec4(EncodeKeyframeDepth(t.lightDepth), EncodeKeyframeDepth(t.baseDepth), clamp(t.density, 0.0, 1.0),
                EncodeKeyframeDepth(t.skyDepth));
}

KeyframeTexel DecodeKeyframeTexel(vec4 v)
{
    KeyframeTexel t;
    t.lightDepth = DecodeKeyframeDepth(v.r);
    t.baseDepth = DecodeKeyframeDepth(v.g);
    t.density = v.b;
    t.skyDepth = DecodeKeyframeDepth(v.a);
    t.directLight = exp(-t.lightDepth);
    float x = KEYFRAME_DROPLET_TRANSPORT * t.skyDepth, y = KEYFRAME_DROPLET_TRANSPORT * t.baseDepth;
    t.skyLight = DiffuseTransmittance(x, y);
    t.secondaryLight = (1.0 - t.directLight) * min(DiffuseTransmittance(x, y), 1.0);
    return t;
}

// The density of a texel read as one packed 32-bit value.
float KeyframeDensityFromPacked(uint packedTexel)
{
    return float((packedTexel >> 16u) & 0xffu) / 255.0;
}
