#pragma once
// Rotation quaternion (x, y, z, s): vector part x, y, z and scalar part s. The identity is (0, 0, 0, 1).
#include "platform/math/matrix4x4.h"
#include "platform/math/vector3.h"

namespace orvel::math
{
class Quaternion
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float s = 1.0f;

    Quaternion() = default;
    Quaternion(float x_, float y_, float z_, float s_) : x(x_), y(y_), z(z_), s(s_) {}
    // Rotation by `angleRadians` about `axis` (right-handed: counter-clockwise looking down the axis
    // towards the origin). The axis need not be unit length; a zero or non-finite axis gives the identity.
    Quaternion(const Vector3& axis, float angleRadians);
    // Four floats in the order x, y, z, s; a null pointer gives the identity.
    explicit Quaternion(const float* xyzs);

    // Hamilton product: (a * b) rotates by b first, then by a.
    Quaternion operator*(const Quaternion& o) const;
    Quaternion& operator*=(const Quaternion& o)
    {
        *this = *this * o;
        return *this;
    }
    bool operator==(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && s == o.s; }
    bool operator!=(const Quaternion& o) const { return !(*this == o); }

    float Length() const;
    // Scales to unit length in place; a zero or non-finite quaternion becomes the identity.
    void Normalise();
    Quaternion Normalised() const
    {
        Quaternion q(*this);
        q.Normalise();
        return q;
    }
    // (-x, -y, -z, s): the inverse rotation for a unit quaternion.
    Quaternion Conjugate() const { return Quaternion(-x, -y, -z, s); }
    // The multiplicative inverse (conjugate / squared length); the identity for a zero quaternion.
    Quaternion Inverse() const;

    // Rotates v by this quaternion (taken as unit length: q v q*).
    Vector3 Rotate(const Vector3& v) const;
    Vector3 operator*(const Vector3& v) const { return Rotate(v); }

    // The rotation matrix in the column-vector convention: ToMatrix().TransformDirection(v) equals
    // Rotate(v); its transpose is the row-vector form. Translation zero, element (3,3) is 1.
    Matrix4x4 ToMatrix() const;
};
} // namespace orvel::math
