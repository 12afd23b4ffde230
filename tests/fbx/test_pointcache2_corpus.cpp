// The seed corpus of the point-cache-2 fuzz target, run with the target's own checks in the normal build, so
// that every seed (and every input a fuzzer once found and that was added to the corpus) stays a regression
// test.
#include "fuzz/pointcache2fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

TEST(PointCache2SeedCorpus, EverySeedHoldsTheFuzzTargetsChecks)
{
    const fs::path corpus = fs::path(ORVEL_SOURCE_ROOT) / "fuzz" / "corpus" / "pointcache2";
    std::vector<fs::path> seeds;
    for (const fs::directory_entry& e : fs::directory_iterator(corpus))
        if (e.is_regular_file())
            seeds.push_back(e.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_GE(seeds.size(), 4u);
    int accepted = 0;
    for (const fs::path& seed : seeds)
    {
        SCOPED_TRACE(seed.filename().string());
        std::ifstream in(seed, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(pointcache2fuzz::Check(bytes.data(), bytes.size()), "");
        orvel::fbx::PointCache2Reader reader;
        accepted += reader.OpenFile(seed.string()) ? 1 : 0;
    }
    EXPECT_GE(accepted, 3) << "the corpus holds valid files, not only damaged ones";
}
