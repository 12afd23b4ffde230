#pragma once
// Small vector and matrix records whose layout the shaders share: 32-bit components (64-bit for
// mat4d) in declaration order, no padding, no virtual functions, copied byte for byte. A constant
// record built from them can be copied into a GPU buffer as it is.
//
// Every default constructor gives zeros, so an array of any of these records starts zero-filled.
// Operations follow the forms the library calls; some in-place forms deliberately return nothing.
#include <cmath>

struct vec2
{
    float x, y;

    vec2() : x(0.0f), y(0.0f) {}
    vec2(float x_, float y_) : x(x_), y(y_) {}

    vec2 operator*(float f) const { return vec2(x * f, y * f); }
    vec2 operator+(const vec2& v) const { return vec2(x + v.x, y + v.y); }
    vec2 operator-(const vec2& v) const { return vec2(x - v.x, y - v.y); }
    void operator+=(const vec2& v)
    {
        x += v.x;
        y += v.y;
    }
    vec2& operator-=(const vec2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    // Exact equality of both components.
    bool operator==(const vec2& v) const { return x == v.x && y == v.y; }
};

struct vec3
{
    float x, y, z;

    vec3() : x(0.0f), y(0.0f), z(0.0f) {}
    vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Three ints, each converted to float.
    vec3(const int* v) { operator=(v); }
    // Three floats.
    vec3(const float* v) { operator=(v); }

    void operator=(const int* v)
    {
        x = static_cast<float>(v[0]);
        y = static_cast<float>(v[1]);
        z = static_cast<float>(v[2]);
    }
    void operator=(const float* v)
    {
        x = v[0];
        y = v[1];
        z = v[2];
    }
    vec3& operator=(const vec3&) = default;

    vec3 operator*(float f) const { return vec3(x * f, y * f, z * f); }
    // Divides each component (no reciprocal), so a division by 0 gives infinities or NaN.
    vec3 operator/(float f) const { return vec3(x / f, y / f, z / f); }
    vec3 operator+(const vec3& v) const { return vec3(x + v.x, y + v.y, z + v.z); }
    vec3 operator-(const vec3& v) const { return vec3(x - v.x, y - v.y, z - v.z); }
    void operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
    }
    void operator+=(const vec3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
    }
    void operator-=(const vec3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
    }
    // Component by component, in place.
    void operator*=(const vec3& v)
    {
        x *= v.x;
        y *= v.y;
        z *= v.z;
    }
};

// The square root of the sum of the squared components.
inline float length(const vec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

struct vec4
{
    float x, y, z, w;

    vec4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    void operator=(const float* v)
    {
        x = v[0];
        y = v[1];
        z = v[2];
        w = v[3];
    }
    vec4& operator=(const vec4&) = default;

    vec4 operator+(const vec4& v) const { return vec4(x + v.x, y + v.y, z + v.z, w + v.w); }
};

struct int2
{
    int x, y;

    int2() : x(0), y(0) {}
    int2(int x_, int y_) : x(x_), y(y_) {}
};

struct int3
{
    int x, y, z;

    int3() : x(0), y(0), z(0) {}
    int3(int x_, int y_, int z_) : x(x_), y(y_), z(z_) {}
};

struct int4
{
    int x, y, z, w;

    int4() : x(0), y(0), z(0), w(0) {}
    int4(int x_, int y_, int z_, int w_) : x(x_), y(y_), z(z_), w(w_) {}
};

struct uint2
{
    unsigned x, y;

    uint2() : x(0), y(0) {}
    uint2(unsigned x_, unsigned y_) : x(x_), y(y_) {}

    // Two ints, taken as unsigned (-1 becomes 4294967295).
    void operator=(const int* v)
    {
        x = static_cast<unsigned>(v[0]);
        y = static_cast<unsigned>(v[1]);
    }
    void operator=(const unsigned* v)
    {
        x = v[0];
        y = v[1];
    }
    uint2& operator=(const uint2&) = default;
};

struct uint3
{
    unsigned x, y, z;

    uint3() : x(0), y(0), z(0) {}
    uint3(unsigned x_, unsigned y_, unsigned z_) : x(x_), y(y_), z(z_) {}
};

struct uint4
{
    unsigned x, y, z, w;

    uint4() : x(0), y(0), z(0), w(0) {}
    uint4(unsigned x_, unsigned y_, unsigned z_, unsigned w_) : x(x_), y(y_), z(z_), w(w_) {}
};

// Sixteen floats, row by row: element (row i, column j) is m[4 * i + j].
struct mat4
{
    float m[16];

    mat4() : m{} {}

    void operator=(const float* v)
    {
        for (int i = 0; i < 16; i++)
            m[i] = v[i];
    }
    mat4& operator=(const mat4&) = default;

    void operator*=(float f)
    {
        for (float& e : m)
            e *= f;
    }
    // In place: element (i, j) changes places with element (j, i).
    void transpose()
    {
        for (int i = 0; i < 4; i++)
            for (int j = i + 1; j < 4; j++)
            {
                float t = m[4 * i + j];
                m[4 * i + j] = m[4 * j + i];
                m[4 * j + i] = t;
            }
    }
};

// Sixteen doubles, row by row.
struct mat4d
{
    double m[16];

    mat4d() : m{} {}
};

static_assert(sizeof(vec2) == 8 && sizeof(vec3) == 12 && sizeof(vec4) == 16);
static_assert(sizeof(int2) == 8 && sizeof(int3) == 12 && sizeof(int4) == 16);
static_assert(sizeof(uint2) == 8 && sizeof(uint3) == 12 && sizeof(uint4) == 16);
static_assert(sizeof(mat4) == 64 && sizeof(mat4d) == 128);
