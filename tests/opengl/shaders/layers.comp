// Writes and reads textures of several layers: 3D volumes by mip, cube maps and cube-map arrays through a
// layered image, and single texels of them into a one-row result image.
layout(std140, binding = 7) uniform LayerConstants
{
    ivec4 size;  // x, y, z (layers or slices) of the texture as the pass sees it
    vec4 value;  // x: added to every written value
};

#if defined(FILL_VOLUME)
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(r32f) uniform writeonly image3D volumeOut;
void main()
{
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, size.xyz)))
        return;
    imageStore(volumeOut, p, vec4(value.x + float(p.z)));
}
#elif defined(READ_VOLUME)
// One texel per slice: (0, 0, z) of the bound mip.
layout(local_size_x = 1) in;
uniform sampler3D volumeIn;
layout(r32f) uniform writeonly image2D resultsOut;
void main()
{
    int z = int(gl_GlobalInvocationID.x);
    if (z >= textureSize(volumeIn, 0).z)
        return;
    imageStore(resultsOut, ivec2(z, 0), texelFetch(volumeIn, ivec3(0, 0, z), 0));
}
#elif defined(FILL_LAYERS)
// Every layer (cube faces counted cube by cube) gets its layer number plus value.x.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 1) in;
layout(r32f) uniform writeonly image2DArray layersOut;
void main()
{
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, size.xyz)))
        return;
    imageStore(layersOut, p, vec4(value.x + float(p.z)));
}
#elif defined(READ_CUBE_ARRAY)
// Samples the centre of each face of each cube: result 6 * cube + face.
layout(local_size_x = 1) in;
uniform samplerCubeArray cubeIn;
layout(r32f) uniform writeonly image2D resultsOut;
void main()
{
    int i = int(gl_GlobalInvocationID.x);
    if (i >= size.z)
        return;
    const vec3 axes[6] = vec3[6](vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 1, 0), vec3(0, -1, 0), vec3(0, 0, 1),
                                 vec3(0, 0, -1));
    imageStore(resultsOut, ivec2(i, 0), textureLod(cubeIn, vec4(axes[i % 6], float(i / 6)), 0.0));
}
#elif defined(READ_LAYERS)
// Texel (0, 0) of every layer of the bound mip.
layout(local_size_x = 1) in;
uniform sampler2DArray arrayIn;
layout(r32f) uniform writeonly image2D resultsOut;
void main()
{
    int i = int(gl_GlobalInvocationID.x);
    if (i >= textureSize(arrayIn, 0).z)
        return;
    imageStore(resultsOut, ivec2(i, 0), texelFetch(arrayIn, ivec3(0, 0, i), 0));
}
#endif
