// A storm's named values: every name of its tables, in any case, reaches its member; other
// names read 0 and change nothing.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/math/randomnumbergenerator.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

using Storm = orvel::clouds::CloudKeyframer::Storm;

namespace
{
struct FloatName
{
    const char* name;
    float Storm::*member; // null for the vector components below
    int component;        // 0..1 of centreKm, 2..4 of colour, -1 for a plain member
};

const FloatName kFloatNames[] = {
    {"radiusKm", &Storm::radiusKm, -1},
    {"centreKmx", nullptr, 0},
    {"centreKmy", nullptr, 1},
    {"start_time", &Storm::start_time, -1},
    {"end_time", &Storm::end_time, -1},
    {"sheet", &Storm::sheet, -1},
    {"StrikeDurationSeconds", &Storm::strikeDurationSeconds, -1},
    {"strikeFrequencyPerSecond", &Storm::strikeFrequencyPerSecond, -1},
    {"StrikeThicknessMetres", &Storm::strikeThicknessMetres, -1},
    {"roughness", &Storm::roughness, -1},
    {"motion", &Storm::motion, -1},
    {"branchAngleDegrees", &Storm::branchAngleDegrees, -1},
    {"maxRadiance", &Storm::maxRadiance, -1},
    {"minPixelWidth", &Storm::minPixelWidth, -1},
    {"colour.x", nullptr, 2},
    {"Red", nullptr, 2},
    {"colour.y", nullptr, 3},
    {"Green", nullptr, 3},
    {"colour.z", nullptr, 4},
    {"Blue", nullptr, 4},
};

float& Member(Storm& s, const FloatName& n)
{
    switch (n.component)
    {
    case 0:
        return s.centreKm.x;
    case 1:
        return s.centreKm.y;
    case 2:
        return s.colour.x;
    case 3:
        return s.colour.y;
    case 4:
        return s.colour.z;
    default:
        return s.*n.member;
    }
}

std::string Swapped(const char* name)
{
    std::string s = name;
    for (char& c : s)
        c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                        : static_cast<char>(std::toupper(c));
    return s;
}

// Every member that a named value can reach, as raw bytes, to see that nothing else changed.
std::string Snapshot(const Storm& s)
{
    std::string out;
    auto add = [&](const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(s.centreKm);
    add(s.radiusKm);
    add(s.start_time);
    add(s.end_time);
    add(s.realTime);
    add(s.sheet);
    add(s.strikeFrequencyPerSecond);
    add(s.strikeDurationSeconds);
    add(s.strikeThicknessMetres);
    add(s.roughness);
    add(s.motion);
    add(s.seed);
    add(s.numLevels);
    add(s.numBranches);
    add(s.branchAngleDegrees);
    add(s.colour);
    add(s.maxRadiance);
    add(s.minPixelWidth);
    add(s.uniqueId);
    add(s.strikeCounter);
    return out;
}
} // namespace

TEST(StormValues, EveryFloatNameReachesItsMemberInAnyCase)
{
    orvel::math::RandomNumberGenerator rng;
    float value = 100.0f;
    for (const FloatName& n : kFloatNames)
    {
        for (const std::string& name : {std::string(n.name), Swapped(n.name)})
        {
            SCOPED_TRACE(name);
            Storm s(&rng);
            const Storm before = s;
            value += 1.5f;
            EXPECT_TRUE(s.HasFloat(name.c_str()));
            EXPECT_FALSE(s.HasInt(name.c_str()));
            EXPECT_EQ(s.GetFloat(name.c_str()), Member(s, n)); // the default, read by name
            EXPECT_EQ(s.GetDefaultFloat(name.c_str()), Member(s, n));
            s.SetFloat(name.c_str(), value);
            EXPECT_EQ(Member(s, n), value);
            EXPECT_EQ(s.GetFloat(name.c_str()), value);
            // Only that member changed.
            Member(s, n) = Member(const_cast<Storm&>(before), n);
            EXPECT_EQ(Snapshot(s), Snapshot(before));
            // The default does not follow the storm's own value.
            Member(s, n) = value;
            EXPECT_EQ(s.GetDefaultFloat(name.c_str()), Member(const_cast<Storm&>(before), n));
        }
    }
}

TEST(StormValues, IntNamesAndTheRealTimeSwitch)
{
    orvel::math::RandomNumberGenerator rng;
    struct Case
    {
        const char* name;
        int Storm::*member;
        int defaultValue;
    };
    const Case cases[] = {
        {"seed", &Storm::seed, 1},
        {"RANDOMSEED", &Storm::seed, 1},
        {"numBranches", &Storm::numBranches, 2},
        {"numlevels", &Storm::numLevels, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Storm s(&rng);
        EXPECT_TRUE(s.HasInt(c.name));
        EXPECT_FALSE(s.HasFloat(c.name));
        EXPECT_EQ(s.GetDefaultInt(c.name), c.defaultValue);
        s.SetInt(c.name, -77);
        EXPECT_EQ(s.*c.member, -77); // stored as given: limits apply where the lightning is read
        EXPECT_EQ(s.GetInt(c.name), -77);
        EXPECT_EQ(s.GetDefaultInt(c.name), c.defaultValue);
    }

    Storm s(&rng);
    EXPECT_TRUE(s.HasInt("realTime"));
    EXPECT_FALSE(s.HasFloat("realTime"));
    EXPECT_EQ(s.GetDefaultInt("REALTIME"), 1);
    s.SetInt("realTime", 0);
    EXPECT_FALSE(s.realTime);
    EXPECT_EQ(s.GetInt("realtime"), 0);
    s.SetInt("realTime", 7);
    EXPECT_TRUE(s.realTime);
    EXPECT_EQ(s.GetInt("realTime"), 1);
    s.SetInt("realTime", -1);
    EXPECT_EQ(s.GetInt("realTime"), 1);
}

TEST(StormValues, UnknownNamesReadZeroAndChangeNothing)
{
    orvel::math::RandomNumberGenerator rng;
    Storm s(&rng);
    const std::string before = Snapshot(s);
    // Near misses, the other kind's names, the text element's vector name, and null.
    for (const char* name : {"radius", "radiusKmx", "centreKm", "centre", "colour", "colour.w", "uniqueId",
                             "strikes", "", static_cast<const char*>(nullptr)})
    {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_FALSE(s.HasFloat(name));
        EXPECT_FALSE(s.HasInt(name));
        EXPECT_EQ(s.GetFloat(name), 0.0f);
        EXPECT_EQ(s.GetInt(name), 0);
        EXPECT_EQ(s.GetDefaultFloat(name), 0.0f);
        EXPECT_EQ(s.GetDefaultInt(name), 0);
        s.SetFloat(name, 3.0f);
        s.SetInt(name, 3);
    }
    // An int name asked for as a float, and a float name as an int, are not in that table.
    EXPECT_EQ(s.GetFloat("seed"), 0.0f);
    EXPECT_EQ(s.GetInt("radiusKm"), 0);
    s.SetFloat("seed", 9.0f);
    s.SetInt("radiusKm", 9);
    EXPECT_EQ(Snapshot(s), before);
}

// The list that the lightning editor makes its controls from: every float name of the table (a later
// name of the same member is a synonym of the first), the int names and the bool "realTime".
TEST(StormValues, TheNameListHoldsEveryNameWithItsSynonyms)
{
    using orvel::sky::NamedValue;
    orvel::math::RandomNumberGenerator rng;
    Storm probe(&rng);
    const std::vector<NamedValue>& list = Storm::GetNamedValues();
    auto find = [&](const char* name) -> const NamedValue* {
        for (const NamedValue& v : list)
            if (std::strcmp(v.name, name) == 0)
                return &v;
        return nullptr;
    };
    for (size_t i = 0; i < std::size(kFloatNames); ++i)
    {
        const FloatName& n = kFloatNames[i];
        const NamedValue* v = find(n.name);
        ASSERT_NE(v, nullptr) << n.name;
        EXPECT_EQ(v->kind, NamedValue::Float) << n.name;
        const char* first = nullptr;
        for (size_t j = 0; j < i && !first; ++j)
            if (&Member(probe, kFloatNames[j]) == &Member(probe, n))
                first = kFloatNames[j].name;
        EXPECT_STREQ(v->synonymOf, first) << n.name;
    }
    for (auto [name, kind, synonymOf] :
         {std::tuple{"seed", NamedValue::Int, (const char*)nullptr}, {"randomSeed", NamedValue::Int, "seed"},
          {"numBranches", NamedValue::Int, nullptr}, {"numLevels", NamedValue::Int, nullptr},
          {"realTime", NamedValue::Bool, nullptr}})
    {
        const NamedValue* v = find(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->kind, kind) << name;
        EXPECT_STREQ(v->synonymOf, synonymOf) << name;
    }
    EXPECT_EQ(list.size(), std::size(kFloatNames) + 5);
}
