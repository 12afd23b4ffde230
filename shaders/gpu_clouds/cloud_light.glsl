// The light a keyframe texel records (shared by the transfer of a keyframe slot and the fluid solver's copy
// into its target): three optical depths at the texel, from which the render pass works out the light that
// reaches it (clouds/cloud_lighting.glsl):
//   light depth  along the light, out of the layer;
//   base depth   straight down to the bottom of the layer: how much cloud lies below, which decides how
//                much of the diffuse light inside the cloud leaks out of its base;
//   sky depth    straight up to the top of the layer.
// The base depth is the column's whole depth less the sky depth: the sky depth at the lowest texel plus
// its own half step is the depth of the whole column.
#pragma once
#include "common/keyframe_texture.glsl"

KeyframeTexel MakeKeyframeTexel(float density, float lightDepth, float skyDepth, float columnDepth)
{
    KeyframeTexel t;
    t.density = density;
    t.lightDepth = max(lightDepth, 0.0);
    t.skyDepth = max(skyDepth, 0.0);
    t.baseDepth = max(columnDepth - skyDepth, 0.0);
    return t;
}
