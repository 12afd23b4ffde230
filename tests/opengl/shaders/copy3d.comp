// Copies a 3D texture into a 3D image, texel by texel, and adds one.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

uniform sampler3D source3D;
layout(r32f) uniform writeonly image3D target3D;

void main()
{
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, textureSize(source3D, 0))))
        return;
    imageStore(target3D, p, texelFetch(source3D, p, 0) + 1.0);
}
