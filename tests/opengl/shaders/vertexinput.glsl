// Vertex stages that read vertex buffers through input layouts. Positions are clip-space x and y.
//  MESH:     a platform mesh (position, normal, texture coordinate); the colour is the normal's x, y, z and the
//            texture coordinate's u as alpha.
//  COLOURED: a 2D position and a normalised colour in slot 0, a per-instance offset in slot 1.
//  IDS:      a 2D position and an unsigned integer id; the colour is (id / 255, 0, 0, 1).
#ifdef ORVEL_VERTEX_SHADER
out vec4 vertexColour;
#if defined(MESH)
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
void main()
{
    gl_Position = vec4(position.xy, 0.5, 1.0);
    vertexColour = vec4(normal, uv.x);
}
#elif defined(COLOURED)
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 offset;
void main()
{
    gl_Position = vec4(position + offset, 0.5, 1.0);
    vertexColour = colour;
}
#elif defined(IDS)
layout(location = 0) in vec2 position;
layout(location = 1) in uint id;
void main()
{
    gl_Position = vec4(position, 0.5, 1.0);
    vertexColour = vec4(float(id) / 255.0, 0.0, 0.0, 1.0);
}
#endif
#endif

#ifdef ORVEL_FRAGMENT_SHADER
in vec4 vertexColour;
out vec4 colour;
void main()
{
    colour = vertexColour;
}
#endif
