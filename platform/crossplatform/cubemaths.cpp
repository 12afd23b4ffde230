/*
 * Turns one table of face axes into cube-map lookups, view matrices and coverage rectangles, and
 * turns perspective matrices into depth-to-distance constants. Directions, face matrices and
 * frustum clipping agree because they read the same table. The depth functions first reduce a
 * projection to two numbers with DepthLaw and then work on those alone. The code keeps no state of
 * its own between calls, and the pointer forms copy out a result that the matrix forms have
 * already finished.
 */
#include "platform/crossplatform/cubemaths.h"

#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel::crossplatform
{
using math::Matrix4x4;
using math::Vector3;

namespace
{
constexpr float kHalfPi = 1.57079632679489661923f;

// In each row S x T = -F: for +X, (0,0,-1) x (0,-1,0) = (-1,0,0). The right-handed view matrices
// rely on this to be rotations; flipping one sign in the table would mirror that face.
struct FaceAxes
{
    float F[3], S[3], T[3];
};
// The face table of cubemaths.h.
constexpr FaceAxes kFaces[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}},  // +X
    {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  // -X
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    // +Y
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},  // -Y
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},   // +Z
    {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}, // -Z
};

int CheckedFace(int face)
{
    if (face < 0 || face > 5)
    {
        ORVEL_WARN("Cube face " << face << " is outside 0..5; face 0 used");
        return 0;
    }
    return face;
}


// M * v for a column-vector matrix, homogeneous.
void MulColumn(const Matrix4x4& m, const float v[4], double out[4])
{
    for (int i = 0; i < 4; ++i)
        out[i] = double(m.m[4 * i]) * v[0] + double(m.m[4 * i + 1]) * v[1] + double(m.m[4 * i + 2]) * v[2] +
                 double(m.m[4 * i + 3]) * v[3];
}

// The perspective depth law depth = alpha + beta / D of a projection (row-vector form); false when the
// matrix is not a perspective projection.
bool DepthLaw(const Matrix4x4& p, double& alpha, double& beta)
{
    // For view-space z, clip z is z * m[10] + m[14] and clip w is z * k. Visible points have w >
    // 0, so w = D * |k|, which is why beta divides by |k|. With near plane 1 and an infinite far
    // plane, the reversed projection gives alpha 0, beta 1 and the ordinary one alpha 1, beta -1.
    double k = p.m[11];
    if (k == 0.0 || !std::isfinite(k) || !std::isfinite(p.m[10]) || !std::isfinite(p.m[14]) || p.m[15] != 0.0f)
        return false;
    alpha = double(p.m[10]) / k;
    beta = double(p.m[14]) / std::fabs(k);
    return std::isfinite(alpha) && std::isfinite(beta) && beta != 0.0;
}
} // namespace

//------------------------------------------------------------------------------------------------------------

void GetCubeFaceAxes(int face, Vector3& F, Vector3& S, Vector3& T)
{
    const FaceAxes& a = kFaces[CheckedFace(face)];
    F = Vector3(a.F);
    S = Vector3(a.S);
    T = Vector3(a.T);
}

Vector3 GetCubeFaceDirection(int face, float s, float t)
{
    Vector3 F, S, T;
    GetCubeFaceAxes(face, F, S, T);
    return F + S * (2.0f * s - 1.0f) + T * (2.0f * t - 1.0f);
}

int GetCubeFaceAndTexCoord(const Vector3& d, float& s, float& t)
{
    float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(az) || (ax == 0.0f && ay == 0.0f && az == 0.0f))
    {
        s = t = 0.5f;
        return 4;
    }
    int face;
    if (ax >= ay && ax >= az)
        face = d.x > 0.0f ? 0 : 1;
    else if (ay >= az)
        face = d.y > 0.0f ? 2 : 3;
    else
        face = d.z > 0.0f ? 4 : 5;
    // The sign tests above make ma positive, and the zero vector has already returned, so the
    // divisions are defined. For d = (2, 1, -1) the face is 0, ma = 2, sc = 1 and tc = -1, giving
    // s = 0.75 and t = 0.25.
    const FaceAxes& a = kFaces[face];
    float ma = Dot(d, Vector3(a.F));
    s = 0.5f * (Dot(d, Vector3(a.S)) / ma + 1.0f);
    t = 0.5f * (Dot(d, Vector3(a.T)) / ma + 1.0f);
    return face;
}

Matrix4x4 GetCubeMatrix(int face, bool reverseDepth, bool rightHanded)
{
    return GetCubeMatrixAtPosition(face, Vector3(), reverseDepth, rightHanded);
}

Matrix4x4 GetCubeMatrixAtPosition(int face, const Vector3& position, bool /*reverseDepth*/, bool rightHanded)
{
    Vector3 F, S, T;
    GetCubeFaceAxes(face, F, S, T);
    Vector3 Z = rightHanded ? -F : F;
    const Vector3 axes[3] = {S, T, Z};
    Matrix4x4 v;
    // Each axis fills a column, so the camera position itself maps to the origin. The fourth
    // column is not written here and must come from the default constructor as (0, 0, 0, 1). Face
    // 0 at (5, 0, 0), right-handed, takes the point (7, 0, 0) to view z = -7 + 5 = -2, in front of
    // the camera.
    for (int j = 0; j < 3; ++j)
    {
        v(0, j) = axes[j].x;
        v(1, j) = axes[j].y;
        v(2, j) = axes[j].z;
        v(3, j) = -Dot(position, axes[j]);
    }
    return v;
}

void GetCubeMatrixAtPosition(float* out16, int face, const float* position3, bool reverseDepth, bool rightHanded)
{
    if (!out16)
        return;
    Matrix4x4 m = GetCubeMatrixAtPosition(face, Vector3(position3), reverseDepth, rightHanded);
    std::copy(m.m, m.m + 16, out16);
}

void MakeCubeMatrices(Matrix4x4 out[6], const Vector3& position, bool reverseDepth, bool rightHanded)
{
    for (int f = 0; f < 6; ++f)
        out[f] = GetCubeMatrixAtPosition(f, position, reverseDepth, rightHanded);
}

Matrix4x4 GetCubeProjectionMatrix(bool reverseDepth, bool rightHanded)
{
    // The tangent of half the angle is 1, so clip x / w spans -1..1 exactly across one face and
    // the six views meet without gap or overlap.
    return Camera::MakePerspectiveMatrix(kHalfPi, kHalfPi, 1.0f, 0.0f, reverseDepth, rightHanded);
}

Matrix4x4 GetCubeInvViewProjMatrix(int face, bool reverseDepth, bool rightHanded)
{
    Matrix4x4 viewProj = GetCubeMatrix(face, reverseDepth, rightHanded) * GetCubeProjectionMatrix(reverseDepth, rightHanded);
    Matrix4x4 inv;
    // A face rotation and a perspective projection are never singular.
    viewProj.Inverse(inv);
    return inv;
}

void GetCubeInvViewProjMatrix(float* out16, int face, bool reverseDepth, bool rightHanded)
{
    if (!out16)
        return;
    Matrix4x4 m = GetCubeInvViewProjMatrix(face, reverseDepth, rightHanded);
    std::copy(m.m, m.m + 16, out16);
}

Float4 GetFrustumRangeOnCubeFace(int face, const Matrix4x4& ivp)
{
    face = CheckedFace(face);
    const Float4 whole{0.0f, 0.0f, 1.0f, 1.0f};
    // The eye is the clip-space point at infinity along z.
    const float eyeClip[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    double eyeH[4];
    // An orthographic view gives w = 0 here and falls back to the whole face. Dividing by w also
    // cancels any overall scale or sign of the matrix.
    MulColumn(ivp, eyeClip, eyeH);
    if (!(std::fabs(eyeH[3]) > 1e-20) || !std::isfinite(eyeH[3]))
        return whole;
    const double eye[3] = {eyeH[0] / eyeH[3], eyeH[1] / eyeH[3], eyeH[2] / eyeH[3]};

    // The four edge rays of the frustum, in order around it, through points at mid depth.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::vector<Vector3> poly;
    for (const auto& c : corners)
    {
        // Depth 0.5 is at a finite distance in both depth directions, whereas 0 or 1 may lie at
        // infinity, where w is 0. Reversed with near 1 and an infinite far plane, it is 2 metres
        // away.
        const float clip[4] = {c[0], c[1], 0.5f, 1.0f};
        double p[4];
        MulColumn(ivp, clip, p);
        if (!(std::fabs(p[3]) > 1e-30) || !std::isfinite(p[3]))
            return whole;
        Vector3 d(float(p[0] / p[3] - eye[0]), float(p[1] / p[3] - eye[1]), float(p[2] / p[3] - eye[2]));
        if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z))
            return whole;
        poly.push_back(d);
    }

    // Clip the cone of rays to the face's own cone: ma >= |sc| and ma >= |tc|.
    const FaceAxes& a = kFaces[face];
    const Vector3 F(a.F), S(a.S), T(a.T);
    // The four planes together also force ma >= 0, as (F - S) + (F + S) = 2F, so rays behind the
    // face need no fifth plane.
    const Vector3 planes[4] = {F - S, F + S, F - T, F + T};
    for (const Vector3& n : planes)
    {
        std::vector<Vector3> out;
        for (size_t i = 0; i < poly.size(); ++i)
        {
            const Vector3& p = poly[i];
            const Vector3& q = poly[(i + 1) % poly.size()];
            float dp = Dot(n, p), dq = Dot(n, q);
            if (dp >= 0.0f)
                out.push_back(p);
            // The two dots lie on different sides, so dp - dq cannot be 0. Going from (ma, sc) =
            // (1, 0) to (1, 3) against F - S, dp = 1 and dq = -2, so the cut is a third of the way
            // along, at sc = 1.
            if ((dp >= 0.0f) != (dq >= 0.0f))
                out.push_back(p + (q - p) * (dp / (dp - dq)));
        }
        poly.swap(out);
        if (poly.empty())
            break;
    }
    if (poly.size() < 3)
        return Float4{};
    float x0 = 1.0f, y0 = 1.0f, x1 = 0.0f, y1 = 0.0f;
    int used = 0;
    for (const Vector3& d : poly)
    {
        float ma = Dot(d, F);
        if (!(ma > 0.0f))
            continue;
        float s = std::clamp(0.5f * (Dot(d, S) / ma + 1.0f), 0.0f, 1.0f);
        float t = std::clamp(0.5f * (Dot(d, T) / ma + 1.0f), 0.0f, 1.0f);
        x0 = std::min(x0, s);
        y0 = std::min(y0, t);
        x1 = std::max(x1, s);
        y1 = std::max(y1, t);
        ++used;
    }
    if (used == 0 || x1 <= x0 || y1 <= y0)
        return Float4{};
    return Float4{x0, y0, x1, y1};
}

Float4 GetDepthToDistanceParameters(DepthTextureStyle style, const Matrix4x4& projection, float maxDistance)
{
    if (!(maxDistance > 0.0f) || !std::isfinite(maxDistance))
    {
        ORVEL_WARN("Maximum distance " << maxDistance << " is not positive; 1 used");
        maxDistance = 1.0f;
    }
    if (style == DISTANCE)
        return Float4{1.0f / maxDistance, 0.0f, 0.0f, 1.0f};
    double alpha = 0.0, beta = 0.0;
    if (!DepthLaw(projection, alpha, beta))
    {
        ORVEL_WARN("Depth to distance: the projection is not a perspective projection");
        return Float4{0.0f, 0.0f, 0.0f, 1.0f};
    }
    // D / max = (beta / max) / (d - alpha); signs chosen so that the denominator is positive in range.
    double sign = beta < 0.0 ? -1.0 : 1.0;
    // Reversed with near 1, an infinite far plane and maxDistance 1000 gives (0, 0.001, 1, 0):
    // depth 0.01 becomes 0.1, or 100 metres. The ordinary projection gives (0, 0.001, -1, 1), and
    // depth 0.99 becomes the same 0.1.
    return Float4{0.0f, float(sign * beta / maxDistance), float(sign), float(-sign * alpha)};
}

Float4 GetDepthToDistanceParameters(const Matrix4x4& projection, float maxDistance)
{
    return GetDepthToDistanceParameters(PROJECTION, projection, maxDistance);
}

Float4 GetDepthToDistanceParameters(const ViewStruct& view, float maxDistance)
{
    return GetDepthToDistanceParameters(DepthTextureStyle(view.depthTextureStyle), view.proj, maxDistance);
}

float GetDepthAtDistance(float distance, const Matrix4x4& projection)
{
    double alpha = 0.0, beta = 0.0;
    if (!DepthLaw(projection, alpha, beta))
    {
        ORVEL_WARN("Depth at distance: the projection is not a perspective projection");
        return 0.0f;
    }
    const float nearDepth = beta > 0.0 ? 1.0f : 0.0f;
    if (!(distance > 0.0f))
        return nearDepth;
    double d = alpha + beta / double(distance);
    if (std::isnan(d))
        return nearDepth;
    // With a finite far plane alpha lies outside 0..1, so distances beyond it need the clamp:
    // ordinary with near 1 and far 10 has alpha 1.11.
    return float(std::clamp(d, 0.0, 1.0));
}

Matrix4x4 MakeCentredViewProjMatrix(const Matrix4x4& view, const Matrix4x4& projection)
{
    Matrix4x4 centred = view;
    // This must come before the product: afterwards these elements also hold the projection's own
    // depth offset.
    centred.m[12] = centred.m[13] = centred.m[14] = 0.0f;
    return centred * projection;
}

void MakeCentredViewProjMatrix(float* out16, const float* view16, const float* projection16)
{
    if (!out16 || !view16 || !projection16)
        return;
    Matrix4x4 m = MakeCentredViewProjMatrix(Matrix4x4(view16), Matrix4x4(projection16));
    std::copy(m.m, m.m + 16, out16);
}

void GetCameraPosVector(const Matrix4x4& view, Vector3& cameraPos, Vector3& viewDir)
{
    Matrix4x4 inv;
    if (!view.Inverse(inv))
    {
        ORVEL_WARN("Camera position from a singular view matrix");
        cameraPos = Vector3();
        viewDir = Vector3(0.0f, 0.0f, -1.0f);
        return;
    }
    // The inverse is the camera's world transform: rows are its axes, row 3 its position.
    cameraPos = Vector3(inv.m[12], inv.m[13], inv.m[14]);
    // Row 2 is view +z in the world, which points backwards in a right-handed view, hence the
    // minus sign below.
    Vector3 back(inv.m[8], inv.m[9], inv.m[10]);
    float l = std::sqrt(Dot(back, back));
    viewDir = l > 0.0f ? -back / l : Vector3(0.0f, 0.0f, -1.0f);
}

void GetCameraPosVector(const float* view16, float* cameraPos3, float* viewDir3)
{
    if (!view16)
        return;
    Vector3 pos, dir;
    GetCameraPosVector(Matrix4x4(view16), pos, dir);
    if (cameraPos3)
    {
        cameraPos3[0] = pos.x;
        cameraPos3[1] = pos.y;
        cameraPos3[2] = pos.z;
    }
    if (viewDir3)
    {
        viewDir3[0] = dir.x;
        viewDir3[1] = dir.y;
        viewDir3[2] = dir.z;
    }
}

Vector3 GetCameraPosVector(const Matrix4x4& view)
{
    Vector3 pos, dir;
    GetCameraPosVector(view, pos, dir);
    return pos;
}
} // namespace orvel::crossplatform
