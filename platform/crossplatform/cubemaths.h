#pragma once
// Cube-map faces and depth conversion: the one convention of this render platform.
//
// MATRICES. Every matrix here is an orvel::math::Matrix4x4 (row-major float[16]) in the ROW-VECTOR
// convention: a point p maps to p' = p M (p a row), the translation sits in elements 12, 13, 14.
// Uploaded unchanged into a std140/std430 block, GLSL (column-major by default) reads the transpose,
// so the shader writes M * v. A caller that transposes before upload writes v * M in the shader.
// A view-projection is view * projection in this order.
//
// VIEW SPACE. Ordinary views are right-handed and look down their -z axis (x right, y up), as the
// Camera makes them. "Left-handed" views look down +z (x right, y up), which is what the
// rightHanded = false variants below give.
//
// CUBE FACES. Faces are numbered 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z in WORLD axes (x east, y north,
// z up), the order of the Direct3D cube map and of GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, and a world
// direction d samples texture(cube, d) directly. On face f, with the face axes F (out of the face),
// S and T of the table, a direction d has
//     ma = dot(d, F), sc = dot(d, S), tc = dot(d, T),
//     texture coordinate s = (sc / ma + 1) / 2 along a row, t = (tc / ma + 1) / 2 across rows,
// and texel row 0 is t = 0 (the first row in memory, the first row of a DDS face). This is the
// sampling rule that OpenGL and Direct3D share:
//     face   F        S        T
//     0 +X   (+1,0,0) (0,0,-1) (0,-1,0)
//     1 -X   (-1,0,0) (0,0,+1) (0,-1,0)
//     2 +Y   (0,+1,0) (+1,0,0) (0,0,+1)
//     3 -Y   (0,-1,0) (+1,0,0) (0,0,-1)
//     4 +Z   (0,0,+1) (+1,0,0) (0,-1,0)
//     5 -Z   (0,0,-1) (-1,0,0) (0,-1,0)
// Face view matrices have view x along S and view y along T, and view z along -F (right-handed) or
// +F (left-handed). With a 90-degree projection of the same handedness, clip x / w = sc / ma and
// clip y / w = tc / ma; OpenGL's lower-left window origin (glClipControl(GL_LOWER_LEFT, ...)) then
// puts texel row 0 at clip y = -1, so drawing face f with its matrix into layer f of a cube texture
// fills exactly the texels that sampling with those directions reads. The right-handed face matrix
// is a rotation; the left-handed one is its mirror in the view z axis (determinant -1). Draw through a
// face matrix only with a projection of the same handedness: Camera's projections are right-handed, so
// they go with rightHanded = true; a left-handed face matrix through them sees what lies behind the face.
// The left-handed matrices serve where the third column must be the face direction F itself (the view
// z axis in world space) and for GetCubeInvViewProjMatrix, which pairs them with a left-handed projection.
// shaders/common/cube.glsl holds the same table and functions for the shaders.
//
// DEPTH. Depth runs 0..1 (glClipControl(..., GL_ZERO_TO_ONE)). Ordinary projections put depth 0 at
// the near plane and 1 at the far plane; depth-reversed ones put 1 at the near plane and 0 at the far
// plane. A far distance of 0 (or below, or not finite) means an INFINITE far plane: depth reaches the
// far value only at infinity. Distances in the depth functions are along the view axis (view-space
// |z|), not along the ray.
#include "platform/crossplatform/platformtypes.h"
#include "platform/crossplatform/viewstruct.h"
#include "platform/math/matrix4x4.h"
#include "platform/math/vector3.h"

namespace orvel::crossplatform
{
//------------------------------------------------------------------------------------------------------------
// The face table.

// The axes F, S, T of a face (see the table). A face outside 0..5 is reported and treated as 0.
void GetCubeFaceAxes(int face, math::Vector3& F, math::Vector3& S, math::Vector3& T);
// The direction (not normalised; its F component is 1) through texture coordinate (s, t) of a face.
math::Vector3 GetCubeFaceDirection(int face, float s, float t);
// The face a direction samples and its texture coordinate there; ties go to x before y before z,
// as the major-axis choice of the samplers. A zero or non-finite direction gives face 4 at (0.5, 0.5).
int GetCubeFaceAndTexCoord(const math::Vector3& direction, float& s, float& t);

//------------------------------------------------------------------------------------------------------------
// Face matrices. reverseDepth selects the depth-reversed projection where a projection is involved;
// the view matrices do not depend on it (it is there so that every cube function takes the same pair).

// The view matrix of a face for a camera at the origin.
math::Matrix4x4 GetCubeMatrix(int face, bool reverseDepth, bool rightHanded);
// The view matrix of a face for a camera at `position` (world metres).
math::Matrix4x4 GetCubeMatrixAtPosition(int face, const math::Vector3& position, bool reverseDepth,
                                        bool rightHanded);
void GetCubeMatrixAtPosition(float* out16, int face, const float* position3, bool reverseDepth, bool rightHanded);
// The six face view matrices around a position.
void MakeCubeMatrices(math::Matrix4x4 out[6], const math::Vector3& position, bool reverseDepth, bool rightHanded);
// The face's 90-degree projection with near plane 1 and an infinite far plane, of the given depth
// direction and handedness.
math::Matrix4x4 GetCubeProjectionMatrix(bool reverseDepth, bool rightHanded);
// The inverse of GetCubeMatrix(face, ...) * GetCubeProjectionMatrix(...): clip position to world
// (camera at the origin). (clip x, clip y, depth, 1) * M, divided by its w, is a world point seen
// through that clip position at that depth; any non-zero multiple of M (callers negate it) gives the
// same point after the division.
math::Matrix4x4 GetCubeInvViewProjMatrix(int face, bool reverseDepth, bool rightHanded);
void GetCubeInvViewProjMatrix(float* out16, int face, bool reverseDepth, bool rightHanded);

// The part of face `face` that a perspective view covers, as a texture-coordinate rectangle
// (x, y) lower corner, (z, w) upper corner, within [0, 1]; (0, 0, 0, 0) when the view sees nothing of
// the face. The view is given by its inverse view-projection in the COLUMN-VECTOR form (world = M * clip),
// the transpose of a row-vector inverse view-projection. Only the directions matter, not the camera
// position. A matrix without a finite eye (orthographic, singular) gives the whole face.
Float4 GetFrustumRangeOnCubeFace(int face, const math::Matrix4x4& invViewProjColumn);

//------------------------------------------------------------------------------------------------------------
// Depth.

// Parameters p that turn a depth-texture value d into the view-axis distance divided by maxDistance:
//     distance / maxDistance = (p.x * d + p.y) / (p.z * d + p.w)
// (shaders/common/depth.glsl, DepthToFadeDistance). For PROJECTION the projection
// must be perspective; for DISTANCE (the texture holds the view-axis distance in metres) it is not read.
// A maxDistance that is not positive and finite is reported and 1 is used instead.
Float4 GetDepthToDistanceParameters(DepthTextureStyle style, const math::Matrix4x4& projection, float maxDistance);
// The same for a view: its depth-texture style and projection.
Float4 GetDepthToDistanceParameters(const ViewStruct& view, float maxDistance);
// The same for a projection-style depth texture.
Float4 GetDepthToDistanceParameters(const math::Matrix4x4& projection, float maxDistance);
// The depth value at a view-axis distance, clamped to [0, 1]: distances at or inside the near plane
// (and distances <= 0) give the near-plane depth; an infinite distance the far-plane depth.
float GetDepthAtDistance(float distance, const math::Matrix4x4& projection);

// The view-projection of a camera moved to the origin: the view's rotation (its translation dropped)
// times the projection. Used for directions and for sky elements at infinity.
math::Matrix4x4 MakeCentredViewProjMatrix(const math::Matrix4x4& view, const math::Matrix4x4& projection);
void MakeCentredViewProjMatrix(float* out16, const float* view16, const float* projection16);

//------------------------------------------------------------------------------------------------------------
// Camera position.

// The camera position (world metres) and its viewing direction (unit) encoded in a right-handed view
// matrix (row-vector form, looking down view -z). Either output may be null. A singular view matrix
// is reported; the outputs are then the origin and (0, 0, -1).
void GetCameraPosVector(const float* view16, float* cameraPos3, float* viewDir3 = nullptr);
void GetCameraPosVector(const math::Matrix4x4& view, math::Vector3& cameraPos, math::Vector3& viewDir);
math::Vector3 GetCameraPosVector(const math::Matrix4x4& view);
} // namespace orvel::crossplatform
