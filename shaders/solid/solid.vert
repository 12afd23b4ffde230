// Mesh vertices to clip space, with their world position and normal.
#include "solid_constants.glsl"

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texCoords;

out vec3 worldPosition;
out vec3 worldNormal;

void main()
{
    worldPosition = (world * vec4(position, 1.0)).xyz;
    worldNormal = transpose(inverse(mat3(world))) * normal;
    gl_Position = worldViewProj * vec4(position, 1.0);
}
