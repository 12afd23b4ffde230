// The seed corpus of the scene-load fuzz target, run with the target's own checks in the normal build, so that
// every seed (and every input a fuzzer once found and that was added to the corpus) stays a regression test.
#include "fuzz/sceneloadfuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

TEST(SceneLoadSeedCorpus, EverySeedHoldsTheFuzzTargetsChecks)
{
    const fs::path corpus = fs::path(ORVEL_SOURCE_ROOT) / "fuzz" / "corpus" / "sceneload";
    std::vector<fs::path> seeds;
    for (const fs::directory_entry& e : fs::directory_iterator(corpus))
        if (e.is_regular_file())
            seeds.push_back(e.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_GE(seeds.size(), 8u);
    int loaded = 0;
    for (const fs::path& seed : seeds)
    {
        SCOPED_TRACE(seed.filename().string());
        std::ifstream in(seed, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::string failure = sceneloadfuzz::Check(bytes.data(), bytes.size());
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(failure, "");
        loaded += err.empty() ? 1 : 0;
    }
    EXPECT_GE(loaded, 8) << "the corpus holds whole files, not only damaged ones";
}
