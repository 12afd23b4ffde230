// A box around the camera drawn through a cube-face view-projection: each fragment writes the unit world
// direction from the camera to the point of the box it shows. 36 vertices, no vertex buffer.
layout(std140, binding = 6) uniform CubeDrawConstants
{
    mat4 viewProj;
    vec4 cameraPosition; // xyz
    float boxHalfSize;
};

#ifdef ORVEL_VERTEX_SHADER
out vec3 worldPosition;

void main()
{
    // Box side k: axis k / 2, on the positive side for even k; two triangles of corners (u, v).
    const vec2 corners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                    vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));
    int side = gl_VertexID / 6;
    int axis = side / 2;
    vec2 uv = corners[gl_VertexID % 6];
    vec3 p;
    p[axis] = (side % 2 == 0) ? 1.0 : -1.0;
    p[(axis + 1) % 3] = uv.x;
    p[(axis + 2) % 3] = uv.y;
    worldPosition = p * boxHalfSize;
    gl_Position = viewProj * vec4(worldPosition, 1.0);
}
#endif

#ifdef ORVEL_FRAGMENT_SHADER
in vec3 worldPosition;
out vec4 colour;

void main()
{
    colour = vec4(normalize(worldPosition - cameraPosition.xyz), 1.0);
}
#endif
