#include "platform/crossplatform/viewstruct.h"
#include <algorithm>
#include <cmath>

namespace orvel::crossplatform
{
void ViewStruct::Init()
{
    math::Multiply(viewProj, view, proj);
    invViewProj = viewProj.Inverse();
    invView = view.Inverse();
    cam_pos = math::Vector3(invView(3, 0), invView(3, 1), invView(3, 2));

    // Row-vector projection: clip z = (view z) * proj(2,2) + proj(3,2), clip w = (view z) * proj(2,3).
    // Depth d = z / w at view depth s (along the axis that proj(2,3) picks) is d(s) = A + B / s with
    // A = proj(2,2) / proj(2,3) and B = proj(3,2) / proj(2,3). A perspective projection has proj(2,3) != 0.
    const float a = proj(2, 2), b = proj(3, 2), c = proj(2, 3);
    if (c != 0.0f)
    {
        const float A = a / c, B = b / c;
        // d(near) is 0 forward and 1 reversed; d(far) the other one; B / (d - A) gives the distance.
        auto distanceAt = [&](float d) -> float {
            float denom = d - A;
            if (denom == 0.0f)
                return 0.0f; // the depth of an infinite far plane
            return std::fabs(B / denom);
        };
        const float d0 = distanceAt(0.0f), d1 = distanceAt(1.0f);
        // Reversed when depth 1 lies nearer than depth 0 (an infinite far plane sits at depth 0).
        depthReversed = (d0 == 0.0f) || (d1 != 0.0f && d1 < d0);
        nearZ = depthReversed ? d1 : d0;
        farZ = depthReversed ? d0 : d1;
    }
    else
    {
        // Orthographic: d = z * a + b; the plane at d = 0 and the one at d = 1.
        if (a != 0.0f)
        {
            float z0 = std::fabs(-b / a), z1 = std::fabs((1.0f - b) / a);
            depthReversed = z1 < z0;
            nearZ = std::min(z0, z1);
            farZ = std::max(z0, z1);
        }
    }
    initialized = true;
}

void AmortizationStruct::setAmortization(int a)
{
    amortization = std::clamp(a, 1, 8);
}

UInt3 AmortizationStruct::scale() const
{
    return UInt3{(uint32_t)amortization, (uint32_t)amortization, 1u};
}

// The pixel order inside a block: an ordered-dither sequence for powers of two (so that consecutive
// frames land far apart), row by row otherwise.
UInt3 AmortizationStruct::offset() const
{
    const int a = amortization;
    const int n = a * a;
    const int fpi = std::max(framesPerIncrement, 1);
    int i = (frameCount / fpi) % n;
    if ((a & (a - 1)) == 0 && a > 1)
    {
        // Bit-interleaved (Bayer) order: bits of i alternate between x and y, most significant first.
        int bits = 0;
        while ((1 << bits) < a)
            bits++;
        uint32_t x = 0, y = 0;
        for (int b = 0; b < bits; ++b)
        {
            int bx = (i >> (2 * b)) & 1;
            int by = ((i >> (2 * b + 1)) & 1) ^ bx;
            x |= (uint32_t)bx << (bits - 1 - b);
            y |= (uint32_t)by << (bits - 1 - b);
        }
        return UInt3{x, y, 0u};
    }
    return UInt3{(uint32_t)(i % a), (uint32_t)(i / a), 0u};
}

void AmortizationStruct::reset()
{
    frameCount = 0;
    validRegion = Int4{};
}

void AmortizationStruct::validate(Int4 region)
{
    validRegion = region;
    frameCount++;
}

bool AmortizationStruct::isComplete() const
{
    return frameCount >= amortization * amortization * std::max(framesPerIncrement, 1);
}
} // namespace orvel::crossplatform
