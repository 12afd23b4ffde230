/*
 * Holds a camera's position, orientation and horizontal field of view, and derives its axes,
 * picking rays, view matrix and projection matrices from them. Local x is right, y is up and the
 * view runs along -z. The setters reject or clamp bad input, so the orientation they store has
 * unit length, which Rotate relies on. Matrices follow the row-vector convention, with the view
 * translation in row 3, and the view matrix pairs with the right-handed projections.
 */
#include "platform/crossplatform/camera.h"

#include "platform/base/runtimeerror.h"

#include <algorithm>
#include <cmath>

namespace orvel::crossplatform
{
using math::Matrix4x4;
using math::Quaternion;
using math::Vector3;

namespace
{
constexpr float kPi = 3.14159265358979323846f;

bool Finite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}



Vector3 Normalised(const Vector3& v)
{
    float l = std::sqrt(Dot(v, v));
    // A zero vector is returned unchanged rather than divided by zero.
    return l > 0.0f ? v / l : v;
}

// q v q* for a unit quaternion.
Vector3 Rotate(const Quaternion& q, const Vector3& v)
{
    Vector3 u(q.x, q.y, q.z);
    Vector3 t = Cross(u, v) * 2.0f;
    return v + t * q.s + Cross(u, t);
}

// The unit quaternion of the rotation whose matrix has the columns a, b, c (the images of x, y, z).
Quaternion FromBasis(const Vector3& a, const Vector3& b, const Vector3& c)
{
    // r[i][j] = column j, component i.
    const float r00 = a.x, r10 = a.y, r20 = a.z;
    const float r01 = b.x, r11 = b.y, r21 = b.z;
    const float r02 = c.x, r12 = c.y, r22 = c.z;
    float trace = r00 + r11 + r22;
    Quaternion q;
    if (trace > 0.0f)
    {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = Quaternion((r21 - r12) / s, (r02 - r20) / s, (r10 - r01) / s, 0.25f * s);
    }
    else if (r00 > r11 && r00 > r22)
    {
        float s = std::sqrt(1.0f + r00 - r11 - r22) * 2.0f;
        q = Quaternion(0.25f * s, (r01 + r10) / s, (r02 + r20) / s, (r21 - r12) / s);
    }
    else if (r11 > r22)
    {
        float s = std::sqrt(1.0f + r11 - r00 - r22) * 2.0f;
        q = Quaternion((r01 + r10) / s, 0.25f * s, (r12 + r21) / s, (r02 - r20) / s);
    }
    else
    {
        float s = std::sqrt(1.0f + r22 - r00 - r11) * 2.0f;
        q = Quaternion((r02 + r20) / s, (r12 + r21) / s, 0.25f * s, (r10 - r01) / s);
    }
    // Removes the rounding error left by the branches.
    float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.s * q.s);
    return Quaternion(q.x / l, q.y / l, q.z / l, q.s / l);
}
} // namespace

Matrix4x4 Camera::MakePerspectiveMatrix(float fovH, float fovV, float nearZ, float farZ, bool reverseDepth,
                                        bool rightHanded)
{
    // Written as negated comparisons so that NaN fails the test too.
    if (!(fovH > 0.0f && fovH < kPi) || !(fovV > 0.0f && fovV < kPi))
    {
        ORVEL_WARN("Projection with a field of view outside (0, pi): " << fovH << " x " << fovV
                                                                        << " radians; identity used");
        return Matrix4x4();
    }
    if (!(nearZ > 0.0f) || !std::isfinite(nearZ))
    {
        ORVEL_WARN("Projection with a near distance that is not positive: " << nearZ << "; identity used");
        return Matrix4x4();
    }
    // A far distance that is zero, negative or not finite asks for an infinite far plane.
    bool infinite = !(farZ > 0.0f) || !std::isfinite(farZ);
    if (!infinite && farZ <= nearZ)
    {
        ORVEL_WARN("Projection with a far distance " << farZ << " not beyond the near distance " << nearZ
                                                     << "; infinite far plane used");
        infinite = true;
    }
    // depth = alpha + beta / D, D the view-axis distance in front of the camera.
    double n = nearZ, f = farZ, alpha, beta;
    if (reverseDepth)
    {
        alpha = infinite ? 0.0 : n / (n - f);
        beta = infinite ? n : n * f / (f - n);
    }
    else
    {
        alpha = infinite ? 1.0 : f / (f - n);
        beta = infinite ? -n : n * f / (n - f);
    }
    // Clip w = k z_view = D.
    const float k = rightHanded ? -1.0f : 1.0f;
    Matrix4x4 m(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    m.m[0] = float(1.0 / std::tan(0.5 * fovH));
    m.m[5] = float(1.0 / std::tan(0.5 * fovV));
    // Clip z is alpha * D + beta, and the division by w = D turns it into alpha + beta / D.
    m.m[10] = float(alpha) * k;
    m.m[11] = k;
    m.m[14] = float(beta);
    return m;
}

Matrix4x4 Camera::MakeProjectionMatrix(float fovH, float fovV, float nearZ, float farZ)
{
    return MakePerspectiveMatrix(fovH, fovV, nearZ, farZ, false, true);
}

Matrix4x4 Camera::MakeDepthReversedProjectionMatrix(float fovH, float fovV, float nearZ, float farZ)
{
    return MakePerspectiveMatrix(fovH, fovV, nearZ, farZ, true, true);
}

void Camera::SetPosition(const Vector3& p)
{
    if (!Finite(p))
    {
        ORVEL_WARN("Camera position (" << p.x << ", " << p.y << ", " << p.z << ") is not finite; ignored");
        return;
    }
    position = p;
}

void Camera::SetOrientation(const Quaternion& q)
{
    float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.s * q.s);
    // A length near zero has no usable direction, and NaN fails the comparison; the previous
    // orientation is then kept.
    if (!(l > 1e-6f) || !std::isfinite(l))
    {
        ORVEL_WARN("Camera orientation (" << q.x << ", " << q.y << ", " << q.z << ", " << q.s
                                          << ") is not a rotation; ignored");
        return;
    }
    // Any other length is accepted and scaled to 1.
    orientation = Quaternion(q.x / l, q.y / l, q.z / l, q.s / l);
}

void Camera::LookInDirection(const Vector3& direction, const Vector3& up)
{
    float l = std::sqrt(Dot(direction, direction));
    if (!(l > 0.0f) || !std::isfinite(l))
    {
        ORVEL_WARN("Camera view direction (" << direction.x << ", " << direction.y << ", " << direction.z
                                             << ") has no length; ignored");
        return;
    }
    Vector3 forward = direction / l;
    Vector3 right = Cross(forward, Finite(up) ? up : Vector3(0, 0, 1));
    // An up vector that is zero or parallel to the view gives no right axis, so y is tried, then
    // x. Looking along (0, 0, -1) with up (0, 0, 1), the y fallback gives right (1, 0, 0) and
    // camera up (0, 1, 0).
    if (Dot(right, right) < 1e-12f)
        right = Cross(forward, Vector3(0.0f, 1.0f, 0.0f));
    if (Dot(right, right) < 1e-12f)
        right = Cross(forward, Vector3(1.0f, 0.0f, 0.0f));
    right = Normalised(right);
    Vector3 camUp = Cross(right, forward);
    // The third column is the image of local +z, which points backwards.
    orientation = FromBasis(right, camUp, -forward);
}

Vector3 Camera::GetRight() const
{
    return Rotate(orientation, Vector3(1.0f, 0.0f, 0.0f));
}
Vector3 Camera::GetUp() const
{
    return Rotate(orientation, Vector3(0.0f, 1.0f, 0.0f));
}
Vector3 Camera::GetViewDirection() const
{
    return Rotate(orientation, Vector3(0.0f, 0.0f, -1.0f));
}

void Camera::SetHorizontalFieldOfViewDegrees(float degrees)
{
    // Tested before the clamp, which would let NaN through.
    if (!std::isfinite(degrees))
    {
        ORVEL_WARN("Camera field of view " << degrees << " is not finite; ignored");
        return;
    }
    // Keeps the half angle below 90 degrees, where its tangent is still finite, and above 0, as
    // MakePerspectiveMatrix requires.
    float clamped = std::clamp(degrees, 1.0f, 179.0f);
    if (clamped != degrees)
        ORVEL_WARN("Camera field of view " << degrees << " degrees is outside [1, 179]; " << clamped << " used");
    horizontalFovDegrees = clamped;
}

float Camera::SafeAspect(float aspect)
{
    if (!(aspect > 0.0f) || !std::isfinite(aspect))
    {
        ORVEL_WARN("View aspect " << aspect << " is not positive; 1 used");
        return 1.0f;
    }
    return aspect;
}

float Camera::GetVerticalFieldOfView(float aspect) const
{
    aspect = SafeAspect(aspect);
    double h = double(horizontalFovDegrees) * double(kPi) / 180.0;
    // The tangents of the half angles scale with the aspect, not the angles themselves: 90 degrees
    // across at aspect 2 gives about 53.1 degrees down, not 45.
    return float(2.0 * std::atan(std::tan(0.5 * h) / double(aspect)));
}

Vector3 Camera::ScreenPositionToDirection(float x, float y, float aspect) const
{
    aspect = SafeAspect(aspect);
    float tanH = std::tan(0.5f * horizontalFovDegrees * kPi / 180.0f);
    float tanV = tanH / aspect;
    // Screen x and y run from 0 to 1 with y downwards, so (0, 0) is the top left corner and (0.5,
    // 0.5) gives the view direction. The point lies on the plane one unit in front of the camera.
    Vector3 local((2.0f * x - 1.0f) * tanH, (1.0f - 2.0f * y) * tanV, -1.0f);
    return Normalised(Rotate(orientation, local));
}

// The inverse of the camera's placement: the axes go into the columns, which transposes the
// rotation, and row 3 moves the camera position to the origin. For a camera at (0, 0, 10) with
// identity orientation, the world origin lands at view z = -10, which is 10 units in front.
Matrix4x4 Camera::MakeViewMatrix() const
{
    Vector3 axes[3] = {GetRight(), GetUp(), Rotate(orientation, Vector3(0.0f, 0.0f, 1.0f))};
    Matrix4x4 v;
    for (int j = 0; j < 3; ++j)
    {
        v(0, j) = axes[j].x;
        v(1, j) = axes[j].y;
        v(2, j) = axes[j].z;
        v(3, j) = -Dot(position, axes[j]);
        v(j, 3) = 0.0f;
    }
    v(3, 3) = 1.0f;
    return v;
}

Matrix4x4 Camera::MakeProjectionMatrix(float aspect) const
{
    // Passes the stored angle in radians and derives the vertical one from the aspect, so a change
    // of aspect leaves the horizontal view unchanged.
    float h = horizontalFovDegrees * kPi / 180.0f;
    return MakeProjectionMatrix(h, GetVerticalFieldOfView(aspect), viewSettings.nearZ, viewSettings.farZ);
}

Matrix4x4 Camera::MakeDepthReversedProjectionMatrix(float aspect) const
{
    float h = horizontalFovDegrees * kPi / 180.0f;
    return MakeDepthReversedProjectionMatrix(h, GetVerticalFieldOfView(aspect), viewSettings.nearZ,
                                             viewSettings.farZ);
}
} // namespace orvel::crossplatform
