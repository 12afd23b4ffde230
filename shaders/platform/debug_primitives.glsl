// Lines and triangles of the platform's diagnostic drawing: positions (x, y, z, w) times debugTransform give
// clip space; w is 0 for directions drawn at infinity. The geometry stage of wide lines turns each line into a
// quad debugParams.y pixels wide, after cutting it at the eye plane (passes with WIDE defined).
#include "platform/debug_constants.glsl"

#ifdef ORVEL_VERTEX_SHADER
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 vertexColour;
out vec4 primitiveColour;
void main()
{
    gl_Position = debugTransform * position;
    primitiveColour = vertexColour;
}
#endif

#ifdef ORVEL_GEOMETRY_SHADER
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;
in vec4 primitiveColour[];
out vec4 geometryColour;
void main()
{
    const float eps = 1.0e-5;
    vec4 p0 = gl_in[0].gl_Position, p1 = gl_in[1].gl_Position;
    vec4 c0 = primitiveColour[0], c1 = primitiveColour[1];
    if (p0.w < eps && p1.w < eps)
        return;
    if (p0.w < eps)
    {
        float t = (eps - p0.w) / (p1.w - p0.w);
        p0 = mix(p0, p1, t);
        c0 = mix(c0, c1, t);
    }
    else if (p1.w < eps)
    {
        float t = (eps - p1.w) / (p0.w - p1.w);
        p1 = mix(p1, p0, t);
        c1 = mix(c1, c0, t);
    }
    vec2 halfViewport = 0.5 * debugViewport.xy;
    vec2 s0 = p0.xy / p0.w * halfViewport, s1 = p1.xy / p1.w * halfViewport;
    vec2 along = s1 - s0;
    along = dot(along, along) > 1.0e-12 ? normalize(along) : vec2(1.0, 0.0);
    // Half the width across the line, in normalised device units.
    vec2 across = vec2(-along.y, along.x) * (0.5 * debugParams.y) / halfViewport;
    geometryColour = c0;
    gl_Position = vec4(p0.xy + across * p0.w, p0.zw);
    EmitVertex();
    gl_Position = vec4(p0.xy - across * p0.w, p0.zw);
    EmitVertex();
    geometryColour = c1;
    gl_Position = vec4(p1.xy + across * p1.w, p1.zw);
    EmitVertex();
    gl_Position = vec4(p1.xy - across * p1.w, p1.zw);
    EmitVertex();
    EndPrimitive();
}
#endif

#ifdef ORVEL_FRAGMENT_SHADER
#ifdef WIDE
in vec4 geometryColour;
#define FRAGMENT_COLOUR geometryColour
#else
in vec4 primitiveColour;
#define FRAGMENT_COLOUR primitiveColour
#endif
out vec4 colour;
void main()
{
    colour = FRAGMENT_COLOUR;
}
#endif
