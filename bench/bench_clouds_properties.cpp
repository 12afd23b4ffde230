// Costs of the auto-property accessors and walks, and of the keyframe's named values and checksum.
// The walks are straight-line code: a 30-property block should stream in well under a microsecond
// beyond the stream's own cost, and nothing here allocates.
#include "clouds/keyframes/autoproperty.h"
#include "clouds/keyframes/cloudkeyframe.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace
{
// Gives the property list one enum-typed entry, M0, beside its floats, ints and bools.
enum class Mode : int
{
    Zero
};

// Thirty properties of the kinds and shape of the cloud keyframer's list.
class Settings
{
public:
    // Sets the properties through the same generated call that BM_InitializeDefaults times, so a
    // new object is ready to stream.
    Settings() { InitializePropertiesDefinition(); }
    // Counts the calls of Changed, which gives the hook a visible effect. F0, F1 and F2 name it as
    // their hook; the other properties have none.
    int changes = 0;
    void Changed() { changes++; }

// Holds 17 floats, 7 ints, 5 bools and one Mode, 30 in all. The third argument and DEFAULT are
// separate values and may differ: F8 has 300 with DEFAULT(100), I6 has 500000 with
// DEFAULT(216000).
#define BENCH_PROPERTIES(P, C)                                                                                   \
    P(float, F0, 86400.0f, NO_DEFAULT, NO_RANGE, "", HOOK(Changed))                                              \
    P(bool, B0, false, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                        \
    P(float, F1, 0.0f, NO_DEFAULT, NO_RANGE, "", HOOK(Changed))                                                  \
    P(float, F2, 0.0f, NO_DEFAULT, NO_RANGE, "", HOOK(Changed))                                                  \
    P(bool, B1, false, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                        \
    P(bool, B2, false, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                        \
    P(float, F3, 3.0f, DEFAULT(3.0f), RANGE(0.0f, 50.0f), "", NO_HOOK)                                           \
    P(bool, B3, true, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                         \
    P(Mode, M0, Mode::Zero, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                   \
    P(float, F4, 0.63f, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                       \
    P(int, I0, 3, DEFAULT(3), RANGE(1, 4), "", NO_HOOK)                                                          \
    P(int, I1, 4, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                             \
    P(int, I2, 32, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                            \
    P(int, I3, 200, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                           \
    P(float, F5, 0.0f, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                        \
    P(bool, B4, false, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                        \
    P(float, F6, 0.5f, DEFAULT(0.5f), RANGE(0.0f, 1.0f), "", NO_HOOK)                                            \
    P(float, F7, 100.0f, DEFAULT(100.0f), RANGE(1.0f, 200.0f), "", NO_HOOK)                                      \
    P(int, I4, 16, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                            \
    P(int, I5, 30, NO_DEFAULT, NO_RANGE, "", NO_HOOK)                                                            \
    P(float, F8, 300.0f, DEFAULT(100.0f), RANGE(1.0f, 1000.0f), "", NO_HOOK)                                     \
    P(int, I6, 500000, DEFAULT(216000), RANGE(0, 1000000), "", NO_HOOK)                                          \
    P(float, F9, 0.2f, DEFAULT(0.2f), RANGE(0.0f, 100.0f), "", NO_HOOK)                                          \
    P(float, F10, 4.0f, DEFAULT(6.0f), RANGE(1.0f, 1000.0f), "", NO_HOOK)                                        \
    P(float, F11, 6.0f, DEFAULT(6.0f), RANGE(0.0f, 1000.0f), "", NO_HOOK)                                        \
    P(float, F12, 1.0f, DEFAULT(1.0f), RANGE(0.0f, 6.0f), "", NO_HOOK)                                           \
    P(float, F13, 3.5f, DEFAULT(2.5f), RANGE(2.5f, 1000.0f), "", NO_HOOK)                                        \
    P(float, F14, 7.0f, DEFAULT(7.0f), RANGE(0.0f, 100.0f), "", NO_HOOK)                                         \
    P(float, F15, 0.0f, DEFAULT(0.0f), RANGE(0.0f, 1.0f), "", NO_HOOK)                                           \
    P(float, F16, 0.0f, DEFAULT(0.0f), RANGE(1.0f, 1.0f), "", NO_HOOK)
    // Expands the list into the members used below: SetF3, InitializePropertiesDefinition and the
    // two stream functions, whose names end in the second argument. The list macro has to stay
    // defined until this line.
    ORVEL_AUTO_PROPERTIES(Settings, Definition, 340, BENCH_PROPERTIES)
#undef BENCH_PROPERTIES
};

// Times the setter of F3, which has a RANGE of 0 to 50 and no hook, so Changed plays no part in
// the result.
void BM_RangedSetterWithChange(benchmark::State& state)
{
    Settings s;
    float v = 0.0f;
    for (auto _ : state)
    {
        s.SetF3(v);
        // The value changes on every pass and leaves the range at both ends. It climbs by 1 from 0
        // to 61, drops to -5 and climbs again, a cycle of 67 values of which 51 lie within 0 to
        // 50.
        v = v > 60.0f ? -5.0f : v + 1.0f;
        // Makes the compiler treat s as used, so it can't drop the stores of a value that nothing
        // else reads.
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_RangedSetterWithChange);

// Times writing the block together with making the string stream, since the stream is constructed
// inside the loop.
void BM_StreamOutBlock(benchmark::State& state)
{
    Settings s;
    std::string buffer;
    // Room made once, ahead of the loop, so that the string needn't grow while the block is
    // written.
    buffer.reserve(256);
    for (auto _ : state)
    {
        // The string's storage moves into the stream here and comes back through the str() call on
        // the moved stream below. The reserved room can thus serve the next iteration instead of
        // being allocated again.
        std::ostringstream os(std::move(buffer));
        s.StreamOutAutoPropertiesDefinition(os);
        buffer = std::move(os).str();
        // Empties the string but keeps its capacity. Without it the next stream would start with
        // the old block as its contents.
        buffer.clear();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StreamOutBlock);

// Reads one block over and over. The block is written once by a separate object, so the loop holds
// no writing cost.
void BM_StreamInBlock(benchmark::State& state)
{
    Settings source;
    std::ostringstream os;
    source.StreamOutAutoPropertiesDefinition(os);
    const std::string block = os.str();
    Settings target;
    std::istringstream is(block);
    for (auto _ : state)
    {
        // Drops any end or failure state left by the previous read. It has to come before seekg,
        // which does not move a stream that has failed.
        is.clear();
        is.seekg(0);
        target.StreamInAutoPropertiesDefinition(is);
        benchmark::DoNotOptimize(target);
    }
}
BENCHMARK(BM_StreamInBlock);

// The constructor has already initialized s, so each pass writes the same values over themselves.
// DoNotOptimize keeps those repeated stores from being removed.
void BM_InitializeDefaults(benchmark::State& state)
{
    Settings s;
    for (auto _ : state)
    {
        s.InitializePropertiesDefinition();
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_InitializeDefaults);

void BM_KeyframeChecksum(benchmark::State& state)
{
    orvel::clouds::CloudKeyframe k;
    // The argument is the number of masks, under ids 0 to n - 1 and all with equal values. They
    // are set before the loop, so only the checksum is timed.
    for (int i = 0; i < state.range(0); i++)
        k.SetMask(i, orvel::clouds::Mask{1.0f, 2.0f, 3.0f, 0.5f});
    for (auto _ : state)
        benchmark::DoNotOptimize(k.GetPropertiesChecksum());
}
// With 0 the keyframe gets no mask from the loop above, which gives the base cost; the difference
// from the run with 16 is what the masks add.
BENCHMARK(BM_KeyframeChecksum)->Arg(0)->Arg(16);

void BM_KeyframeNamedFloat(benchmark::State& state)
{
    orvel::clouds::CloudKeyframe k;
    // The last names of the table cost the most to find.
    for (auto _ : state)
    {
        // An iteration makes two lookups by name, one to set and one to get, and the second spells
        // the name in lower case. The value is 31 each time, so after the first pass the set no
        // longer changes it.
        k.SetFloat("EdgeWorleyScale", 31.0f);
        benchmark::DoNotOptimize(k.GetFloat("edgeworleyscale"));
    }
}
BENCHMARK(BM_KeyframeNamedFloat);
} // namespace
