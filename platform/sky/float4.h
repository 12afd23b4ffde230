#pragma once
// Four floats: colours (r, g, b, a) and directions (x, y, z, 0) of the sky layer.
#include <cmath>

namespace orvel::sky
{
struct float4
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr float4() = default;
    constexpr float4(float x_, float y_, float z_, float w_ = 0.0f) : x(x_), y(y_), z(z_), w(w_) {}
    // Reads four floats; a null pointer gives zero.
    explicit float4(const float* v)
    {
        if (v)
        {
            x = v[0];
            y = v[1];
            z = v[2];
            w = v[3];
        }
    }

    constexpr float4 operator+(const float4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr float4 operator-(const float4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr float4 operator-() const { return {-x, -y, -z, -w}; }
    // Component by component.
    constexpr float4 operator*(const float4& o) const { return {x * o.x, y * o.y, z * o.z, w * o.w}; }
    constexpr float4 operator/(const float4& o) const { return {x / o.x, y / o.y, z / o.z, w / o.w}; }
    constexpr float4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr float4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    float4& operator+=(const float4& o) { return *this = *this + o; }
    float4& operator-=(const float4& o) { return *this = *this - o; }
    float4& operator*=(const float4& o) { return *this = *this * o; }
    float4& operator*=(float s) { return *this = *this * s; }
    float4& operator/=(float s) { return *this = *this / s; }
    constexpr bool operator==(const float4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(const float4& o) const { return !(*this == o); }

    operator const float*() const { return &x; }
    operator float*() { return &x; }
};

constexpr float4 operator*(float s, const float4& v)
{
    return v * s;
}

// The cross product of the first three components; w of the result is 0.
constexpr float4 cross(const float4& a, const float4& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

// The dot product of the first three components.
constexpr float dot3(const float4& a, const float4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The length of all four components (a direction carries w = 0, so this is its 3D length).
inline float length(const float4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

static_assert(sizeof(float4) == 16, "float4 is four packed floats");
} // namespace orvel::sky
