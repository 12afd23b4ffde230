// "gpu_lighting_compute": the optical depth along the light to every texel of the light-space grid.
// Light space is sheared along the light, so each column follows one ray from the face the light
// enters (w = 0); the density is sampled where the ray is, through densSamplerState (wrapping
// horizontally when the layer wraps, clamped to the empty side faces otherwise). Outside the layer's
// height there is no cloud.
#include "gpu_clouds/optical_depth.glsl"

float DensityAt(vec3 f)
{
    if (f.z < 0.0 || f.z > 1.0)
        return 0.0;
    return texture(densityTexture, f).r;
}

// Light space sliced across the layer (a low light) starts its columns at a vertical face, partly
// inside the layer's height. Where the layer wraps, the cloud goes on beyond that face: the light has
// come through it from where it entered the layer, the top (or the base), so the march first walks
// back along the ray, one step at a time, until it leaves the layer's height. A layer that does not
// wrap has no cloud beyond the faces of its light space.
float DepthBeforeStart(vec2 uv, float depthPerDensity)
{
    if (wrap == 0u)
        return 0.0;
    ivec3 size = imageSize(targetTexture1);
    vec3 start = (transformMatrix * vec4(uv, 0.5 / float(size.z), 1.0)).xyz;
    // One step of the march towards the light, in box fractions.
    vec3 back = -(transformMatrix * vec4(0.0, 0.0, 1.0 / float(size.z), 0.0)).xyz;
    if (start.z <= 0.0 || start.z >= 1.0 || abs(back.z) < 1e-6)
        return 0.0;
    // Steps to leave the layer's height, and a bound on them (a light a few degrees above the horizon
    // crosses a few layer widths).
    int steps = min(int(ceil((back.z > 0.0 ? 1.0 - start.z : start.z) / abs(back.z))), 8 * size.z);
    float depth = 0.0;
    vec3 f = start;
    for (int i = 0; i < steps; ++i)
    {
        f += back;
        depth += depthPerDensity * DensityAt(f);
    }
    return depth;
}

// Light space itself is the output grid.
ivec3 OutputTexel(ivec3 marchTexel, vec3 f)
{
    return marchTexel;
}

void main()
{
    MarchColumn();
}
