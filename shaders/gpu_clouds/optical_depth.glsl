// The column march shared by the two relight passes: one thread per column of the output grid
// (8 x 8 columns per group, from group column threadOffset.x / 8 on). transformMatrix takes the
// output's texture coordinates (u, v, w) to box fractions of the density grid; w = 0 is the lit face.
// Each texel of the march receives the optical depth from the lit face to its centre: extinction x density
// integrated along the column by the trapezoid rule between the texels' centres (exact where the density
// ramps linearly between them, as the density texture's filter makes it), each step between centres cut
// into as many equal parts as keep every part within one texel of the density grid along every axis. The
// pass says where the march's texel (column, w) is stored (OutputTexel), given also its point f in box
// fractions.
#pragma once
#include "gpu_clouds/gpu_cloud_constants.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "common/spread_groups.glsl"

layout(r32f) uniform writeonly image3D targetTexture1;
uniform sampler3D densityTexture;

float DensityAt(vec3 f);
ivec3 OutputTexel(ivec3 marchTexel, vec3 f);
// The optical depth the light has crossed before it reaches the lit face of the march's grid.
float DepthBeforeStart(vec2 uv, float depthPerDensity);

// Parts of a step `step` (box fractions) that keep each part within one texel of the density grid.
int PartsOfStep(vec3 step)
{
    vec3 texels = abs(step) * vec3(textureSize(densityTexture, 0));
    return max(1, int(ceil(max(max(texels.x, texels.y), texels.z) - 1e-3)));
}

void MarchColumn()
{
    ivec3 size = imageSize(targetTexture1);
    ivec2 column = ivec2(SpreadGlobalInvocationID().xy) + ivec2(threadOffset.xy);
    if (any(greaterThanEqual(column, size.xy)))
        return;
    vec2 uv = (vec2(column) + 0.5) / vec2(size.xy);
    // Extinction per metre times the step in metres: optical depth per unit density.
    float depthPerDensity = extinctions.x * stepLength;
    // One step of the march, from a texel's centre to the next, in box fractions.
    vec3 step = (transformMatrix * vec4(0.0, 0.0, 1.0 / float(size.z), 0.0)).xyz;
    int parts = PartsOfStep(step);
    float depth = DepthBeforeStart(uv, depthPerDensity);
    float previous = 0.0;
    for (int w = 0; w < size.z; ++w)
    {
        vec3 f = (transformMatrix * vec4(uv, (float(w) + 0.5) / float(size.z), 1.0)).xyz;
        float density = DensityAt(f);
        // From the lit face to the first centre half a step of the first texel's density; from one centre
        // to the next the trapezoid rule over the step's parts.
        float between = 0.0;
        for (int i = 1; i < parts; ++i)
            between += DensityAt(f - step * (1.0 - float(i) / float(parts)));
        depth += w == 0 ? 0.5 * depthPerDensity * density
                        : depthPerDensity * (0.5 * (previous + density) + between) / float(parts);
        imageStore(targetTexture1, OutputTexel(ivec3(column, w), f), vec4(depth));
        previous = density;
    }
}
