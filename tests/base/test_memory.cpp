/*
 * Checks three pieces of the memory layer: the default interface, the adapter that lets standard
 * containers allocate through an interface, and the reference-counted base. The default interface
 * is shared with other code, so its live-byte count is compared with a reading taken first, not
 * with zero. The adapter is tested with a stand-alone interface that records its own live blocks.
 */
#include "platform/base/memoryinterface.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <map>
#include <vector>

using orvel::base::MemoryInterface;

TEST(DefaultMemoryInterface, HonoursAlignmentAndCountsLiveBytes)
{
    MemoryInterface* m = orvel::base::GetDefaultMemoryInterface();
    size_t before = m->GetCurrentAllocationSize();
    std::vector<void*> blocks;
    for (size_t align : {0, 1, 8, 16, 64, 256, 4096})
    {
        void* p = m->AllocateTracked(100, align, "test");
        ASSERT_NE(p, nullptr);
        // Alignments below that of std::max_align_t, 0 included, are raised to it: where it is 16,
        // requests for 0, 1 and 8 all expect 16. This also keeps the modulo below from dividing by
        // zero.
        size_t expected = align < alignof(std::max_align_t) ? alignof(std::max_align_t) : align;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % expected, 0u) << "alignment " << align;
        blocks.push_back(p);
    }
    // Seven blocks of 100 bytes make 700: the count is of requested bytes, without padding, even
    // at alignment 4096.
    EXPECT_EQ(m->GetCurrentAllocationSize(), before + 700);
    for (void* p : blocks)
        m->Deallocate(p);
    EXPECT_EQ(m->GetCurrentAllocationSize(), before);
    m->Deallocate(nullptr);
}

TEST(DefaultMemoryInterface, RefusesImpossibleRequests)
{
    MemoryInterface* m = orvel::base::GetDefaultMemoryInterface();
    // Adding more than 8 bytes of padding or bookkeeping to this size would wrap to a small
    // number.
    volatile size_t huge = SIZE_MAX - 8; // volatile: the compiler must not see the size
    EXPECT_EQ(m->AllocateTracked(huge, 0, "huge"), nullptr);
    EXPECT_EQ(m->AllocateTracked(16, 24, "not a power of two"), nullptr);
}

namespace
{
class CountingMemory : public MemoryInterface
{
public:
    void* AllocateTracked(size_t size, size_t, const char*) override
    {
        void* p = std::malloc(size);
        live[p] = size;
        return p;
    }
    void Deallocate(void* p) override
    {
        if (!p)
            return;
        live.erase(p);
        std::free(p);
    }
    std::map<void*, size_t> live;
};
} // namespace

TEST(MemoryInterfaceAllocator, ContainersAllocateThroughTheInterface)
{
    // Declared outside the block so that it outlives both containers, whose destructors hand their
    // memory back to it.
    CountingMemory memory;
    {
        std::vector<int, orvel::base::MemoryInterfaceAllocator<int>> v{orvel::base::MemoryInterfaceAllocator<int>(&memory)};
        for (int i = 0; i < 1000; i++)
            v.push_back(i);
        EXPECT_FALSE(memory.live.empty());
        // A map allocates nodes, not pairs, so the interface pointer must survive the allocator's
        // conversion to the node type.
        std::map<int, int, std::less<int>, orvel::base::MemoryInterfaceAllocator<std::pair<const int, int>>> m{
            orvel::base::MemoryInterfaceAllocator<std::pair<const int, int>>(&memory)};
        m[1] = 2;
        m[3] = 4;
    }
    EXPECT_TRUE(memory.live.empty());
}

TEST(MemoryInterfaceAllocator, NullInterfaceFallsBackToTheDefault)
{
    orvel::base::MemoryInterfaceAllocator<double> a(nullptr);
    EXPECT_EQ(a.GetMemoryInterface(), orvel::base::GetDefaultMemoryInterface());
    double* p = a.allocate(4);
    p[3] = 1.0;
    a.deallocate(p, 4);
}

TEST(Referenced, ReleaseDeletesAtZero)
{
    static int destroyed = 0;
    struct Thing : orvel::base::Referenced
    {
        ~Thing() override { destroyed++; }
    };
    // The count starts at zero, not one: two AddRef calls make 2, and the second Release deletes
    // the object, so t must not be used after it.
    auto* t = new Thing;
    t->AddRef();
    t->AddRef();
    EXPECT_EQ(t->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(t->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}
