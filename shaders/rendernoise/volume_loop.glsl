// The thread layout of the noise-volume passes: groups of 8 x 8 x 8 threads, and each thread writes every
// texel of the target whose coordinates it reaches in steps of the whole dispatch, so a dispatch of any
// size (however few groups) writes the whole texSize^3 volume exactly once.
#ifndef ORVEL_VOLUME_LOOP_GLSL
#define ORVEL_VOLUME_LOOP_GLSL

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

void WriteTexel(ivec3 t);

void main()
{
    int n = texSize;
    ivec3 stride = ivec3(gl_NumWorkGroups * gl_WorkGroupSize);
    ivec3 first = ivec3(gl_GlobalInvocationID);
    for (int z = first.z; z < n; z += stride.z)
        for (int y = first.y; y < n; y += stride.y)
            for (int x = first.x; x < n; x += stride.x)
                WriteTexel(ivec3(x, y, z));
}

#endif
