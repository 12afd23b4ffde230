/*
 * Serves the placement forms of new and delete, single and array, through two shared helpers that
 * choose between a given MemoryInterface and the C heap. No record of a block's origin is kept, so
 * its release must pass the same interface, or null, that the allocation was given.
 */
#include "clouds/keyframes/memoryhelpers.h"

#include <cstdlib>

namespace
{
void* AllocateBlock(size_t size, orvel::base::MemoryInterface* memory, const char* tag) noexcept
{
    if (memory)
        return memory->AllocateTracked(size, 0, tag);
    // malloc(0) may legally give null; ask for one byte so an empty array is still a real block.
    return std::malloc(size ? size : 1);
}

void FreeBlock(void* p, orvel::base::MemoryInterface* memory) noexcept
{
    // Null returns here, so Deallocate is not called with it.
    if (!p)
        return;
    if (memory)
        memory->Deallocate(p);
    else
        std::free(p);
}
} // namespace

void* operator new(size_t size, orvel::base::MemoryInterface* memory) noexcept
{
    return AllocateBlock(size, memory, "operator new");
}

void operator delete(void* p, orvel::base::MemoryInterface* memory) noexcept
{
    FreeBlock(p, memory);
}

void* operator new[](size_t size, orvel::base::MemoryInterface* memory) noexcept
{
    return AllocateBlock(size, memory, "operator new[]");
}

void operator delete[](void* p, orvel::base::MemoryInterface* memory) noexcept
{
    FreeBlock(p, memory);
}
