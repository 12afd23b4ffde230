/*
 * Checks that the small vector and matrix types used in shader records have a fixed memory layout
 * and exact arithmetic. Two templates carry the checks that apply to a whole type: one looks at
 * its raw bytes, the other at the language properties that make copying those bytes valid. The
 * tests share no state and can run in any order. Results are compared exactly, because the chosen
 * inputs have exact results or the expected value is computed by the same single operation.
 */
#include "clouds/keyframes/shaderrecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace
{
// Compares raw bytes, so it needs no knowledge of the members and is stricter than comparing
// values: a float of -0.0 equals 0 but has its sign bit set and would fail.
template <typename T> bool IsAllZeroBytes(const T& value)
{
    unsigned char zero[sizeof(T)] = {};
    return std::memcmp(&value, zero, sizeof(T)) == 0;
}

// Standard layout makes offsetof well defined, and trivial copying makes memcpy valid. A virtual
// function would break both by adding a hidden pointer to the object.
template <typename T> void ExpectPlainRecord()
{
    EXPECT_TRUE(std::is_standard_layout_v<T>);
    EXPECT_TRUE(std::is_trivially_copyable_v<T>);
    EXPECT_FALSE(std::is_polymorphic_v<T>);
}
} // namespace

TEST(ShaderRecords, LayoutMatchesTheShaders)
{
    EXPECT_EQ(sizeof(vec2), 8u);
    // Three floats and no padding. A vec3 rounded up to 16 bytes would shift whatever follows it
    // in a record.
    EXPECT_EQ(sizeof(vec3), 12u);
    EXPECT_EQ(sizeof(vec4), 16u);
    EXPECT_EQ(sizeof(int2), 8u);
    EXPECT_EQ(sizeof(int3), 12u);
    EXPECT_EQ(sizeof(int4), 16u);
    EXPECT_EQ(sizeof(uint2), 8u);
    EXPECT_EQ(sizeof(uint3), 12u);
    EXPECT_EQ(sizeof(uint4), 16u);
    EXPECT_EQ(sizeof(mat4), 64u);
    EXPECT_EQ(sizeof(mat4d), 128u);

    // Sizes alone would not notice two members that changed places; the offsets do.
    EXPECT_EQ(offsetof(vec4, x), 0u);
    EXPECT_EQ(offsetof(vec4, y), 4u);
    EXPECT_EQ(offsetof(vec4, z), 8u);
    EXPECT_EQ(offsetof(vec4, w), 12u);
    EXPECT_EQ(offsetof(vec3, z), 8u);
    EXPECT_EQ(offsetof(vec2, y), 4u);
    EXPECT_EQ(offsetof(int4, w), 12u);
    EXPECT_EQ(offsetof(int3, z), 8u);
    EXPECT_EQ(offsetof(int2, y), 4u);
    EXPECT_EQ(offsetof(uint4, w), 12u);
    EXPECT_EQ(offsetof(uint3, z), 8u);
    EXPECT_EQ(offsetof(uint2, y), 4u);

    // Arrays pack with no gaps, as the constant records need.
    EXPECT_EQ(sizeof(vec3[4]), 48u);
    // 6 times 16 bytes. The vec3 array above takes 4 times 12, where elements aligned to 16 bytes
    // would take 64.
    EXPECT_EQ(sizeof(uint4[6]), 96u);

    ExpectPlainRecord<vec2>();
    ExpectPlainRecord<vec3>();
    ExpectPlainRecord<vec4>();
    ExpectPlainRecord<int2>();
    ExpectPlainRecord<int3>();
    ExpectPlainRecord<int4>();
    ExpectPlainRecord<uint2>();
    ExpectPlainRecord<uint3>();
    ExpectPlainRecord<uint4>();
    ExpectPlainRecord<mat4>();
    ExpectPlainRecord<mat4d>();
}

TEST(ShaderRecords, DefaultConstructionGivesZerosEvenOverGarbage)
{
    // Construct into memory full of non-zero bytes so leftover values would show.
    alignas(16) unsigned char storage[256];
    // The pointer argument only tells the lambda which type to test; it is null and never
    // dereferenced.
    auto check = [&storage]<typename T>(T*) {
        // Refilled for each type, since the type before it left zeros in the same storage.
        std::memset(storage, 0xAB, sizeof(storage));
        // Whole elements only: a 12-byte vec3 fits 21 times into 256 bytes and leaves 4 unused, a
        // 128-byte mat4d fits twice.
        constexpr int n = sizeof(storage) / sizeof(T);
        for (int i = 0; i < n; i++)
        {
            // Written without parentheses on purpose: T() would zero a type that has no
            // constructor of its own and so hide a missing one. No destructor call is needed, as
            // these types are trivially copyable.
            T* element = new (storage + i * sizeof(T)) T;
            EXPECT_TRUE(IsAllZeroBytes(*element)) << "element " << i << " of a " << sizeof(T) << "-byte record";
        }
    };
    check(static_cast<vec2*>(nullptr));
    check(static_cast<vec3*>(nullptr));
    check(static_cast<vec4*>(nullptr));
    check(static_cast<int2*>(nullptr));
    check(static_cast<int3*>(nullptr));
    check(static_cast<int4*>(nullptr));
    check(static_cast<uint2*>(nullptr));
    check(static_cast<uint3*>(nullptr));
    check(static_cast<uint4*>(nullptr));
    check(static_cast<mat4*>(nullptr));
    check(static_cast<mat4d*>(nullptr));
}

TEST(ShaderRecords, Vec2Arithmetic)
{
    vec2 a = vec2(1, 2) * 3;
    EXPECT_EQ(a.x, 3.0f);
    EXPECT_EQ(a.y, 6.0f);
    vec2 d = vec2(1, 2) - vec2(3, 5);
    EXPECT_EQ(d.x, -2.0f);
    EXPECT_EQ(d.y, -3.0f);
    vec2 s = vec2(1, 2) + vec2(3, 5);
    EXPECT_EQ(s.x, 4.0f);
    EXPECT_EQ(s.y, 7.0f);

    vec2 v(1, 1);
    v += vec2(2, 3);
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, 4.0f);
    // The operator must return the vector itself and not a copy, which the address comparison
    // shows.
    vec2& r = (v -= vec2(1, 1));
    EXPECT_EQ(&r, &v);
    EXPECT_EQ(v.x, 2.0f);
    EXPECT_EQ(v.y, 3.0f);
}

TEST(ShaderRecords, Vec3ConstructionAndArithmetic)
{
    const int ints[3] = {1, 2, 3};
    vec3 fromInts(ints);
    EXPECT_EQ(fromInts.x, 1.0f);
    EXPECT_EQ(fromInts.y, 2.0f);
    EXPECT_EQ(fromInts.z, 3.0f);

    const float floats[3] = {0.5f, -1.5f, 2.25f};
    vec3 fromFloats(floats);
    EXPECT_EQ(fromFloats.y, -1.5f);
    vec3 assigned;
    assigned = ints;
    EXPECT_EQ(assigned.z, 3.0f);
    assigned = floats;
    EXPECT_EQ(assigned.z, 2.25f);

    // Step by step: (2, 4, 6), then (3, 5, 7), then (3, 5, 0). The three assignments after it give
    // (6, 10, 0), (7, 11, 1) and (7, 10, 1).
    vec3 v = vec3(1, 2, 3) * 2.0f + vec3(1, 1, 1) - vec3(0, 0, 7);
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, 5.0f);
    EXPECT_EQ(v.z, 0.0f);
    v *= 2.0f;
    v += vec3(1, 1, 1);
    v -= vec3(0, 1, 0);
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(v.y, 10.0f);
    EXPECT_EQ(v.z, 1.0f);

    // Division divides each component; it does not multiply by a reciprocal.
    vec3 third = vec3(1, 3, 10) / 3.0f;
    EXPECT_EQ(third.x, 1.0f / 3.0f);
    EXPECT_EQ(third.y, 1.0f);
    // This component tells the two methods apart: in float, 10 times the rounded 1/3 lands one
    // step above 10/3, while x and y come out the same either way.
    EXPECT_EQ(third.z, 10.0f / 3.0f);
    // A zero divisor is not caught: the components follow the floating-point rules and give
    // infinity with the sign of the numerator, or NaN for 0/0.
    vec3 byZero = vec3(1, -1, 0) / 0.0f;
    EXPECT_TRUE(std::isinf(byZero.x) && byZero.x > 0);
    EXPECT_TRUE(std::isinf(byZero.y) && byZero.y < 0);
    EXPECT_TRUE(std::isnan(byZero.z));
}

TEST(ShaderRecords, Vec4AndUintAssignment)
{
    const float f[4] = {1, 2, 3, 4};
    vec4 v;
    v = f;
    vec4 sum = v + vec4(10, 20, 30, 40);
    EXPECT_EQ(sum.x, 11.0f);
    EXPECT_EQ(sum.w, 44.0f);

    // A negative int converts modulo 2^32, so -1 becomes 4294967295.
    const int ints[2] = {-1, 2};
    uint2 u;
    u = ints;
    EXPECT_EQ(u.x, 4294967295u);
    EXPECT_EQ(u.y, 2u);
    const unsigned uns[2] = {7u, 8u};
    u = uns;
    EXPECT_EQ(u.x, 7u);
    EXPECT_EQ(u.y, 8u);
}

TEST(ShaderRecords, Mat4TransposeAndScale)
{
    // Each element holds its own index, so a misplaced one is recognised by its value. For row 1,
    // column 2, t.m[6] must hold 9.
    float values[16];
    for (int i = 0; i < 16; i++)
        values[i] = static_cast<float>(i);
    mat4 m;
    m = values;

    mat4 t = m;
    t.transpose();
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(t.m[4 * i + j], m.m[4 * j + i]) << i << "," << j;
    for (int d : {0, 5, 10, 15})
        EXPECT_EQ(t.m[d], static_cast<float>(d));
    // Transposing twice must restore the matrix bit for bit, which fails if an element was
    // overwritten before it was moved.
    t.transpose();
    EXPECT_EQ(std::memcmp(&t, &m, sizeof(mat4)), 0);

    m *= -2.0f;
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(m.m[i], -2.0f * i);
}

TEST(ShaderRecords, CopiesAreByteForByte)
{
    // The largest unsigned value would not survive a copy that went through float, which rounds it
    // to 2^32.
    uint4 a(1, 2, 3, 0xFFFFFFFFu);
    uint4 b = a;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(uint4)), 0);
    int3 c(-1, 0, 1);
    // Assignment to an existing object is tested here, copy construction above.
    int3 d;
    d = c;
    EXPECT_EQ(std::memcmp(&c, &d, sizeof(int3)), 0);
}
