#pragma once
// Shared helpers of the maths tests: captured warning output and a counting allocator.
#include "platform/base/memoryinterface.h"
#include "platform/base/runtimeerror.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace mathtest
{
// Captures std::cerr for the lifetime of the object.
class CaptureCerr
{
public:
    CaptureCerr() : old(std::cerr.rdbuf(text.rdbuf())) { orvel::base::EnableDebugBreaks(false); }
    ~CaptureCerr() { std::cerr.rdbuf(old); }
    std::string Text() const { return text.str(); }

private:
    std::ostringstream text;
    std::streambuf* old;
};

// Counts live blocks and bytes; can be told to refuse every allocation.
class CountingMemory : public orvel::base::MemoryInterface
{
public:
    bool refuse = false;
    int allocations = 0;
    std::map<void*, size_t> live;

    void* AllocateTracked(size_t size, size_t, const char*) override
    {
        if (refuse)
            return nullptr;
        void* p = std::malloc(size ? size : 1);
        live[p] = size;
        ++allocations;
        return p;
    }
    void Deallocate(void* p) override
    {
        if (!p)
            return;
        auto it = live.find(p);
        if (it == live.end())
        {
            ++foreignFrees;
            return;
        }
        live.erase(it);
        std::free(p);
    }
    size_t GetCurrentAllocationSize() const override
    {
        size_t total = 0;
        for (auto& [p, s] : live)
            total += s;
        return total;
    }
    int foreignFrees = 0;
    ~CountingMemory() override
    {
        for (auto& [p, s] : live)
            std::free(p);
    }
};
} // namespace mathtest
