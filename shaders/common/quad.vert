// Vertex stage of full-target quads: pairs with any fragment stage that reads `texCoords`.
#include "common/quad.glsl"

out vec2 texCoords;

void main()
{
    texCoords = QuadTexCoords(gl_VertexID);
    gl_Position = vec4(QuadPosition(gl_VertexID), 0.0, 1.0);
}
