// Feeds arbitrary text to the star-table reader and checks that a load succeeds or fails as a whole and
// that what it read writes a header holding the same floats (fuzz/starsfuzz.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "fuzz/starsfuzz.h"
#include "platform/base/runtimeerror.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orvel::base::EnableDebugBreaks(false);
    std::cerr.setstate(std::ios::failbit); // the reader's warnings are expected here
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string failure = starsfuzz::CheckStarsInput(data, size);
    if (!failure.empty())
    {
        std::cerr.clear();
        std::cerr << "fuzz_stars: " << failure << "\n";
        std::abort();
    }
    return 0;
}
