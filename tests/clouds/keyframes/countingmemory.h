#pragma once
// A memory interface for tests: it keeps every live block, remembers the tags and can be told to
// fail. A deallocation of an address it never handed out is counted as a stray.
#include "platform/base/memoryinterface.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

class CountingMemory final : public orvel::base::MemoryInterface
{
public:
    ~CountingMemory() override
    {
        for (auto& [address, size] : live)
            std::free(address);
    }

    void* AllocateTracked(size_t size, size_t align, const char* tag) override
    {
        tags.push_back(tag ? tag : "");
        aligns.push_back(align);
        if (failNext || (failAt > 0 && tags.size() == size_t(failAt)))
            return nullptr;
        void* p = std::malloc(size ? size : 1);
        live[p] = size;
        allocations++;
        return p;
    }
    void Deallocate(void* address) override
    {
        if (!address)
            return;
        auto it = live.find(address);
        if (it == live.end())
        {
            strays.push_back(address);
            return;
        }
        std::free(address);
        live.erase(it);
        deallocations++;
    }
    size_t GetCurrentAllocationSize() const override
    {
        size_t total = 0;
        for (auto& [address, size] : live)
            total += size;
        return total;
    }

    bool failNext = false;
    // When above 0, the allocation whose number this is fails (every call counts, from 1; clear
    // `tags` to start counting again).
    int failAt = 0;
    int allocations = 0;
    int deallocations = 0;
    std::map<void*, size_t> live;
    std::vector<void*> strays;
    std::vector<std::string> tags;
    std::vector<size_t> aligns;
};
