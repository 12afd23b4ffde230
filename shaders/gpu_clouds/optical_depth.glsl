// The column march shared by the two relight passes: one thread per column of the output grid
// (8 x 8 columns per group, from group column threadOffset.x / 8 on). transformMatrix takes the
// output's texture coordinates (u, v, w) to box fractions of the density grid; w = 0 is the lit face.
// Each texel of the march receives the optical depth from the lit face to its centre: the sum of
// extinction x density x step over the texels before it and half of its own. The pass says where the
// march's texel (column, w) is stored (OutputTexel), given also its point f in box fractions.
#pragma once
#include "gpu_clouds/gpu_cloud_constants.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(r32f) uniform writeonly image3D targetTexture1;
uniform sampler3D densityTexture;

float DensityAt(vec3 f);
ivec3 OutputTexel(ivec3 marchTexel, vec3 f);
// The optical depth the light has crossed before it reaches the lit face of the march's grid.
float DepthBeforeStart(vec2 uv, float depthPerDensity);

void MarchColumn()
{
    ivec3 size = imageSize(targetTexture1);
    ivec2 column = ivec2(gl_GlobalInvocationID.xy) + ivec2(threadOffset.xy);
    if (any(greaterThanEqual(column, size.xy)))
        return;
    vec2 uv = (vec2(column) + 0.5) / vec2(size.xy);
    // Extinction per metre times the step in metres: optical depth per unit density.
    float depthPerDensity = extinctions.x * stepLength;
    float depth = DepthBeforeStart(uv, depthPerDensity);
    for (int w = 0; w < size.z; ++w)
    {
        vec3 f = (transformMatrix * vec4(uv, (float(w) + 0.5) / float(size.z), 1.0)).xyz;
        float halfStep = 0.5 * depthPerDensity * DensityAt(f);
        depth += halfStep;
        imageStore(targetTexture1, OutputTexel(ivec3(column, w), f), vec4(depth));
        depth += halfStep;
    }
}
