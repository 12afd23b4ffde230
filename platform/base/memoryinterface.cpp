#include "platform/base/memoryinterface.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace orvel::base
{
namespace
{
// Each block carries a small header before the user's address: the offset back to the malloc'd
// pointer and the size, so aligned blocks can be freed and live bytes counted.
struct BlockHeader
{
    void* base;
    size_t size;
};

class DefaultMemoryInterface final : public MemoryInterface
{
public:
    void* AllocateTracked(size_t size, size_t align, const char*) override
    {
        if (align < alignof(std::max_align_t))
            align = alignof(std::max_align_t);
        if ((align & (align - 1)) != 0)
            return nullptr;
        size_t extra = sizeof(BlockHeader) + align - 1;
        if (size > SIZE_MAX - extra)
            return nullptr;
        void* base = std::malloc(size + extra);
        if (!base)
            return nullptr;
        uintptr_t first = reinterpret_cast<uintptr_t>(base) + sizeof(BlockHeader);
        uintptr_t aligned = (first + align - 1) & ~(uintptr_t)(align - 1);
        BlockHeader* h = reinterpret_cast<BlockHeader*>(aligned) - 1;
        h->base = base;
        h->size = size;
        live += size;
        return reinterpret_cast<void*>(aligned);
    }
    void Deallocate(void* address) override
    {
        if (!address)
            return;
        BlockHeader* h = static_cast<BlockHeader*>(address) - 1;
        live -= h->size;
        std::free(h->base);
    }
    size_t GetCurrentAllocationSize() const override { return live.load(); }

private:
    std::atomic<size_t> live{0};
};
} // namespace

MemoryInterface* GetDefaultMemoryInterface()
{
    static DefaultMemoryInterface instance;
    return &instance;
}
} // namespace orvel::base
