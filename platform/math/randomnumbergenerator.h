#pragma once
// Deterministic pseudo-random numbers: PCG32 (a 64-bit linear congruential state with a permuted
// 32-bit output, XSH-RR). The sequence depends only on the seed, on every platform and library
// version, which is what strike timing and noise tables rely on. Not for cryptography.
#include <cstdint>

namespace orvel::base
{
class MemoryInterface;
}

namespace orvel::math
{
class RandomNumberGenerator
{
public:
    // The memory interface is kept for the owner's bookkeeping; the generator allocates nothing.
    // A new generator is seeded with 0.
    explicit RandomNumberGenerator(orvel::base::MemoryInterface* memoryInterface = nullptr);

    // Restarts the sequence: the same seed always gives the same sequence of draws.
    void Seed(uint32_t seed);

    // The next raw 32-bit value.
    uint32_t Next();
    // Uniform in [0, 1): 0 can occur, 1 never does (24 random bits, so every value is exact).
    float FRand();
    // Uniform in [a, b) for a < b (a + (b - a) * FRand()); a when a == b; for a > b the range (b, a].
    float FRand(float a, float b);
    // Uniform integer in [0, n), without modulo bias; 0 when n <= 0.
    int IRand(int n);
    // Uniform unsigned integer in [0, bound], bound included; URand(0xFFFFFFFF) covers every 32-bit value.
    uint32_t URand(uint32_t bound);

    orvel::base::MemoryInterface* GetMemoryInterface() const { return memoryInterface; }
    uint32_t GetSeed() const { return seed; }

private:
    uint64_t state = 0;
    uint64_t increment = 0;
    uint32_t seed = 0;
    orvel::base::MemoryInterface* memoryInterface = nullptr;
};
} // namespace orvel::math
