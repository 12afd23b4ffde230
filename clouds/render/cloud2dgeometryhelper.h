#pragma once
// A flat disc mesh for a 2D cloud layer, built on the CPU: rings of vertices around a centre and one
// strip of 16-bit indices per pair of neighbouring rings.
#include "platform/base/memoryinterface.h"
#include "platform/math/vector3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::clouds
{
namespace detail
{
// A container allocator over a memory interface that asks for its blocks under a fixed tag, so a
// caller counting its interface's allocations can tell which array each block belongs to.
template <typename T> class Tagged2DAllocator
{
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    Tagged2DAllocator(orvel::base::MemoryInterface* m, const char* t) noexcept
        : memory(m ? m : orvel::base::GetDefaultMemoryInterface()), tag(t)
    {
    }
    template <typename U>
    Tagged2DAllocator(const Tagged2DAllocator<U>& other) noexcept
        : memory(other.GetMemoryInterface()), tag(other.GetTag())
    {
    }

    T* allocate(size_t n)
    {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        void* p = memory->AllocateTracked(n * sizeof(T), 0, tag);
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { memory->Deallocate(p); }

    orvel::base::MemoryInterface* GetMemoryInterface() const noexcept { return memory; }
    const char* GetTag() const noexcept { return tag; }
    template <typename U> bool operator==(const Tagged2DAllocator<U>& o) const noexcept
    {
        return memory == o.GetMemoryInterface();
    }

private:
    orvel::base::MemoryInterface* memory;
    const char* tag;
};
} // namespace detail

class Cloud2DGeometryHelper : public orvel::base::Referenced, public orvel::base::MemoryUsageInterface
{
public:
    struct Vertex
    {
        float x, y, z;
    };
    struct QuadStrip
    {
        std::vector<uint16_t> indices;
    };

    using VertexArray = std::vector<Vertex, detail::Tagged2DAllocator<Vertex>>;
    using QuadStripArray = std::vector<QuadStrip, detail::Tagged2DAllocator<QuadStrip>>;
    using IntArray = std::vector<int, detail::Tagged2DAllocator<int>>;

    // The tags under which the three arrays ask the memory interface for their blocks.
    static constexpr const char* kVertexTag =
        "orvel::base::MemoryInterfaceAllocator<struct orvel::clouds::Cloud2DGeometryHelper::Vertex>::allocate";
    static constexpr const char* kQuadStripTag =
        "orvel::base::MemoryInterfaceAllocator<struct orvel::clouds::Cloud2DGeometryHelper::QuadStrip>::allocate";
    static constexpr const char* kIntTag = "orvel::base::MemoryInterfaceAllocator<int>::allocate";

    // The arrays allocate through `memory` (the default interface when null). The grid is 24 rings of
    // 18 segments.
    explicit Cloud2DGeometryHelper(orvel::base::MemoryInterface* memory = nullptr);
    ~Cloud2DGeometryHelper() override;

    // n rings with the current segment count, and n + 1 strips.
    void Initialize(unsigned n);
    // Stores the grid and sizes the arrays for it; nothing when it is unchanged.
    void SetGrid(unsigned rings, unsigned segments);
    void GetGrid(unsigned& rings, unsigned& segments) const;
    // The first vector is the centre of the disc.
    void Update(const orvel::math::Vector3& a, const orvel::math::Vector3& b, const orvel::math::Vector3& c,
                const orvel::math::Vector3& d);

    const VertexArray& GetVertices() const { return vertices; }
    const QuadStripArray& GetQuadStrips() const { return quadStrips; }

    // Rings of radius i / rings × radius around the centre, and the strips joining neighbouring rings.
    void MakeDefaultGeometry(float radius);

    size_t GetMemoryUsage() const override;

private:
    orvel::math::Vector3 centre;
    orvel::math::Vector3 updated1;
    orvel::math::Vector3 updated2;
    orvel::math::Vector3 updated3;
    VertexArray vertices;
    QuadStripArray quadStrips;
    IntArray unused;
    uint32_t rings = 1;
    uint32_t segments = 0;
    float planetRadiusMetres = 6378000.0f;
    orvel::math::Vector3 spare[4];
};
} // namespace orvel::clouds
