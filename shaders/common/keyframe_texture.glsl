// The texel layout of the keyframe textures of a volumetric cloud layer: one RGBA8 3D texture per
// texture slot, grid width x length x height, x east, y north, z up (texel z = 0 at the cloud base).
// The GPU cloud generator's transfer writes them; the cloud renderer's shaders read them.
//
//   r  direct light     transmittance of the light from the light source to the texel,
//                       exp(-optical depth along the light), 0 to 1
//   g  secondary light  light of the light source scattered more than once that reaches the texel,
//                       as a fraction of the light source's (an octave sum, at most 0.875)
//   b  density          cloud density, 0 (clear) to 1 (full cloud): the extinction there is the
//                       keyframe's extinction times the density. Read as one packed 32-bit value per
//                       texel (r in bits 0 to 7), the density is bits 16 to 23.
//   a  sky light        transmittance of the diffuse light of the sky above the texel, 0 to 1
//
// Every channel is linear; 8 bits resolve 1/255.
#pragma once

struct KeyframeTexel
{
    float directLight;
    float secondaryLight;
    float density;
    float skyLight;
};

vec4 EncodeKeyframeTexel(KeyframeTexel t)
{
    return clamp(vec4(t.directLight, t.secondaryLight, t.density, t.skyLight), 0.0, 1.0);
}

KeyframeTexel DecodeKeyframeTexel(vec4 v)
{
    KeyframeTexel t;
    t.directLight = v.r;
    t.secondaryLight = v.g;
    t.density = v.b;
    t.skyLight = v.a;
    return t;
}

// The density of a texel read as one packed 32-bit value.
float KeyframeDensityFromPacked(uint packedTexel)
{
    return float((packedTexel >> 16u) & 0xffu) / 255.0;
}
