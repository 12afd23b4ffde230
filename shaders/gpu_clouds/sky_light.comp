// "gpu_secondary_compute": the optical depth from the top of the layer down to every texel of the
// density grid (transformMatrix is the grid with z flipped, so the march starts at the top), stored at
// the density texel itself. The transfer turns it into the sky light and the secondary light of the
// keyframe texture.
#include "gpu_clouds/optical_depth.glsl"

ivec3 DensityTexel(vec3 f)
{
    ivec3 size = textureSize(densityTexture, 0);
    return clamp(ivec3(floor(f * vec3(size))), ivec3(0), size - 1);
}

float DensityAt(vec3 f)
{
    return texelFetch(densityTexture, DensityTexel(f), 0).r;
}

// The march starts at the top of the layer: the sky's light has crossed no cloud yet.
float DepthBeforeStart(vec2 uv, float depthPerDensity)
{
    return 0.0;
}

ivec3 OutputTexel(ivec3 marchTexel, vec3 f)
{
    return DensityTexel(f);
}

void main()
{
    MarchColumn();
}
