// Writes every texel of a 3D image with a value made from its coordinates and a constant offset.
layout(local_size_x = GROUP_SIZE, local_size_y = GROUP_SIZE, local_size_z = GROUP_SIZE) in;

layout(r32f) uniform writeonly image3D target3D;

layout(std140, binding = 3) uniform FillConstants
{
    vec4 scale;
    ivec4 size;
    float offset;
};

void main()
{
    ivec3 p = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(p, size.xyz)))
        return;
    float v = float(p.x) + 100.0 * float(p.y) + 10000.0 * float(p.z);
    imageStore(target3D, p, vec4(v * scale.x + offset));
}
