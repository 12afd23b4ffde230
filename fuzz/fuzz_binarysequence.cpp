// Feeds arbitrary bytes to the binary sequence reader of an Environment (see sequencefuzz.h for
// what is checked) and aborts when a check fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "fuzz/sequencefuzz.h"
#include "platform/base/runtimeerror.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    orvel::base::EnableDebugBreaks(false);
    std::cerr.setstate(std::ios::failbit); // damaged input warns by design
    std::cout.setstate(std::ios::failbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string failure = sequencefuzz::CheckBinary(data, size);
    if (!failure.empty())
    {
        std::cerr.clear();
        std::cerr << "fuzz_binarysequence: " << failure << std::endl;
        std::abort();
    }
    return 0;
}
