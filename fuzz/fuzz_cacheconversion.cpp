// Feeds arbitrary descriptions and channel data to the conversion of per-channel caches to point cache 2, which
// reads the cache files that imported scenes name (fuzz/cacheconversionfuzz.h).
#include "fuzz/cacheconversionfuzz.h"
#include "fuzz/fuzzcommon.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzcommon::Quieten();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcommon::AbortOnFailure("fuzz_cacheconversion", cacheconversionfuzz::Check(data, size));
    return 0;
}
