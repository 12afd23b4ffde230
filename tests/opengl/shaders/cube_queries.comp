// Answers cube-face questions with the functions of common/cube.glsl, one query per invocation, so that
// the C++ side can compare them with its own. With SAMPLE_CUBE it also samples a cube texture in the
// query's direction.
#include "common/cube.glsl"
layout(local_size_x = 64) in;

struct CubeQuery
{
    vec4 direction;   // for CubeFaceAndTexCoord and the sample
    ivec4 faceTexel;  // face, texel x, texel y, face size: for CubeFaceDirection and CubeFaceTexelDirection
    vec4 texCoordClip; // s, t for CubeFaceDirection; clip x, y for CubeClipToDirection
    ivec4 matrix;     // x: the index of the inverse view-projection in cubeMatrices, -1 for none
};

struct CubeAnswer
{
    vec4 faceTexCoord; // face, s, t
    vec4 faceDirection;
    vec4 texelDirection;
    vec4 unprojected;
    vec4 sampled;
};

layout(std430) readonly buffer cubeQueries
{
    CubeQuery queries[];
};

layout(std430) readonly buffer cubeMatrices
{
    mat4 matrices[];
};

layout(std430) writeonly buffer cubeAnswers
{
    CubeAnswer answers[];
};

#ifdef SAMPLE_CUBE
uniform samplerCube cubeTexture;
#endif

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(queries.length()))
        return;
    CubeQuery q = queries[i];
    CubeAnswer a;
    vec2 st;
    int face = CubeFaceAndTexCoord(q.direction.xyz, st);
    a.faceTexCoord = vec4(float(face), st, 0.0);
    a.faceDirection = vec4(CubeFaceDirection(q.faceTexel.x, q.texCoordClip.xy), 0.0);
    a.texelDirection = vec4(CubeFaceTexelDirection(q.faceTexel.x, q.faceTexel.yz, q.faceTexel.w), 0.0);
    a.unprojected = vec4(0.0);
    if (q.matrix.x >= 0)
        a.unprojected = vec4(CubeClipToDirection(matrices[q.matrix.x], q.texCoordClip.zw), 0.0);
#ifdef SAMPLE_CUBE
    a.sampled = textureLod(cubeTexture, q.direction.xyz, 0.0);
#else
    a.sampled = vec4(0.0);
#endif
    answers[i] = a;
}
