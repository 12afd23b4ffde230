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

// Light space itself is the output grid.
ivec3 OutputTexel(ivec3 marchTexel, vec3 f)
{
    return marchTexel;
}

void main()
{
    MarchColumn();
}
