#include "platform/crossplatform/viewstruct.h"
#include "platform/base/runtimeerror.h"
#include <algorithm>
#include <cmath>

namespace orvel::crossplatform
{
math::Matrix4x4 MakeViewProjMatrix(const math::Matrix4x4& view, const math::Matrix4x4& projection)
{
    math::Matrix4x4 out;
    math::Multiply(out, view, projection);
    return out;
}

math::Matrix4x4 MakeWorldViewProjMatrix(const math::Matrix4x4& world, const math::Matrix4x4& view,
                                        const math::Matrix4x4& projection)
{
    math::Matrix4x4 worldView, out;
    math::Multiply(worldView, world, view);
    math::Multiply(out, worldView, projection);
    return out;
}

math::Matrix4x4 ModifyProjectionMatrix(const math::Matrix4x4& projection, float nearZ, float farZ)
{
    // Row-vector perspective: clip w = c z and clip z = a z + b for view z, with a = proj(2,2),
    // b = proj(3,2), c = proj(2,3). With s = |c| and the distance D = c z / s in front of the camera,
    // depth = a / c + (b / s) / D: alpha = a / c, beta = b / s; beta > 0 for reversed depth.
    const float a = projection(2, 2), b = projection(3, 2), c = projection(2, 3);
    if (c == 0.0f || b == 0.0f || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c))
    {
        ORVEL_WARN("ModifyProjectionMatrix: the projection is not perspective; left unchanged");
        return projection;
    }
    if (!(nearZ > 0.0f) || !std::isfinite(nearZ))
    {
        ORVEL_WARN("ModifyProjectionMatrix: near distance " << nearZ << " is not positive; projection unchanged");
        return projection;
    }
    const bool infinite = !(farZ > 0.0f) || !std::isfinite(farZ);
    if (!infinite && farZ <= nearZ)
    {
        ORVEL_WARN("ModifyProjectionMatrix: far distance " << farZ << " is not beyond the near distance " << nearZ
                                                            << "; projection unchanged");
        return projection;
    }
    const double s = std::fabs((double)c);
    const bool reversed = (double)b / s > 0.0;
    const double n = nearZ, f = farZ;
    double alpha, beta;
    if (reversed)
    {
        alpha = infinite ? 0.0 : n / (n - f);
        beta = infinite ? n : n * f / (f - n);
    }
    else
    {
        alpha = infinite ? 1.0 : f / (f - n);
        beta = infinite ? -n : n * f / (n - f);
    }
    math::Matrix4x4 out = projection;
    out(2, 2) = float(alpha * c);
    out(3, 2) = float(beta * s);
    return out;
}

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
