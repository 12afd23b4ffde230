#pragma once
// Small float helpers of the cloud renderers, in the forms their shaders use (saturate and the float
// lerp are clouds/keyframes/cloudkeyframer.h's).
#include "clouds/keyframes/shaderrecords.h"

#include <cmath>

namespace orvel::clouds
{
// a (1 - t) + b t.
inline vec3 lerp(const vec3& a, const vec3& b, float t)
{
    return a * (1.0f - t) + b * t;
}

// The component maximum.
inline uint2 max(const uint2& a, const uint2& b)
{
    return uint2(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y);
}

// The nearest whole number, halves away from zero.
inline float NearestInteger(float x)
{
    return x >= 0.0f ? std::floor(x + 0.5f) : std::ceil(x - 0.5f);
}

// The fractional part, x minus its truncation towards zero, plus 1 for a negative x: in [0, 1) except
// at negative whole numbers, which give 1 (the same place for a lookup that wraps).
inline float frac(float x)
{
    float f = x - std::trunc(x);
    if (x < 0.0f)
        f += 1.0f;
    return f;
}

inline vec3 frac(const vec3& v)
{
    return vec3(frac(v.x), frac(v.y), frac(v.z));
}
} // namespace orvel::clouds
