/*
 * Builds, combines and inverts rotation quaternions, and applies them to vectors directly or as a
 * matrix. Rotate and ToMatrix assume unit length, and the product does not restore it, so long
 * chains of products need Normalise against rounding drift.
 */
#include "platform/math/quaternion.h"

#include <cmath>

namespace orvel::math
{
Quaternion::Quaternion(const Vector3& axis, float angleRadians)
{
    Vector3 n = axis.Unit();
    // Written as a negated comparison so that a NaN length is also rejected. The member
    // initialisers have already set the identity.
    if (!(n.LengthSquared() > 0.5f) || !std::isfinite(angleRadians))
        return; // identity
    float h = 0.5f * angleRadians;
    float sh = std::sin(h);
    x = n.x * sh;
    y = n.y * sh;
    z = n.z * sh;
    s = std::cos(h);
}

Quaternion::Quaternion(const float* xyzs)
{
    if (!xyzs)
        return;
    x = xyzs[0];
    y = xyzs[1];
    z = xyzs[2];
    s = xyzs[3];
}

Quaternion Quaternion::operator*(const Quaternion& o) const
{
    return Quaternion(s * o.x + x * o.s + y * o.z - z * o.y, s * o.y - x * o.z + y * o.s + z * o.x,
                      s * o.z + x * o.y - y * o.x + z * o.s, s * o.s - x * o.x - y * o.y - z * o.z);
}

float Quaternion::Length() const { return std::sqrt(x * x + y * y + z * z + s * s); }

void Quaternion::Normalise()
{
    // Double holds the squares of large floats: 1e30 squared would overflow a float.
    double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z + double(s) * s);
    if (!(len > 0.0) || !std::isfinite(len))
    {
        *this = Quaternion();
        return;
    }
    x = float(x / len);
    y = float(y / len);
    z = float(z / len);
    s = float(s / len);
}

Quaternion Quaternion::Inverse() const
{
    float n2 = x * x + y * y + z * z + s * s;
    if (!(n2 > 0.0f) || !std::isfinite(n2))
        return Quaternion();
    return Quaternion(-x / n2, -y / n2, -z / n2, s / n2);
}

Vector3 Quaternion::Rotate(const Vector3& v) const
{
    // v' = v + 2 s (q x v) + 2 q x (q x v), with q the vector part.
    Vector3 q(x, y, z);
    // For a quarter turn about z and v = (1, 0, 0), t is (0, 1.414, 0); t * s adds (0, 1, 0) and
    // Cross(q, t) adds (-1, 0, 0), giving (0, 1, 0).
    Vector3 t = Cross(q, v) * 2.0f;
    return v + t * s + Cross(q, t);
}

Matrix4x4 Quaternion::ToMatrix() const
{
    float xx = x * x, yy = y * y, zz = z * z;
    float xy = x * y, xz = x * z, yz = y * z;
    float sx = s * x, sy = s * y, sz = s * z;
    return Matrix4x4(1 - 2 * (yy + zz), 2 * (xy - sz), 2 * (xz + sy), 0,  //
                     2 * (xy + sz), 1 - 2 * (xx + zz), 2 * (yz - sx), 0,  //
                     2 * (xz - sy), 2 * (yz + sx), 1 - 2 * (xx + yy), 0,  //
                     0, 0, 0, 1);
}
} // namespace orvel::math
