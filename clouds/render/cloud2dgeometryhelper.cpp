#include "clouds/render/cloud2dgeometryhelper.h"

#include <cmath>
#include <numbers>

namespace orvel::clouds
{
Cloud2DGeometryHelper::Cloud2DGeometryHelper(orvel::base::MemoryInterface* memory)
    : vertices(detail::Tagged2DAllocator<Vertex>(memory, kVertexTag)),
      quadStrips(detail::Tagged2DAllocator<QuadStrip>(memory, kQuadStripTag)),
      unused(detail::Tagged2DAllocator<int>(memory, kIntTag))
{
    (void)planetRadiusMetres;
    SetGrid(24, 18);
}

Cloud2DGeometryHelper::~Cloud2DGeometryHelper()
{
    vertices.clear();
    vertices.shrink_to_fit();
    quadStrips.clear();
    quadStrips.shrink_to_fit();
    unused.clear();
    unused.shrink_to_fit();
}

void Cloud2DGeometryHelper::Initialize(unsigned n)
{
    rings = n;
    SetGrid(n, segments);
    quadStrips.resize(size_t(n) + 1);
    vertices.resize((size_t(n) + 1) * segments);
}

void Cloud2DGeometryHelper::SetGrid(unsigned r, unsigned s)
{
    if (r == rings && s == segments)
        return;
    rings = r;
    segments = s;
    quadStrips.resize(r);
    vertices.resize((size_t(r) + 1) * s);
}

void Cloud2DGeometryHelper::GetGrid(unsigned& r, unsigned& s) const
{
    r = rings;
    s = segments;
}

void Cloud2DGeometryHelper::Update(const orvel::math::Vector3& a, const orvel::math::Vector3& b,
                                   const orvel::math::Vector3& c, const orvel::math::Vector3& d)
{
    centre = a;
    updated1 = b;
    updated2 = c;
    updated3 = d;
}

void Cloud2DGeometryHelper::MakeDefaultGeometry(float radius)
{
    const uint32_t R = rings, S = segments;
    vertices.resize((size_t(R) + 1) * S);
    // One strip joins each pair of neighbouring rings: none for a grid of fewer than two rings.
    quadStrips.resize(R > 1 ? R - 1 : 0);
    unused.clear();

    size_t v = 0;
    for (uint32_t i = 0; i < R; i++)
    {
        const float r = float(i) / float(R) * radius;
        for (uint32_t j = 0; j < S; j++)
        {
            const float angle = float(j) / float(S) * 2.0f * std::numbers::pi_v<float>;
            vertices[v++] = Vertex{centre.x + r * std::sin(angle), centre.y + r * std::cos(angle), 0.0f};
        }
    }

    // A strip is made afresh on every call, so building twice gives the same mesh, not strips that
    // run over their rings twice. With no segments there is nothing to join.
    for (auto& strip : quadStrips)
        strip.indices.clear();
    if (S == 0)
        return;
    for (uint32_t i = 1; i < R; i++)
    {
        auto& strip = quadStrips[i - 1].indices;
        strip.reserve(2 * (size_t(S) + 1));
        // Indices are 16-bit: they wrap past 65535 vertices, which a strip cannot address.
        const uint16_t inner = uint16_t((i - 1) * S), outer = uint16_t(i * S);
        for (uint32_t j = 0; j <= S; j++)
        {
            const uint16_t k = uint16_t(j % S);
            strip.push_back(uint16_t(inner + k));
            strip.push_back(uint16_t(outer + k));
        }
    }
}

size_t Cloud2DGeometryHelper::GetMemoryUsage() const
{
    const uint32_t bytes = 264u + 12u * uint32_t(vertices.size()) + 24u * uint32_t(quadStrips.size()) +
                           8u * (rings + 1u) * segments;
    return bytes;
}
} // namespace orvel::clouds
