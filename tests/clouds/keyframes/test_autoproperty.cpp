/*
 * Checks the property lists that ORVEL_AUTO_PROPERTIES expands into accessors, ordinals, help
 * texts and binary streaming. The fixture classes declare small lists covering different value
 * types, ranges, defaults, categories and hooks, and their hooks append to a log so that a test
 * can see which ran and in what order. A Set clamps the value, compares it with the held one and
 * then stores it and calls the hook, while an Init stores the value as given and calls the hook
 * regardless. Reading a block goes through the setters, so the tests build blocks by hand or from
 * another object and compare the resulting values, bytes and hook log.
 */
#include "clouds/keyframes/autoproperty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

using orvel::math::Vector3;

namespace
{
enum class Level : int
{
    // The gaps between the values matter: Quality has the range 0 to 4, so Beyond (7) is a real
    // enumerator above the maximum and can be used to test clamping.
    Low = 0,
    Medium = 2,
    Highest = 4,
    Beyond = 7,
};

// One property of every kind: bool, int, unsigned, float, an enumeration, vec3 and Vector3, with
// a category, hooks (one virtual), ranges, a range with min = max, and properties with neither.
class Sample
{
public:
    // The declared defaults are applied here through the Init accessors, so hooks already run
    // during construction. Virtual calls made from this constructor stop at Sample, so a Derived
    // object also logs "Size" here and not "DerivedSize".
    Sample() { InitializePropertiesDefinition(); }
    virtual ~Sample() = default;

    // Names of the hooks that ran, oldest first. A new object already holds "Size" and "Speed"
    // from its constructor, which is why most tests clear the log before the step they check.
    std::vector<std::string> hooks;
    void FlagChanged() { hooks.push_back("Flag"); }
    virtual void SizeChanged() { hooks.push_back("Size"); }
    void SpeedChanged() { hooks.push_back("Speed"); }
    void QualityChanged() { hooks.push_back("Quality"); }

// The order of the entries is part of what is tested: it fixes the ordinals, the order in which
// defaults are applied and the layout of the streamed block. Category entries take an ordinal but
// add no bytes, so moving one shifts the later ordinals and leaves the block as it was.
#define SAMPLE_PROPERTIES(P, C)                                                                                  \
    P(bool, Flag, true, NO_DEFAULT, NO_RANGE, "A flag.", HOOK(FlagChanged))                                     \
    P(int, Size, 32, DEFAULT(64), RANGE(8, 1024), "Size of\tthings.", HOOK(SizeChanged))                         \
    C(Begin, Detail)                                                                                             \
    P(unsigned int, Seed, 1u, NO_DEFAULT, RANGE(1, 1000), "Seed.", NO_HOOK)                                      \
    P(float, Speed, 2.5f, DEFAULT(-1.0f), RANGE(0.0f, 100.0f), "Speed.", HOOK(SpeedChanged))                     \
    C(End, Detail)                                                                                               \
    P(float, Fixed, 0.0f, DEFAULT(0.0f), RANGE(1.0f, 1.0f), "Fixed.", NO_HOOK)                                  \
    P(float, Free, 0.5f, NO_DEFAULT, NO_RANGE, "Free.", NO_HOOK)                                                 \
    P(Level, Quality, Level::Low, NO_DEFAULT, RANGE(0, 4), "Quality.", HOOK(QualityChanged))                     \
    P(vec3, Factors, vec3(1000.0f, 2000.0f, 1000.0f), NO_DEFAULT, NO_RANGE, "Factors.", NO_HOOK)               \
    P(Vector3, Offset, {}, NO_DEFAULT, NO_RANGE, "Offset.", NO_HOOK)
    // The third argument is the first ordinal. Flag gets 80, and Offset, the eleventh entry, gets
    // 80 + 10 * 7 = 150. The second argument becomes the suffix of the generated functions, as in
    // InitializePropertiesDefinition.
    ORVEL_AUTO_PROPERTIES(Sample, Definition, 80, SAMPLE_PROPERTIES)
#undef SAMPLE_PROPERTIES

    // Direct access for the tests, as a class's own code stores values without hooks.
    void StoreSpeed(float v) { Speed = v; }
    void StoreSize(int v) { Size = v; }
};

// A derived class with its own list; its Size hook overrides the base's.
class Derived : public Sample
{
public:
    void SizeChanged() override { hooks.push_back("DerivedSize"); }

// The category name Detail is used again on purpose. The derived accessor hides the one in Sample,
// which then has to be reached by the qualified name.
#define DERIVED_PROPERTIES(P, C)                                                                                 \
    C(Begin, Detail)                                                                                             \
    P(int, Extra, 5, DEFAULT(6), NO_RANGE, "Extra.", NO_HOOK)                                                    \
    C(End, Detail)
    ORVEL_AUTO_PROPERTIES(Derived, Definition, 300, DERIVED_PROPERTIES)
#undef DERIVED_PROPERTIES
};

class OneBool
{
// A single bool makes the whole block one byte, so a test can feed in any byte value and see
// exactly what is written back.
#define ONEBOOL_PROPERTIES(P, C) P(bool, Enabled, true, NO_DEFAULT, NO_RANGE, "Enabled.", NO_HOOK)
    ORVEL_AUTO_PROPERTIES(OneBool, Definition, 330, ONEBOOL_PROPERTIES)
#undef ONEBOOL_PROPERTIES
};

// The same two properties with and without a category around them.
class WithCategory
{
// Both lists start at ordinal 0 and hold equal values. The categories move the ordinals of A and
// B, but the two blocks must still be byte for byte the same.
#define WITHCATEGORY_PROPERTIES(P, C)                                                                            \
    C(Begin, Lighting)                                                                                           \
    P(float, A, 1.5f, NO_DEFAULT, NO_RANGE, "A.", NO_HOOK)                                                       \
    P(int, B, -3, NO_DEFAULT, NO_RANGE, "B.", NO_HOOK)                                                           \
    C(End, Lighting)
    ORVEL_AUTO_PROPERTIES(WithCategory, Definition, 0, WITHCATEGORY_PROPERTIES)
#undef WITHCATEGORY_PROPERTIES
};
class WithoutCategory
{
#define WITHOUTCATEGORY_PROPERTIES(P, C)                                                                         \
    P(float, A, 1.5f, NO_DEFAULT, NO_RANGE, "A.", NO_HOOK)                                                       \
    P(int, B, -3, NO_DEFAULT, NO_RANGE, "B.", NO_HOOK)
    ORVEL_AUTO_PROPERTIES(WithoutCategory, Definition, 0, WITHOUTCATEGORY_PROPERTIES)
#undef WITHOUTCATEGORY_PROPERTIES
};

class EmptyState
{
    // An empty list still generates its functions, here with the suffix State, and they must
    // compile and do nothing.
    ORVEL_AUTO_PROPERTIES(EmptyState, State, 0, ORVEL_NO_AUTO_PROPERTIES)
};

// An interface property fulfilled by an auto-property.
class GridInterface
{
public:
    virtual ~GridInterface() = default;
    // Declares the accessors that callers use through the interface. The property of the same name
    // and type in Grid overrides them, so a call through a GridInterface reference reaches the
    // clamping and the hook there.
    ORVEL_INTERFACE_PROPERTY(int, GridLength, "Interface text.")
};

class Grid : public GridInterface
{
public:
    int changed = 0;
    virtual void ChangedGrid() { changed++; }

// The initial value 0 lies below the minimum of 8. It stays until the first Set, because the range
// is applied by the setter and not at construction.
#define GRID_PROPERTIES(P, C) P(int, GridLength, 0, NO_DEFAULT, RANGE(8, 1024), "Class text", HOOK(ChangedGrid))
    ORVEL_AUTO_PROPERTIES(Grid, Definition, 7, GRID_PROPERTIES)
#undef GRID_PROPERTIES
};

// The accessor forms: a Vector3 is passed and returned by const reference and has no initialiser;
// a vec3 is passed and returned by value and has one.
template <typename C> concept HasInitOffset = requires(C& c) { c.InitOffset(Vector3()); };
template <typename C> concept HasInitFactors = requires(C& c) { c.InitFactors(vec3()); };
// The missing initialiser is checked through a concept because there an invalid call simply gives
// false; written directly, it would stop the compilation.
static_assert(!HasInitOffset<Sample>);
static_assert(HasInitFactors<Sample>);
// Comparing member pointer types pins the exact signatures, including const and whether a value or
// a reference is passed, which an ordinary call would not reveal.
static_assert(std::is_same_v<decltype(&Sample::GetOffset), const Vector3& (Sample::*)() const>);
static_assert(std::is_same_v<decltype(&Sample::SetOffset), void (Sample::*)(const Vector3&)>);
static_assert(std::is_same_v<decltype(&Sample::GetFactors), vec3 (Sample::*)() const>);
static_assert(std::is_same_v<decltype(&Sample::SetFactors), void (Sample::*)(vec3)>);
static_assert(std::is_same_v<decltype(&Sample::SetSize), void (Sample::*)(int)>);

// Little-endian bytes of a value, as the block holds them.
template <typename T> void Append(std::string& out, T value)
{
    // memcpy takes the bytes in the order of the host, so the expected strings are little-endian
    // when the tests run on a little-endian machine.
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Gives the complete streamed state as one string, so that two objects can be compared with a
// single equality test.
std::string Block(const Sample& s)
{
    std::ostringstream os;
    s.StreamOutAutoPropertiesDefinition(os);
    return os.str();
}

// Equals +0.0 under == and differs in the sign bit, so the tests need std::signbit to tell which
// of the two is stored.
float NegativeZero() { return std::copysign(0.0f, -1.0f); }
} // namespace

TEST(AutoProperty, OrdinalsRiseBySevenIncludingCategories)
{
    EXPECT_EQ(Sample::GetOrdinalOfFlag(), 80u);
    EXPECT_EQ(Sample::GetOrdinalOfSize(), 87u);
    EXPECT_EQ(Sample::BeginOrdinalOfCategoryDetail(), 94u);
    EXPECT_EQ(Sample::GetOrdinalOfSeed(), 101u);
    EXPECT_EQ(Sample::GetOrdinalOfSpeed(), 108u);
    EXPECT_EQ(Sample::EndOrdinalOfCategoryDetail(), 115u);
    EXPECT_EQ(Sample::GetOrdinalOfFixed(), 122u);
    EXPECT_EQ(Sample::GetOrdinalOfFree(), 129u);
    EXPECT_EQ(Sample::GetOrdinalOfQuality(), 136u);
    EXPECT_EQ(Sample::GetOrdinalOfFactors(), 143u);
    EXPECT_EQ(Sample::GetOrdinalOfOffset(), 150u);

    // A derived list counts from its own first ordinal; the base's names stay reachable.
    EXPECT_EQ(Derived::BeginOrdinalOfCategoryDetail(), 300u);
    EXPECT_EQ(Derived::GetOrdinalOfExtra(), 307u);
    EXPECT_EQ(Derived::EndOrdinalOfCategoryDetail(), 314u);
    // Without the qualifier the name would find the category of Derived, which begins at 300.
    EXPECT_EQ(Derived::Sample::BeginOrdinalOfCategoryDetail(), 94u);
    EXPECT_EQ(Derived::GetOrdinalOfSpeed(), 108u);
}

TEST(AutoProperty, HelpTextsAndBounds)
{
    EXPECT_STREQ(Sample::GetInfoForSize(), "Size of\tthings.");
    EXPECT_STREQ(Sample::GetInfoForOffset(), "Offset.");
    EXPECT_EQ(Sample::GetMinimumOfSize(), 8);
    EXPECT_EQ(Sample::GetMaximumOfSize(), 1024);
    EXPECT_EQ(Sample::GetMinimumOfFixed(), 1.0f);
    EXPECT_EQ(Sample::GetMaximumOfFixed(), 1.0f);
    EXPECT_EQ(Sample::GetMinimumOfSeed(), 1u);
    // The range is written with plain integers, but the bounds come back as the enumeration type;
    // 4 is Level::Highest.
    EXPECT_EQ(Sample::GetMaximumOfQuality(), Level::Highest);
    EXPECT_STREQ(Grid::GetInfoForGridLength(), "Class text");
    EXPECT_STREQ(GridInterface::GetInfoForGridLength(), "Interface text.");
}

// Three properties declare a default: Size goes from 32 to 64, Speed from 2.5 to -1, and Fixed
// stays 0. Fixed has no hook, so the log holds two names.
TEST(AutoProperty, ConstructionKeepsInitialValuesAndAppliesDeclaredDefaultsInOrder)
{
    Sample s;
    EXPECT_TRUE(s.GetFlag());
    EXPECT_EQ(s.GetSize(), 64) << "declared default wins over the initial value";
    EXPECT_EQ(s.GetSeed(), 1u);
    EXPECT_EQ(s.GetSpeed(), -1.0f) << "Init applies no range";
    EXPECT_EQ(s.GetFixed(), 0.0f) << "Init applies no range, so the bound is not enforced yet";
    EXPECT_EQ(s.GetFree(), 0.5f);
    EXPECT_EQ(s.GetQuality(), Level::Low);
    EXPECT_EQ(s.GetFactors().y, 2000.0f);
    EXPECT_EQ(s.GetOffset(), Vector3(0, 0, 0));
    // Init calls the hooks of properties that have one, in list order (base hooks: constructor).
    EXPECT_EQ(s.hooks, (std::vector<std::string>{"Size", "Speed"}));

    s.hooks.clear();
    // Size is already 64 and Speed already -1, so a setter would stay silent here; Init logs both
    // again.
    s.InitializePropertiesDefinition();
    EXPECT_EQ(s.hooks, (std::vector<std::string>{"Size", "Speed"})) << "Init hooks run even without a change";
}

TEST(AutoProperty, SetterClampsMinimumFirstThenMaximum)
{
    struct Case
    {
        float in, expected;
    };
    Sample s;
    for (Case c : {Case{-5.0f, 0.0f}, Case{150.0f, 100.0f}, Case{42.0f, 42.0f}, Case{100.0f, 100.0f},
                   Case{-std::numeric_limits<float>::infinity(), 0.0f}})
    {
        s.SetSpeed(c.in);
        EXPECT_EQ(s.GetSpeed(), c.expected) << c.in;
    }
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit in an int
    // before the minus sign is applied.
    for (int in : {7, 2000, 8, 1024, -2147483647 - 1})
    {
        s.SetSize(in);
        EXPECT_EQ(s.GetSize(), in < 8 ? 8 : in > 1024 ? 1024 : in) << in;
    }
    // min = max: every value becomes the bound, whichever side it comes from.
    for (float in : {0.5f, 1.0f, 3.0f, -1.0f})
    {
        // With both bounds at 1, the value 0.5 is raised by the minimum test and 3 is lowered by
        // the maximum test.
        s.SetFixed(in);
        EXPECT_EQ(s.GetFixed(), 1.0f) << in;
    }
    // Unsigned ranges compare as unsigned: 0 is below 1, the largest value above 1000.
    s.SetSeed(0u);
    EXPECT_EQ(s.GetSeed(), 1u);
    // Compared as signed, this value would be -1 and would end at the minimum 1 instead of the
    // maximum 1000.
    s.SetSeed(0xFFFFFFFFu);
    EXPECT_EQ(s.GetSeed(), 1000u);
    // Enumerations clamp by value.
    s.SetQuality(Level::Beyond);
    EXPECT_EQ(s.GetQuality(), Level::Highest);
}

TEST(AutoProperty, SetterCallsTheHookOnlyOnAChange)
{
    Sample s;
    s.SetSpeed(10.0f);
    s.hooks.clear();

    // The held value is 10, so this call logs nothing. The comparison uses the clamped value: 500
    // becomes 100 and differs from 10, then 200 becomes 100 and equals what is held, which leaves
    // one entry.
    s.SetSpeed(10.0f);
    s.SetSpeed(500.0f); // clamps to 100: a change
    s.SetSpeed(200.0f); // clamps to 100 again: no change
    EXPECT_EQ(s.hooks, (std::vector<std::string>{"Speed"}));

    // Flag starts as true and Quality as Low, so the first call of each pair changes nothing and
    // the second one logs.
    s.SetFlag(true);
    s.SetFlag(false);
    s.SetQuality(Level::Low);
    s.SetQuality(Level::Medium);
    EXPECT_EQ(s.hooks, (std::vector<std::string>{"Speed", "Flag", "Quality"}));
}

TEST(AutoProperty, SignedZeroIsNoChangeAndNaNAlwaysIs)
{
    Sample s;
    s.SetSpeed(0.0f);
    s.hooks.clear();
    // -0.0 == +0.0 holds, so the setter sees no change and neither stores the value nor calls the
    // hook.
    s.SetSpeed(NegativeZero());
    EXPECT_TRUE(s.hooks.empty());
    EXPECT_FALSE(std::signbit(s.GetSpeed())) << "-0.0 must not be stored over +0.0";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    s.SetSpeed(nan);
    EXPECT_TRUE(std::isnan(s.GetSpeed())) << "NaN passes both range tests";
    // Comparisons with NaN such as <, > and == are false. Neither bound therefore catches it, and
    // even setting it twice counts as two changes.
    s.SetSpeed(nan);
    EXPECT_EQ(s.hooks, (std::vector<std::string>{"Speed", "Speed"})) << "a NaN never equals the held value";

    // NaN gets through even where minimum and maximum are equal and ordinary numbers all end at
    // the bound.
    s.SetFixed(nan);
    EXPECT_TRUE(std::isnan(s.GetFixed()));
}

TEST(AutoProperty, InitKeepsOutOfRangeValuesAndAlwaysCallsTheHook)
{
    Sample s;
    s.hooks.clear();
    // 5000 is above the maximum of 1024 and is kept as it is. The second call stores the same
    // value and still logs, hence two entries.
    s.InitSize(5000);
    EXPECT_EQ(s.GetSize(), 5000);
    s.InitSize(5000);
    EXPECT_EQ(s.hooks, (std::vector<std::string>{"Size", "Size"}));
    s.SetSize(5000);
    EXPECT_EQ(s.GetSize(), 1024) << "the next Set applies the range";
}

TEST(AutoProperty, PropertiesWithoutRangeOrHookAssignAnything)
{
    Sample s;
    s.SetFree(-1e30f);
    EXPECT_EQ(s.GetFree(), -1e30f);
    s.SetFree(NegativeZero());
    EXPECT_TRUE(std::signbit(s.GetFree())) << "no change test: -0.0 is stored";
    s.SetFactors(vec3(1, 2, 3));
    EXPECT_EQ(s.GetFactors().z, 3.0f);
    s.InitFactors(vec3(4, 5, 6));
    EXPECT_EQ(s.GetFactors().x, 4.0f);
    s.SetOffset(Vector3(4, 5, 6));
    EXPECT_EQ(s.GetOffset(), Vector3(4, 5, 6));
    // Taken before the next Set, so reading 7 through it shows that the getter returned the member
    // itself and not a copy.
    const Vector3& ref = s.GetOffset();
    s.SetOffset(Vector3(7, 8, 9));
    EXPECT_EQ(ref.x, 7.0f) << "a Vector3 getter returns a reference to the member";
    EXPECT_TRUE(s.hooks.size() == 2u) << "only the constructor's hooks ran";
}

TEST(AutoProperty, VirtualHooksRunTheMostDerivedOverride)
{
    Derived d;
    // Drops the entries of the base constructor, which logged "Size" because the override in
    // Derived was not yet active.
    d.hooks.clear();
    d.SetSize(100);
    EXPECT_EQ(d.hooks, (std::vector<std::string>{"DerivedSize"}));
}

TEST(AutoProperty, InterfacePropertiesDispatchToTheClassSetter)
{
    Grid grid;
    GridInterface& gi = grid;
    EXPECT_EQ(gi.GetGridLength(), 0) << "the initial value may lie below the minimum";
    // The held value is already 0, but clamping comes before the comparison: 0 becomes 8, 8
    // differs from 0, and the hook runs once. Setting 8 afterwards finds it already held.
    gi.SetGridLength(0);
    EXPECT_EQ(gi.GetGridLength(), 8);
    EXPECT_EQ(grid.changed, 1);
    gi.SetGridLength(8);
    EXPECT_EQ(grid.changed, 1);
}

// The values differ from those of a fresh object, so a skipped or swapped entry would show. The
// block has no header, names, ordinals or padding.
TEST(AutoProperty, BlockHoldsTheValuesInOrderAndNothingElse)
{
    Sample s;
    s.SetFlag(false);
    s.SetSize(300);
    s.SetSeed(77u);
    s.SetSpeed(12.5f);
    s.SetFixed(9.0f);
    s.SetFree(-0.25f);
    s.SetQuality(Level::Medium);
    s.SetFactors(vec3(1.0f, -2.0f, 3.5f));
    s.SetOffset(Vector3(10.0f, 20.0f, 30.0f));

    std::string expected;
    Append<uint8_t>(expected, 0);
    Append<int32_t>(expected, 300);
    Append<uint32_t>(expected, 77u);
    Append<float>(expected, 12.5f);
    // Set to 9 above, but the range holds Fixed at 1, and the stored value is what gets written.
    Append<float>(expected, 1.0f);
    Append<float>(expected, -0.25f);
    Append<int32_t>(expected, 2);
    for (float f : {1.0f, -2.0f, 3.5f})
        Append<float>(expected, f);
    // A Vector3 takes four floats in the block, the last being 0 here, while a vec3 takes three.
    for (float f : {10.0f, 20.0f, 30.0f, 0.0f})
        Append<float>(expected, f);

    // One byte for the bool, six values of 4 bytes, 12 for the vec3 and 16 for the Vector3: 1 + 24
    // + 12 + 16 = 53.
    EXPECT_EQ(expected.size(), 53u);
    EXPECT_EQ(Block(s), expected);

    // The first bytes spelled out: bool as one byte, then 300 little-endian.
    const std::string b = Block(s);
    // 300 is 0x012C, so the low byte 0x2C comes first and 0x01 second.
    EXPECT_EQ(static_cast<unsigned char>(b[0]), 0u);
    EXPECT_EQ(static_cast<unsigned char>(b[1]), 0x2Cu);
    EXPECT_EQ(static_cast<unsigned char>(b[2]), 0x01u);
    s.SetFlag(true);
    EXPECT_EQ(static_cast<unsigned char>(Block(s)[0]), 1u);
}

TEST(AutoProperty, SmallBlocks)
{
    OneBool one;
    std::ostringstream os;
    one.StreamOutAutoPropertiesDefinition(os);
    EXPECT_EQ(os.str(), std::string(1, '\1'));

    WithCategory with;
    WithoutCategory without;
    std::ostringstream a, b;
    with.StreamOutAutoPropertiesDefinition(a);
    without.StreamOutAutoPropertiesDefinition(b);
    EXPECT_EQ(a.str().size(), 8u);
    EXPECT_EQ(a.str(), b.str());

    // The derived walk covers only the derived list; the base's is reachable by name.
    Derived d;
    std::ostringstream derivedBlock, baseBlock;
    d.StreamOutAutoPropertiesDefinition(derivedBlock);
    d.Sample::StreamOutAutoPropertiesDefinition(baseBlock);
    // The 4 bytes are Extra alone; the 53 of the base list have to be streamed by a separate,
    // qualified call.
    EXPECT_EQ(derivedBlock.str().size(), 4u);
    EXPECT_EQ(baseBlock.str().size(), 53u);

    EmptyState empty;
    std::ostringstream none;
    empty.StreamOutAutoPropertiesState(none);
    EXPECT_TRUE(none.str().empty());
    std::istringstream in("abc");
    empty.StreamInAutoPropertiesState(in);
    // tellg gives -1 on a failed stream, so 0 shows both that nothing was consumed and that the
    // stream is still usable.
    EXPECT_EQ(static_cast<long>(in.tellg()), 0L) << "an empty list reads nothing";
    empty.InitializePropertiesState();
}

TEST(AutoProperty, RoundTripRestoresEveryValueAndFiresOnlyChangedHooks)
{
    Sample source;
    source.SetFlag(false);
    source.SetSpeed(55.0f);
    source.SetFixed(3.0f); // stores 1.0
    source.SetFree(7.0f);
    source.SetFactors(vec3(4, 5, 6));
    source.SetOffset(Vector3(-1, -2, -3));
    // Size, Seed and Quality keep the values a fresh object has.

    Sample target;
    target.hooks.clear();
    std::istringstream in(Block(source));
    target.StreamInAutoPropertiesDefinition(in);

    EXPECT_EQ(Block(target), Block(source));
    EXPECT_EQ(target.GetSpeed(), 55.0f);
    EXPECT_EQ(target.GetOffset(), Vector3(-1, -2, -3));
    // Flag goes from true to false and Speed from -1 to 55. Size and Quality are read with the
    // values already held, so their hooks stay silent, and Fixed changes from 0 to 1 but has no
    // hook.
    EXPECT_EQ(target.hooks, (std::vector<std::string>{"Flag", "Speed"}));
}

TEST(AutoProperty, ReadValuesPassTheSetterRanges)
{
    // Built by hand because the setters would not let a Sample hold most of these values. The
    // entries must follow the order of the list exactly, since the block carries nothing to
    // identify them.
    std::string block;
    Append<uint8_t>(block, 1);
    Append<int32_t>(block, 5000); // Size above its maximum
    Append<uint32_t>(block, 0u);  // Seed below its minimum
    Append<float>(block, std::numeric_limits<float>::quiet_NaN());
    Append<float>(block, 0.0f); // Fixed: always 1.0
    Append<float>(block, 2.0f);
    Append<int32_t>(block, 7); // Quality above its maximum
    // Three floats for Factors and four for Offset.
    for (int i = 0; i < 3 + 4; i++)
        Append<float>(block, 0.0f);

    Sample s;
    std::istringstream in(block);
    s.StreamInAutoPropertiesDefinition(in);
    EXPECT_EQ(s.GetSize(), 1024);
    EXPECT_EQ(s.GetSeed(), 1u);
    EXPECT_TRUE(std::isnan(s.GetSpeed()));
    EXPECT_EQ(s.GetFixed(), 1.0f);
    EXPECT_EQ(s.GetQuality(), Level::Highest);
}

TEST(AutoProperty, FailedReadsLeaveTheRestUnchanged)
{
    Sample source;
    source.SetFlag(false);
    source.SetSize(111);
    source.SetSeed(222u);
    const std::string full = Block(source);

    // Cut inside Seed: Flag and Size are read, Seed is a short read, the rest find the stream failed.
    Sample target;
    target.SetSpeed(33.0f);
    target.SetOffset(Vector3(1, 2, 3));
    target.hooks.clear();
    // Seven bytes: one for Flag, four for Size and two of the four that Seed needs.
    std::istringstream in(full.substr(0, 1 + 4 + 2));
    target.StreamInAutoPropertiesDefinition(in);
    EXPECT_FALSE(target.GetFlag());
    EXPECT_EQ(target.GetSize(), 111);
    // A short read must not store a half-filled value, so Seed keeps its initial 1 and not some
    // part of 222.
    EXPECT_EQ(target.GetSeed(), 1u);
    EXPECT_EQ(target.GetSpeed(), 33.0f);
    EXPECT_EQ(target.GetOffset(), Vector3(1, 2, 3));
    EXPECT_EQ(target.hooks, (std::vector<std::string>{"Flag", "Size"}));

    // An empty stream changes nothing.
    Sample untouched;
    const std::string before = Block(untouched);
    std::istringstream empty;
    untouched.StreamInAutoPropertiesDefinition(empty);
    EXPECT_EQ(Block(untouched), before);
}

TEST(AutoProperty, AnyNonZeroByteReadsAsTrue)
{
    for (int byte : {1, 2, 0x80, 0xFF})
    {
        OneBool b;
        // Enabled starts as true, so it is cleared first; otherwise a read that did nothing would
        // pass.
        b.SetEnabled(false);
        std::istringstream in(std::string(1, static_cast<char>(byte)));
        b.StreamInAutoPropertiesDefinition(in);
        EXPECT_TRUE(b.GetEnabled()) << byte;
        std::ostringstream out;
        b.StreamOutAutoPropertiesDefinition(out);
        // Each non-zero byte has to become a proper true, so the original byte, such as 0x80, does
        // not survive a round trip.
        EXPECT_EQ(out.str(), std::string(1, '\1')) << "written back as 1";
    }
    OneBool zero;
    std::istringstream in(std::string(1, '\0'));
    zero.StreamInAutoPropertiesDefinition(in);
    EXPECT_FALSE(zero.GetEnabled());
}

TEST(AutoProperty, ValueStreamingForms)
{
    std::ostringstream os;
    orvel::clouds::StreamOutValue(os, true);
    orvel::clouds::StreamOutValue(os, -2);
    orvel::clouds::StreamOutValue(os, Level::Medium);
    orvel::clouds::StreamOutValue(os, vec3(1, 2, 3));
    // An enumeration is streamed with the size of its underlying int, 4 bytes, and a vec3 as three
    // floats without padding.
    EXPECT_EQ(os.str().size(), 1u + 4u + 4u + 12u);

    std::istringstream is(os.str());
    bool b = false;
    int i = 0;
    Level l = Level::Low;
    vec3 v;
    orvel::clouds::StreamInValue(is, b);
    orvel::clouds::StreamInValue(is, i);
    orvel::clouds::StreamInValue(is, l);
    // Reading exactly to the last byte does not set the end-of-file flag, so the stream is still
    // good here. The read after it finds nothing, fails and leaves its target at 99.
    EXPECT_TRUE(orvel::clouds::StreamInValue(is, v).good());
    EXPECT_TRUE(b);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(l, Level::Medium);
    EXPECT_EQ(v.y, 2.0f);
    int past = 99;
    EXPECT_FALSE(orvel::clouds::StreamInValue(is, past).good());
    EXPECT_EQ(past, 99);
}
