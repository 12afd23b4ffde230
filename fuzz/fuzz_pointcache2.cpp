// Feeds arbitrary bytes to the point-cache-2 reader, which reads the cache files that imported scenes name.
#include "fuzz/pointcache2fuzz.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string failed = pointcache2fuzz::Check(data, size);
    if (!failed.empty())
    {
        std::fprintf(stderr, "point-cache-2 check failed: %s\n", failed.c_str());
        std::abort();
    }
    return 0;
}
