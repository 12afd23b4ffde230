#include "platform/math/randomnumbergenerator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using orvel::math::RandomNumberGenerator;

// The sequence must not change between builds: strike times and noise tables are derived from it.
// These values come from an independent implementation of the same generator.
TEST(RandomNumberGenerator, SequenceForASeedIsFixed)
{
    RandomNumberGenerator rng;
    rng.Seed(42);
    EXPECT_EQ(rng.Next(), 0xddaa6c75u);
    EXPECT_EQ(rng.Next(), 0x3237b41cu);
    EXPECT_EQ(rng.Next(), 0xe070ca56u);
    EXPECT_EQ(rng.Next(), 0xc17a7979u);
    // A new generator starts as if seeded with 0.
    RandomNumberGenerator fresh;
    EXPECT_EQ(fresh.GetSeed(), 0u);
    EXPECT_EQ(fresh.Next(), 0xcecf5e73u);
    EXPECT_EQ(fresh.Next(), 0x5e40274au);
}

TEST(RandomNumberGenerator, ReseedingRepeatsTheSequenceAndSeedsDiffer)
{
    RandomNumberGenerator a, b;
    a.Seed(1010 * 7);
    std::vector<float> first;
    for (int i = 0; i < 50; ++i)
        first.push_back(a.FRand(0.25f, 4.0f));
    a.IRand(10);
    a.Seed(1010 * 7);
    b.Seed(1010 * 7);
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ(a.FRand(0.25f, 4.0f), first[i]);
        EXPECT_EQ(b.FRand(0.25f, 4.0f), first[i]);
    }
    // Neighbouring seeds give unrelated sequences.
    a.Seed(1);
    b.Seed(2);
    int same = 0;
    for (int i = 0; i < 100; ++i)
        same += a.Next() == b.Next();
    EXPECT_LT(same, 2);
    // Negative integer seeds (strike indices times 1010) are accepted as their 32-bit pattern.
    a.Seed(uint32_t(-1010));
    b.Seed(0xFFFFFC0Eu);
    EXPECT_EQ(a.Next(), b.Next());
}

TEST(RandomNumberGenerator, UniformFloatsStayInHalfOpenRanges)
{
    RandomNumberGenerator rng;
    rng.Seed(3);
    double sum = 0.0;
    float lowest = 1.0f, highest = 0.0f;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        float r = rng.FRand();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
        sum += r;
        float s = rng.FRand(0.25f, 4.0f);
        ASSERT_GE(s, 0.25f);
        ASSERT_LT(s, 4.0f);
        float t = rng.FRand(-1.0f, -1.0f + 1e-7f); // a range only one or two floats wide
        ASSERT_GE(t, -1.0f);
        ASSERT_LT(t, -1.0f + 1e-7f);
    }
    EXPECT_NEAR(sum / n, 0.5, 0.005);
    EXPECT_LT(lowest, 1e-4f);
    EXPECT_GT(highest, 1.0f - 1e-4f);
    EXPECT_EQ(rng.FRand(2.0f, 2.0f), 2.0f);
    for (int i = 0; i < 1000; ++i)
    {
        float r = rng.FRand(5.0f, 1.0f);
        ASSERT_GT(r, 1.0f);
        ASSERT_LE(r, 5.0f);
    }
}

TEST(RandomNumberGenerator, IntegerDrawsCoverTheirRangeEvenly)
{
    RandomNumberGenerator rng;
    rng.Seed(99);
    int counts[7] = {};
    const int n = 70000;
    for (int i = 0; i < n; ++i)
    {
        int r = rng.IRand(7);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 7);
        ++counts[r];
    }
    for (int c : counts)
        EXPECT_NEAR(c, n / 7, n / 7 / 10);
    for (int bad : {0, -5})
        EXPECT_EQ(rng.IRand(bad), 0);
    EXPECT_EQ(rng.IRand(1), 0);
    // A huge range works without overflow.
    for (int i = 0; i < 1000; ++i)
        ASSERT_GE(rng.IRand(0x7FFFFFFF), 0);

    EXPECT_EQ(rng.URand(0), 0u);
    bool sawBound = false;
    for (int i = 0; i < 1000; ++i)
    {
        uint32_t r = rng.URand(3);
        ASSERT_LE(r, 3u);
        sawBound |= r == 3;
    }
    EXPECT_TRUE(sawBound);
    // The full 32-bit bound passes the raw values through.
    RandomNumberGenerator a, b;
    a.Seed(5);
    b.Seed(5);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.URand(0xFFFFFFFFu), b.Next());
}
