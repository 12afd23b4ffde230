// Feeds arbitrary bytes to the reader of FBX node records (binary and ASCII) and adds what it reads to a small
// scene, as a load does with the poses, vertex caches and light curves that assimp leaves out
// (fuzz/fbxrecordsfuzz.h).
#include "fuzz/fbxrecordsfuzz.h"
#include "fuzz/fuzzcommon.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzcommon::Quieten();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzcommon::AbortOnFailure("fuzz_fbxrecords", fbxrecordsfuzz::Check(data, size));
    return 0;
}
