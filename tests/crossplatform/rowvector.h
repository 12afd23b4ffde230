#pragma once
// Test helpers shared by the camera and cube-maths tests.
#include "platform/math/matrix4x4.h"
#include "platform/math/vector3.h"

#include <array>

namespace rowvector
{
constexpr float kPi = 3.14159265358979323846f;

// [p, w] * M for the row-vector convention, in double.
inline std::array<double, 4> RowTimes(const orvel::math::Vector3& p, float w, const orvel::math::Matrix4x4& m)
{
    const double v[4] = {p.x, p.y, p.z, w};
    std::array<double, 4> r{};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            r[j] += v[i] * double(m(i, j));
    return r;
}
} // namespace rowvector
