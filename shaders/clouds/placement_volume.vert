// "cloud_placement_volume": the wireframe of one cloud volume's box, 24 vertices drawn as a line list with no
// vertex buffer. The volume's transform takes box fractions of the layer to its own frame, where the box spans
// -extents to +extents (an ellipsoid is drawn as the box around it); the corners go back to box fractions,
// then to world metres in the layer's box, then to clip space.
#include "clouds/cloud_debug_constants.glsl"

out vec4 lineColour;

// Corner `end` (0 or 1) of edge `edge` (0 to 11) of the cube [-1, 1]^3: four edges along each axis.
vec3 CubeEdgeCorner(int edge, int end)
{
    int axis = edge / 4;
    int bits = edge % 4;
    float a = end == 0 ? -1.0 : 1.0;
    float b = (bits & 1) != 0 ? 1.0 : -1.0;
    float c = (bits & 2) != 0 ? 1.0 : -1.0;
    if (axis == 0)
        return vec3(a, b, c);
    if (axis == 1)
        return vec3(b, a, c);
    return vec3(b, c, a);
}

void main()
{
    vec3 q = CubeEdgeCorner(gl_VertexID / 2, gl_VertexID % 2) * volumeExtents;
    vec4 f = vec4(q, 1.0) * inverse(volumeTransform);
    vec3 fractions = f.xyz / (abs(f.w) > 1e-12 ? f.w : 1.0);
    vec3 world = boxOriginMetres + fractions * boxSizeMetres;
    gl_Position = worldToClip * vec4(world, 1.0);
    lineColour = debugColour;
}
