// Points placed by a structured buffer read in the vertex stage, no vertex buffer: element i holds the pixel
// centre (x, y) in clip space and a value written as the colour.
#ifdef ORVEL_VERTEX_SHADER
struct PointVertex
{
    vec4 position; // clip x, y
    vec4 colour;
};
layout(std430) readonly buffer vertices
{
    PointVertex vertices_data[];
};
out vec4 pointColour;
void main()
{
    PointVertex v = vertices_data[gl_VertexID];
    gl_Position = vec4(v.position.xy, 0.5, 1.0);
    pointColour = v.colour;
}
#endif

#ifdef ORVEL_FRAGMENT_SHADER
in vec4 pointColour;
out vec4 colour;
void main()
{
    colour = pointColour;
}
#endif
