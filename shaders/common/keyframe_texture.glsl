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
// Decoded, a texel also gives the transmittance of the direct light, exp(-light depth); the diffuse light
// inside the cloud is worked out from the depths by clouds/cloud_lighting.glsl.
#pragma once

const float KEYFRAME_MAX_DEPTH = 32.0;

struct KeyframeTexel
{
    float lightDepth;
    float baseDepth;
    float density;
    float skyDepth;
    // Derived from the depths by DecodeKeyframeTexel.
    float directLight;
};

float EncodeKeyframeDepth(float depth)
{
    return sqrt(clamp(depth / KEYFRAME_MAX_DEPTH, 0.0, 1.0));
}

float DecodeKeyframeDepth(float v)
{
    return KEYFRAME_MAX_DEPTH * v * v;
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
    return t;
}

// The density of a texel read as one packed 32-bit value.
float KeyframeDensityFromPacked(uint packedTexel)
{
    return float((packedTexel >> 16u) & 0xffu) / 255.0;
}
