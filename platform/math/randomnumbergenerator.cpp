#include "platform/math/randomnumbergenerator.h"

#include <cmath>

namespace orvel::math
{
namespace
{
constexpr uint64_t kMultiplier = 6364136223846793005ULL;
// One fixed stream for every generator, so a seed alone decides the sequence.
constexpr uint64_t kStream = 0xda3e39cb94b95bdbULL;
} // namespace

RandomNumberGenerator::RandomNumberGenerator(orvel::base::MemoryInterface* mem) : memoryInterface(mem) { Seed(0); }

void RandomNumberGenerator::Seed(uint32_t s)
{
    seed = s;
    increment = kStream | 1u;
    state = 0;
    Next();
    state += s;
    Next();
}

uint32_t RandomNumberGenerator::Next()
{
    uint64_t old = state;
    state = old * kMultiplier + increment;
    uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
    uint32_t rot = uint32_t(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

float RandomNumberGenerator::FRand() { return float(Next() >> 8) * (1.0f / 16777216.0f); }

float RandomNumberGenerator::FRand(float a, float b)
{
    float r = a + (b - a) * FRand();
    // Rounding of the sum can land on b itself; keep the upper end open.
    if (a < b && r >= b)
        r = std::nextafter(b, a);
    else if (a > b && r <= b)
        r = std::nextafter(b, a);
    return r;
}

uint32_t RandomNumberGenerator::URand(uint32_t bound)
{
    if (bound == 0xFFFFFFFFu)
        return Next();
    // Rejection sampling over [0, bound]: draws beyond the largest multiple of the range are redrawn.
    uint32_t range = bound + 1u;
    uint32_t threshold = (0u - range) % range; // 2^32 mod range
    for (;;)
    {
        uint32_t r = Next();
        if (r >= threshold)
            return r % range;
    }
}

int RandomNumberGenerator::IRand(int n)
{
    if (n <= 0)
        return 0;
    return int(URand(uint32_t(n) - 1u));
}
} // namespace orvel::math
