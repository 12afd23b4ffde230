#pragma once
// Three-component single-precision vector used for positions, directions and extents.
//
// The object is 16 bytes: x, y, z and a fourth float that is always zero when the vector is built
// by any constructor or operator here. Objects of this type are streamed as raw 16-byte blocks,
// so the pad must stay deterministic; nothing in this library writes a non-zero pad.
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace orvel::math
{
class Vector3
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Keeps the object 16 bytes; zero from every constructor and operator, never read.
    float pad = 0.0f;

    Vector3() = default;
    Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Reads three floats; a null pointer gives the zero vector.
    explicit Vector3(const float* v)
    {
        if (v)
        {
            x = v[0];
            y = v[1];
            z = v[2];
        }
    }

    // Components 0, 1, 2 are x, y, z. Any other index is a programming error: it is reported
    // (ORVEL_ASSERT) and x is returned, so no memory beyond the vector is touched.
    float& operator[](int i)
    {
        switch (i)
        {
        case 0:
            return x;
        case 1:
            return y;
        case 2:
            return z;
        default:
            return BadIndex();
        }
    }
    const float& operator[](int i) const { return const_cast<Vector3&>(*this)[i]; }

    // The three components as an array (x, y, z are contiguous).
    const float* Values() const { return &x; }
    float* Values() { return &x; }

    Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
    Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    // Divides each component (no reciprocal is formed), so division by 0 gives infinities or NaN
    // exactly as the float division does.
    Vector3 operator/(float s) const { return Vector3(x / s, y / s, z / s); }

    Vector3& operator+=(const Vector3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vector3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vector3& operator/=(float s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    // Component-wise equality of x, y, z (the pad is not compared).
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    float LengthSquared() const { return x * x + y * y + z * z; }
    // Scales the vector to unit length in place. A zero vector (or one whose length is not a
    // finite positive number) is left unchanged.
    void Normalise();
    // A unit-length copy; the zero vector (or a non-finite one) is returned unchanged.
    Vector3 Unit() const
    {
        Vector3 r(*this);
        r.Normalise();
        return r;
    }

private:
    float& BadIndex();
};

static_assert(sizeof(Vector3) == 16, "Vector3 is streamed as a 16-byte block");
static_assert(std::is_standard_layout_v<Vector3> && std::is_trivially_copyable_v<Vector3>);
static_assert(offsetof(Vector3, x) == 0 && offsetof(Vector3, y) == 4 && offsetof(Vector3, z) == 8);

inline Vector3 operator*(float s, const Vector3& v) { return v * s; }

inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float Length(const Vector3& v) { return v.Length(); }
inline float Distance(const Vector3& a, const Vector3& b) { return (a - b).Length(); }
inline Vector3 Unit(const Vector3& v) { return v.Unit(); }
// Component-by-component product and quotient ((a.x*b.x, a.y*b.y, a.z*b.z) and likewise /).
inline Vector3 ComponentMultiply(const Vector3& a, const Vector3& b) { return Vector3(a.x * b.x, a.y * b.y, a.z * b.z); }
inline Vector3 ComponentDivide(const Vector3& a, const Vector3& b) { return Vector3(a.x / b.x, a.y / b.y, a.z / b.z); }
} // namespace orvel::math
