#pragma once
// How the clouds library creates and frees the objects and raw buffers it owns.
//
//   Foo* foo = new (memory) Foo(args);      // memory may be null: the C heap serves
//   if (!foo) { ... }                       // allocation failure gives null; nothing is constructed
//   DeleteThroughInterface(foo, memory);    // destructor, then the block back to the same interface
//
//   char* buffer = new (memory) char[n];    // raw buffers
//   operator delete[](buffer, memory);
//
// Every allocation function here is noexcept: when the interface (or malloc) returns null, the
// new-expression yields null without running a constructor, and callers test the result. If a
// constructor throws, the matching placement delete returns the block to the same interface.
#include "platform/base/memoryinterface.h"

#include <cstddef>
#include <cstdlib>
#include <type_traits>

// Allocates through `memory` with the tag "operator new"; malloc when `memory` is null.
void* operator new(size_t size, orvel::base::MemoryInterface* memory) noexcept;
// Returns `p` to `memory`; free when `memory` is null.
void operator delete(void* p, orvel::base::MemoryInterface* memory) noexcept;
// Allocates through `memory` with the tag "operator new[]"; malloc when `memory` is null.
void* operator new[](size_t size, orvel::base::MemoryInterface* memory) noexcept;
// Returns `p` to `memory`; free when `memory` is null.
void operator delete[](void* p, orvel::base::MemoryInterface* memory) noexcept;

namespace orvel::clouds
{
namespace detail
{
// The address of the block that holds the whole object. For a polymorphic object seen through
// one of several bases this is the start of the most derived object, not the base's sub-object.
template <typename T> void* BlockAddressOf(T* object) noexcept
{
    if constexpr (std::is_polymorphic_v<T>)
        return const_cast<void*>(dynamic_cast<const volatile void*>(object));
    else
        return const_cast<void*>(static_cast<const volatile void*>(object));
}
} // namespace detail

// Destroys an object made with `new (memory) T(...)` and returns its memory to `memory` (to free
// when `memory` is null). A null object does nothing. The destructor runs through the virtual
// table where the class has one, so the most derived destructor runs.
template <typename T> void DeleteThroughInterface(T* object, orvel::base::MemoryInterface* memory) noexcept
{
    static_assert(!std::is_polymorphic_v<T> || std::has_virtual_destructor_v<T>,
                  "deleting a polymorphic object through a type without a virtual destructor");
    if (!object)
        return;
    void* block = detail::BlockAddressOf(object);
    using Plain = std::remove_cv_t<T>;
    const_cast<Plain*>(object)->~Plain();
    ::operator delete(block, memory);
}
} // namespace orvel::clouds
