#pragma once
// Allocation interfaces: every library object that owns memory takes one of these.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>

namespace orvel::base
{
// An allocator that objects are created through. Allocation may return null; callers test.
class MemoryInterface
{
public:
    // Allocates `size` bytes aligned to `align` (0 means the platform default), tagged for bookkeeping.
    virtual void* AllocateTracked(size_t size, size_t align, const char* tag) = 0;
    // Allocates with an implicit tag; forwards to AllocateTracked by default.
    virtual void* Allocate(size_t size, size_t align = 0) { return AllocateTracked(size, align, "untracked"); }
    // Returns memory from AllocateTracked or Allocate; null is ignored.
    virtual void Deallocate(void* address) = 0;
    // Bytes currently allocated through this interface, where it keeps count (0 otherwise).
    virtual size_t GetCurrentAllocationSize() const { return 0; }

protected:
    virtual ~MemoryInterface() = default;
};

// The process-wide default interface: the C heap, honouring alignment, counting live bytes.
MemoryInterface* GetDefaultMemoryInterface();

// Objects that can report how much memory they hold.
class MemoryUsageInterface
{
public:
    virtual ~MemoryUsageInterface() = default;
    virtual size_t GetMemoryUsage() const = 0;
};

// Intrusive reference count for objects shared between owners.
class Referenced
{
public:
    Referenced() = default;
    Referenced(const Referenced&) : refCount(0) {}
    Referenced& operator=(const Referenced&) { return *this; }
    virtual ~Referenced() = default;
    int AddRef() const { return ++refCount; }
    // Deletes the object when the count reaches zero; returns the count left.
    int Release() const
    {
        int left = --refCount;
        if (left == 0)
            delete this;
        return left;
    }
    int GetRefCount() const { return refCount; }

private:
    mutable int refCount = 0;
};

// A standard-library allocator over a MemoryInterface (the default interface when given none).
template <typename T> class MemoryInterfaceAllocator
{
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    MemoryInterfaceAllocator() noexcept : memory(GetDefaultMemoryInterface()) {}
    MemoryInterfaceAllocator(MemoryInterface* m) noexcept : memory(m ? m : GetDefaultMemoryInterface()) {}
    template <typename U>
    MemoryInterfaceAllocator(const MemoryInterfaceAllocator<U>& other) noexcept : memory(other.GetMemoryInterface())
    {
    }

    T* allocate(size_t n)
    {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        void* p = memory->AllocateTracked(n * sizeof(T), alignof(T) > alignof(std::max_align_t) ? alignof(T) : 0,
                                          "MemoryInterfaceAllocator");
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { memory->Deallocate(p); }

    MemoryInterface* GetMemoryInterface() const noexcept { return memory; }

    template <typename U> bool operator==(const MemoryInterfaceAllocator<U>& o) const noexcept
    {
        return memory == o.GetMemoryInterface();
    }

private:
    MemoryInterface* memory;
};
} // namespace orvel::base
