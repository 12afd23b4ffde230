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
// come through it from where it entered the layer, the top (or the base), so the march first integrates
// back along the ray from the face to where it leaves the layer's height, in the parts of a step the
// march takes, the last part cut where the ray leaves. A layer that does not wrap has no cloud beyond the
// faces of its light space.
float DepthBeforeStart(vec2 uv, float depthPerDensity)
{
    if (wrap == 0u)
        return 0.0;
    ivec3 size = imageSize(targetTexture1);
    vec3 face = (transformMatrix * vec4(uv, 0.0, 1.0)).xyz;
    // One step of the march towards the light, in box fractions.
    vec3 back = -(transformMatrix * vec4(0.0, 0.0, 1.0 / float(size.z), 0.0)).xyz;
    if (face.z <= 0.0 || face.z >= 1.0 || abs(back.z) < 1e-6)
        return 0.0;
    // Steps to leave the layer's height, bounded (a light a degree above the horizon crosses some tens of
    // layer widths).
    float steps = min((back.z > 0.0 ? 1.0 - face.z : face.z) / abs(back.z), float(64 * size.z));
    int parts = PartsOfStep(back);
    float total = steps * float(parts);
    int n = int(ceil(total));
    float depth = 0.0;
    for (int i = 0; i < n; ++i)
    {
        float part = min(total - float(i), 1.0);
        depth += part * DensityAt(face + back * (float(i) + 0.5 * part) / float(parts));
    }
    return depth * depthPerDensity / float(parts);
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
