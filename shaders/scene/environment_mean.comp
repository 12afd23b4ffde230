// The mean colour of an environment cube over all directions: each texel of the chosen mip weighs the solid
// angle it covers on the unit sphere, so the mean is the cube's average radiance (the irradiance a
// white Lambertian sphere would see, divided by pi). One work group of 64 threads.
#include "scene_constants.glsl"

layout(local_size_x = 64) in;

uniform sampler2DArray environmentFaces;
layout(rgba32f) uniform writeonly image2D environmentMeanImage;

shared vec4 partial[64];

// The solid angle of the part of a face from its centre to (x, y) in face coordinates (-1 to 1), signed.
float CornerArea(float x, float y)
{
    return atan(x * y, sqrt(x * x + y * y + 1.0));
}

void main()
{
    uint id = gl_LocalInvocationIndex;
    int size = max(environmentSize, 1);
    int texelsPerFace = size * size;
    vec4 sum = vec4(0.0);
    float step = 2.0 / float(size);
    for (int i = int(id); i < 6 * texelsPerFace; i += 64)
    {
        int face = i / texelsPerFace;
        int t = i - face * texelsPerFace;
        ivec2 texel = ivec2(t % size, t / size);
        float x0 = -1.0 + float(texel.x) * step, y0 = -1.0 + float(texel.y) * step;
        float x1 = x0 + step, y1 = y0 + step;
        float w = CornerArea(x0, y0) - CornerArea(x0, y1) - CornerArea(x1, y0) + CornerArea(x1, y1);
        vec3 c = texelFetch(environmentFaces, ivec3(texel, face), environmentMip).rgb;
        sum += vec4(c * w, w);
    }
    partial[id] = sum;
    barrier();
    for (uint s = 32u; s > 0u; s >>= 1u)
    {
        if (id < s)
            partial[id] += partial[id + s];
        barrier();
    }
    if (id == 0u)
        imageStore(environmentMeanImage, ivec2(0, 0), vec4(partial[0].rgb / max(partial[0].w, 1e-20), 1.0));
}
