#pragma once
// What every fuzz target does around its checks: no debugger breaks and no warning text (damaged
// input warns by design), and a failed check reported and ended with abort, so that libFuzzer keeps
// the input as an artifact.
#include "platform/base/runtimeerror.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace fuzzcommon
{
inline void Quieten()
{
    orvel::base::EnableDebugBreaks(false);
    std::cerr.setstate(std::ios::failbit);
    std::cout.setstate(std::ios::failbit);
}

inline void AbortOnFailure(const char* target, const std::string& failure)
{
    if (failure.empty())
        return;
    std::cerr.clear();
    std::cerr << target << ": " << failure << std::endl;
    std::abort();
}
} // namespace fuzzcommon
