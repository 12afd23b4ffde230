// Feeds arbitrary bytes to the HDR reader (see imagefuzz.h for what is checked) and aborts when a
// check fails.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzzcommon.h"
#include "fuzz/imagefuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzcommon::Quieten();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcommon::AbortOnFailure("fuzz_hdr", imagefuzz::CheckHdr(data, size));
    return 0;
}
