// "simulated_to_target": writes the solver's clouds (the properties, inputTexture3D) into the target as
// keyframe texels (common/keyframe_texture.glsl): the density, and the light found by marching from each
// texel up and down through the layer (sky and base depths) and towards the light, one layer a step (the
// light depth; a light below 3 degrees is taken at 3 degrees).
#include "gpu_clouds/solver_common.glsl"
#include "common/keyframe_texture.glsl"
#include "gpu_clouds/cloud_light.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

layout(rgba8) uniform writeonly image3D targetTexture;
layout(rgba32f) readonly uniform image3D inputTexture3D;

float DensityAt(ivec3 c)
{
    return clamp(imageLoad(inputTexture3D, c).x, 0.0, 1.0);
}

// The density at x (cells) within layer k, interpolated across: repeated across a wrapping layer,
// clamped otherwise.
float LayerDensityAt(vec2 x, int k, ivec3 size)
{
    if (WrapsAcross())
        x -= vec2(size.xy) * floor(x / vec2(size.xy));
    else
        x = clamp(x, vec2(0.0), vec2(size.xy - 1));
    vec2 b = floor(x);
    vec2 f = x - b;
    ivec3 i = ivec3(ivec2(b), k);
    float d00 = DensityAt(GridCell(i, size)), d10 = DensityAt(GridCell(i + ivec3(1, 0, 0), size));
    float d01 = DensityAt(GridCell(i + ivec3(0, 1, 0), size)), d11 = DensityAt(GridCell(i + ivec3(1, 1, 0), size));
    return mix(mix(d00, d10, f.x), mix(d01, d11, f.x), f.y);
}

void main()
{
    ivec3 size = imageSize(inputTexture3D);
    ivec3 q = ivec3(SpreadGlobalInvocationID());
    if (!Inside(q, size) || !Inside(q, imageSize(targetTexture)))
        return;
    vec3 h = CellKm(size);
    float density = DensityAt(q);

    float above = 0.5 * density;
    for (int k = q.z + 1; k < size.z; ++k)
        above += DensityAt(ivec3(q.xy, k));
    float skyDepth = above * extinctions.x * h.z;

    vec3 l = length(lightDirection) > 1e-6 ? normalize(lightDirection) : vec3(0.0, 0.0, 1.0);
    l = normalize(vec3(l.xy, max(l.z, 0.05)));
    vec2 stepCells = l.xy / l.z * h.z / h.xy;
    float along = 0.5 * density;
    vec2 x = vec2(q.xy);
    for (int k = q.z + 1; k < size.z; ++k)
    {
        x += stepCells;
        if (!WrapsAcross() && (any(lessThan(x, vec2(-0.5))) || any(greaterThan(x, vec2(size.xy) - 0.5))))
            break;
        along += LayerDensityAt(x, k, size);
    }
    float lightDepth = along * extinctions.x * h.z / l.z;

    float below = 0.5 * density;
    for (int k = 0; k < q.z; ++k)
        below += DensityAt(ivec3(q.xy, k));
    float columnDepth = skyDepth + below * extinctions.x * h.z;

    KeyframeTexel texel = MakeKeyframeTexel(density, lightDepth, skyDepth, columnDepth);
    imageStore(targetTexture, q, EncodeKeyframeTexel(texel));
}
