// Feeds arbitrary bytes to the binary sequence reader of an Environment (see sequencefuzz.h for
// what is checked) and aborts when a check fails.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzzcommon.h"
#include "fuzz/sequencefuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzcommon::Quieten();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcommon::AbortOnFailure("fuzz_binarysequence", sequencefuzz::CheckBinary(data, size));
    return 0;
}
