// Cube-map faces: the one convention of the render platform (platform/crossplatform/cubemaths.h holds
// the same table and functions for the C++ side).
//
// Faces are numbered 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z in world axes (x east, y north, z up): the
// layer order of a cube texture (GL_TEXTURE_CUBE_MAP_POSITIVE_X + i). A world direction samples
// texture(cube, d) directly. On face f, with the face axes F (out of the face), S and T below,
//     ma = dot(d, F), sc = dot(d, S), tc = dot(d, T),
//     s = (sc / ma + 1) / 2 along a row, t = (tc / ma + 1) / 2 across rows,
// and texel row 0 is t = 0. Writing texel (x, y) of face f from a compute shader therefore means the
// direction CubeFaceTexelDirection(f, ivec2(x, y), size).
//     face   F        S        T
//     0 +X   (+1,0,0) (0,0,-1) (0,-1,0)
//     1 -X   (-1,0,0) (0,0,+1) (0,-1,0)
//     2 +Y   (0,+1,0) (+1,0,0) (0,0,+1)
//     3 -Y   (0,-1,0) (+1,0,0) (0,0,-1)
//     4 +Z   (0,0,+1) (+1,0,0) (0,-1,0)
//     5 -Z   (0,0,-1) (-1,0,0) (0,-1,0)
// Matrices from the C++ side (row-vector convention) uploaded unchanged are applied as M * v here.
#ifndef ORVEL_COMMON_CUBE_GLSL
#define ORVEL_COMMON_CUBE_GLSL

void CubeFaceAxes(int face, out vec3 F, out vec3 S, out vec3 T)
{
    switch (face)
    {
    case 0: F = vec3(1.0, 0.0, 0.0);  S = vec3(0.0, 0.0, -1.0); T = vec3(0.0, -1.0, 0.0); break;
    case 1: F = vec3(-1.0, 0.0, 0.0); S = vec3(0.0, 0.0, 1.0);  T = vec3(0.0, -1.0, 0.0); break;
    case 2: F = vec3(0.0, 1.0, 0.0);  S = vec3(1.0, 0.0, 0.0);  T = vec3(0.0, 0.0, 1.0);  break;
    case 3: F = vec3(0.0, -1.0, 0.0); S = vec3(1.0, 0.0, 0.0);  T = vec3(0.0, 0.0, -1.0); break;
    case 4: F = vec3(0.0, 0.0, 1.0);  S = vec3(1.0, 0.0, 0.0);  T = vec3(0.0, -1.0, 0.0); break;
    default: F = vec3(0.0, 0.0, -1.0); S = vec3(-1.0, 0.0, 0.0); T = vec3(0.0, -1.0, 0.0); break;
    }
}

// The direction (not normalised; its F component is 1) through texture coordinate st of a face.
vec3 CubeFaceDirection(int face, vec2 st)
{
    vec3 F, S, T;
    CubeFaceAxes(face, F, S, T);
    return F + (2.0 * st.x - 1.0) * S + (2.0 * st.y - 1.0) * T;
}

// The direction through the centre of texel `texel` of a face `size` texels square.
vec3 CubeFaceTexelDirection(int face, ivec2 texel, int size)
{
    return CubeFaceDirection(face, (vec2(texel) + vec2(0.5)) / float(size));
}

// The face a direction samples and its texture coordinate there (ties: x before y before z). A zero or
// non-finite direction gives face 4 at (0.5, 0.5), as on the C++ side.
int CubeFaceAndTexCoord(vec3 d, out vec2 st)
{
    vec3 a = abs(d);
    if (all(equal(a, vec3(0.0))) || any(isnan(d)) || any(isinf(d)))
    {
        st = vec2(0.5);
        return 4;
    }
    int face;
    if (a.x >= a.y && a.x >= a.z)
        face = d.x > 0.0 ? 0 : 1;
    else if (a.y >= a.z)
        face = d.y > 0.0 ? 2 : 3;
    else
        face = d.z > 0.0 ? 4 : 5;
    vec3 F, S, T;
    CubeFaceAxes(face, F, S, T);
    float ma = dot(d, F);
    st = 0.5 * vec2(dot(d, S), dot(d, T)) / ma + 0.5;
    return face;
}

// The world direction (unit) seen through clip position clipXY of a face, from the face's inverse
// view-projection (GetCubeInvViewProjMatrix, uploaded unchanged). The division by w makes it the same
// for the matrix and its negation.
vec3 CubeClipToDirection(mat4 invViewProj, vec2 clipXY)
{
    vec4 p = invViewProj * vec4(clipXY, 0.5, 1.0);
    return normalize(p.xyz / p.w);
}

#endif
