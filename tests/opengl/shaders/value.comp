// Writes one value that tells which pass ran: BASE_VALUE + PASS_VALUE + EXTRA_VALUE (from the caller).
#include "include/values.glsl"
layout(local_size_x = 1) in;

layout(std430) writeonly buffer outputValue
{
    float value[];
};

void main()
{
    value[0] = PassValue();
}
