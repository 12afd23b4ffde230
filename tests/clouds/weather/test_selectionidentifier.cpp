// The selection key: construction, equality without the third index, and an order that a std::set can
// rely on (strict, weak, and consistent with equality).
#include "clouds/weather/selectionidentifier.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <type_traits>
#include <vector>

using orvel::clouds::SelectionIdentifier;

namespace
{
// A 4-byte type and three 4-byte indices make exactly 16 bytes, so the key has no padding and no
// virtual functions. A new field, a wider enum or a hand-written copy constructor stops the build
// here instead of changing the layout unnoticed.
static_assert(sizeof(SelectionIdentifier) == 16, "a type and three 32-bit indices");
static_assert(sizeof(SelectionIdentifier::Type) == 4);
static_assert(std::is_trivially_copyable_v<SelectionIdentifier>);

TEST(SelectionIdentifier, BuiltFromATypeHasNoIndices)
{
    SelectionIdentifier s(SelectionIdentifier::STORM);
    EXPECT_EQ(s.type, 5);
    EXPECT_EQ(s.index1, -1);
    EXPECT_EQ(s.index2, -1);
    EXPECT_EQ(s.index3, -1);
}

TEST(SelectionIdentifier, CopiesKeepAllFourFields)
{
    SelectionIdentifier a(SelectionIdentifier::CLOUD_KEYFRAME, 1, 42, 7);
    SelectionIdentifier copied(a);
    SelectionIdentifier assigned(SelectionIdentifier::SKY);
    assigned = a;
    for (const SelectionIdentifier& s : {copied, assigned})
    {
        EXPECT_EQ(s.type, SelectionIdentifier::CLOUD_KEYFRAME);
        EXPECT_EQ(s.index1, 1);
        EXPECT_EQ(s.index2, 42);
        EXPECT_EQ(s.index3, 7);
    }
}

// Row 1 repeats the base key, rows 2 and 3 change just the third index (to 9, then to the default
// -1), and the last three rows change one of the type, the first index and the second index. A
// failing row therefore points at the one field that is compared wrongly.
TEST(SelectionIdentifier, EqualityIgnoresTheThirdIndexOnly)
{
    const SelectionIdentifier base(SelectionIdentifier::STORM, 1, 2, 7);
    struct Case
    {
        SelectionIdentifier other;
        bool equal;
    };
    const Case cases[] = {
        {SelectionIdentifier(SelectionIdentifier::STORM, 1, 2, 7), true},
        {SelectionIdentifier(SelectionIdentifier::STORM, 1, 2, 9), true},
        {SelectionIdentifier(SelectionIdentifier::STORM, 1, 2), true},
        {SelectionIdentifier(SelectionIdentifier::CLOUD_KEYFRAME, 1, 2, 7), false},
        {SelectionIdentifier(SelectionIdentifier::STORM, 0, 2, 7), false},
        {SelectionIdentifier(SelectionIdentifier::STORM, 1, 3, 7), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(base == c.other, c.equal) << c.other.type << " " << c.other.index1 << " " << c.other.index2;
        EXPECT_EQ(base != c.other, !c.equal);
    }
}

// The rows set the later fields against the earlier ones. SKY with 100, 100 is still below TERRAIN
// with -1, so the type outweighs both indices, and STORM -1, 1000 is below STORM 0, -5, so the
// first index outweighs the second. Negative indices compare as signed numbers.
TEST(SelectionIdentifier, OrdersByTypeThenFirstThenSecondIndex)
{
    using S = SelectionIdentifier;
    // Each row is below the next.
    const std::vector<S> ascending = {
        S(S::SKY, 100, 100),  S(S::TERRAIN, -1, 50), S(S::STORM, -1, 1000), S(S::STORM, 0, -5),
        S(S::STORM, 0, 3),    S(S::STORM, 2, -1),    S(S::WATER, -100, -100),
    };
    for (size_t i = 0; i + 1 < ascending.size(); ++i)
    {
        EXPECT_TRUE(ascending[i] < ascending[i + 1]) << "row " << i;
        EXPECT_FALSE(ascending[i + 1] < ascending[i]) << "row " << i;
    }
}

// Over random keys drawn from small ranges (so that equal and partly equal keys are common): the order is
// irreflexive and transitive, and equivalence under it is exactly operator==.
TEST(SelectionIdentifier, OrderIsStrictWeakAndMatchesEquality)
{
    // The fixed seed makes a failure repeat on the next run. Leaving out the third index, the
    // ranges allow 7 x 4 x 4 = 112 different keys, so 60 draws are likely to contain equal ones.
    std::mt19937 random(2024);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<SelectionIdentifier> keys;
    for (int i = 0; i < 60; ++i)
        keys.emplace_back((SelectionIdentifier::Type)pick(0, 6), pick(-1, 2), pick(-1, 2), pick(-1, 2));

    for (const auto& a : keys)
    {
        EXPECT_FALSE(a < a);
        for (const auto& b : keys)
        {
            const bool equivalent = !(a < b) && !(b < a);
            EXPECT_EQ(equivalent, a == b);
            EXPECT_FALSE(a < b && b < a);
            // All 60 x 60 x 60 = 216000 triples are tried, including those that name the same key
            // twice, so growing the key count raises the cost with its cube.
            for (const auto& c : keys)
            {
                if (a < b && b < c)
                    EXPECT_TRUE(a < c);
                // Equivalence is transitive too (the "weak" of strict weak ordering).
                if (a == b && b == c)
                    EXPECT_TRUE(!(a < c) && !(c < a));
            }
        }
    }
}

TEST(SelectionIdentifier, ASetKeepsOneOfTwoKeysThatDifferInTheThirdIndex)
{
    // The set finds duplicates through operator< alone. The key ending in 9 is equivalent to the
    // one ending in 7, so its insert is refused and the stored third index stays 7. The lookup at
    // the end leaves the third index at -1 and still finds that key.
    std::set<SelectionIdentifier> selection;
    selection.insert(SelectionIdentifier(SelectionIdentifier::STORM, 1, 2, 7));
    selection.insert(SelectionIdentifier(SelectionIdentifier::STORM, 1, 2, 9));
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(selection.begin()->index3, 7) << "the key inserted first stays";

    selection.insert(SelectionIdentifier(SelectionIdentifier::STORM, 1, 3, 7));
    selection.insert(SelectionIdentifier(SelectionIdentifier::CLOUD_KEYFRAME, 1, 2, 7));
    EXPECT_EQ(selection.size(), 3u);
    EXPECT_EQ(selection.count(SelectionIdentifier(SelectionIdentifier::STORM, 1, 2)), 1u);
}
} // namespace
