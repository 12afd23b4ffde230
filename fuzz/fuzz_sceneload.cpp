// Feeds arbitrary bytes to the scene import (assimp's readers and the model built from what they give), read
// as FBX, as OBJ or as whatever assimp recognises, and checks that a load succeeds or fails as a whole
// (fuzz/sceneloadfuzz.h). assimp itself is not built with the sanitizers' instrumentation.
#include "fuzz/fuzzcommon.h"
#include "fuzz/sceneloadfuzz.h"

#include <cstdio>

// assimp (5.2) leaks its FBX parser's objects when a file breaks off, and the inflate state of zlib (which
// nothing of ours uses) when a compressed array breaks off inside; only other leaks are ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libassimp.so\nleak:libz.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzcommon::Quieten();
    // The provider prints which import library it uses each time one is made.
    if (!std::freopen("/dev/null", "w", stdout))
        return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcommon::AbortOnFailure("fuzz_sceneload", sceneloadfuzz::Check(data, size));
    return 0;
}
