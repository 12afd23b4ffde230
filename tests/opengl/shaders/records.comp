// Reads a constant record and an input array and writes one output record per input.
layout(local_size_x = 1) in;

struct Result
{
    vec4 position;
    int valid;
    float density;
    float light;
    float pad;
};

layout(std140, binding = 5) uniform TestConstants
{
    vec4 multiplier;
    ivec4 counts;
    float bias;
};

layout(std430) readonly buffer queryInputs
{
    vec4 inputs[];
};

layout(std430) writeonly buffer queryResults
{
    Result results[];
};

void main()
{
    uint i = gl_WorkGroupID.x;
    results[i].position = inputs[i] * multiplier;
    results[i].valid = counts.x + int(i);
    results[i].density = bias;
    results[i].light = float(i);
    results[i].pad = 0.0;
}
