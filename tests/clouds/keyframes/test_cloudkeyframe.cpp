/*
 * Checks the keyframe record of a cloud layer: its defaults, its access by name, its property
 * checksum, its masks and the rain centre. Two tables of accessors drive most of the work: one
 * pairs each name with the field it reaches, the other pairs each float with whether the checksum
 * counts it. The tests loop over them, so a new field is covered once it has its rows. Snapshot
 * turns a keyframe into raw bits, letting a test prove that a rejected name altered no listed
 * value. Each test builds its own keyframes, so their order does not matter.
 */
#include "clouds/keyframes/cloudkeyframe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::Mask;

namespace
{
using FloatField = float& (*)(CloudKeyframe&);
// A lambda without captures converts to the plain function pointer FloatField. Unlike a single
// pointer to member, it can reach nested values such as precipitationRegion.rainCentreKm.x. It
// returns a reference, so one accessor serves to read, to write and to compare addresses.
#define FIELD(member) [](CloudKeyframe& k) -> float& { return k.member; }

// Ties a spelling to the field it must reach. Two rows may share a field, and then their order
// matters: the name-list test takes the earlier row as the main name and the later one as its
// synonym.
struct NamedFloat
{
    const char* name;
    FloatField field;
};

// Every name that reads and writes a field unchanged.
const NamedFloat kPlainNames[] = {
    {"cloudiness", FIELD(cloudiness)},
    {"distributionBaseLayer", FIELD(distributionBaseLayer)},
    {"distributionTransition", FIELD(distributionTransition)},
    {"upperDensity", FIELD(upperDensity)},
    {"localDensity", FIELD(upperDensity)},
    {"windSpeed", FIELD(windSpeed)},
    {"windDirection", FIELD(windDirection)},
    {"windHeading", FIELD(windDirection)},
    {"persistence", FIELD(persistence)},
    {"cloudBase", FIELD(cloudBase)},
    {"cloudHeight", FIELD(cloudHeight)},
    {"cloudWidth", FIELD(cloudWidth)},
    {"cloudWidthKm", FIELD(cloudWidth)},
    {"directLight", FIELD(directLight)},
    {"indirectLight", FIELD(indirectLight)},
    {"ambientLight", FIELD(ambientLight)},
    {"lightAsymmetry", FIELD(lightAsymmetry)},
    {"precipitation", FIELD(precipitation)},
    {"fractalWavelength", FIELD(fractalWavelength)},
    {"fractalAmplitude", FIELD(fractalAmplitude)},
    {"edgeSharpness", FIELD(edgeSharpness)},
    {"churn", FIELD(churn)},
    {"extinction", FIELD(extinction)},
    {"rainToSnow", FIELD(rainToSnow)},
    {"precipitationWindEffect", FIELD(precipitationWindEffect)},
    {"precipitationWaver", FIELD(precipitationWaver)},
    {"diffusivity", FIELD(diffusivity)},
    {"godrayStrength", FIELD(godrayStrength)},
    {"baseNoiseFactor", FIELD(baseNoiseFactor)},
    {"offsetx", FIELD(offsetx)},
    {"offsety", FIELD(offsety)},
    {"rainCentreXKm", FIELD(precipitationRegion.rainCentreKm.x)},
    {"rainCentreYKm", FIELD(precipitationRegion.rainCentreKm.y)},
    {"rainRadiusKm", FIELD(precipitationRegion.rainRadiusKm)},
    {"rainEdge", FIELD(precipitationRegion.edge)},
    {"rainEffectStrength", FIELD(precipitationRegion.rainEffectStrength)},
    {"simulation", FIELD(simulation)},
    {"WorleyNoise", FIELD(WorleyNoise)},
    {"WorleyScale", FIELD(WorleyScale)},
    {"EdgeWorleyNoise", FIELD(EdgeWorleyNoise)},
    {"EdgeWorleyScale", FIELD(EdgeWorleyScale)},
};

// Every float of the record, with whether it enters the properties checksum.
struct ChecksumField
{
    // Only labels a failure message; it is not passed to SetFloat or GetFloat, which is why a path
    // such as "rainCentreKm.x" is fine here.
    const char* what;
    FloatField field;
    // True means that a change of this float alone must change GetPropertiesChecksum; false means
    // that it must leave the sum as it was.
    bool counted;
};
// A float left out of this table is missed both by Snapshot and by the checksum test. Unlike
// kPlainNames it has one row per field, without synonyms, and it includes time and
// fractionalOctaves, which have no plain name there.
const ChecksumField kAllFloats[] = {
    {"time", FIELD(time), true},
    {"cloudiness", FIELD(cloudiness), true},
    {"distributionBaseLayer", FIELD(distributionBaseLayer), true},
    {"distributionTransition", FIELD(distributionTransition), true},
    {"upperDensity", FIELD(upperDensity), true},
    {"windSpeed", FIELD(windSpeed), true},
    {"windDirection", FIELD(windDirection), true},
    {"cloudBase", FIELD(cloudBase), false},
    {"cloudHeight", FIELD(cloudHeight), true},
    {"cloudWidth", FIELD(cloudWidth), true},
    {"directLight", FIELD(directLight), false},
    {"indirectLight", FIELD(indirectLight), false},
    {"ambientLight", FIELD(ambientLight), false},
    {"lightAsymmetry", FIELD(lightAsymmetry), false},
    {"persistence", FIELD(persistence), true},
    {"fractalAmplitude", FIELD(fractalAmplitude), false},
    {"fractalWavelength", FIELD(fractalWavelength), false},
    {"edgeSharpness", FIELD(edgeSharpness), false},
    {"churn", FIELD(churn), false},
    {"extinction", FIELD(extinction), true},
    {"precipitation", FIELD(precipitation), false},
    {"rainToSnow", FIELD(rainToSnow), false},
    {"precipitationWindEffect", FIELD(precipitationWindEffect), false},
    {"precipitationWaver", FIELD(precipitationWaver), false},
    {"diffusivity", FIELD(diffusivity), true},
    {"godrayStrength", FIELD(godrayStrength), false},
    {"baseNoiseFactor", FIELD(baseNoiseFactor), false},
    {"offsetx", FIELD(offsetx), false},
    {"offsety", FIELD(offsety), false},
    {"fractionalOctaves", FIELD(fractionalOctaves), false},
    {"simulation", FIELD(simulation), false},
    {"WorleyNoise", FIELD(WorleyNoise), true},
    {"WorleyScale", FIELD(WorleyScale), true},
    {"EdgeWorleyNoise", FIELD(EdgeWorleyNoise), false},
    {"EdgeWorleyScale", FIELD(EdgeWorleyScale), false},
    {"rainCentreKm.x", FIELD(precipitationRegion.rainCentreKm.x), false},
    {"rainCentreKm.y", FIELD(precipitationRegion.rainCentreKm.y), false},
    {"rainRadiusKm", FIELD(precipitationRegion.rainRadiusKm), false},
    {"rainEffectStrength", FIELD(precipitationRegion.rainEffectStrength), false},
    {"edge", FIELD(precipitationRegion.edge), false},
};
#undef FIELD

// Every value of the record as raw bits, for "nothing else changed" checks.
std::vector<unsigned> Snapshot(CloudKeyframe& k)
{
    std::vector<unsigned> bits;
    for (const ChecksumField& f : kAllFloats)
    {
        unsigned u;
        // Copying the bytes gives the exact pattern without breaking the aliasing rules. Comparing
        // patterns also tells -0.0 from 0.0 and lets a NaN equal itself, which a float comparison
        // would not do.
        std::memcpy(&u, &f.field(k), sizeof(u));
        bits.push_back(u);
    }
    bits.push_back(static_cast<unsigned>(k.octaves));
    bits.push_back(k.precipitationRegion.regional);
    bits.push_back(k.precipitationRegion.lockToClouds);
    // Masks enter only by their number. That is enough for the tests that use this, since they
    // start from a keyframe with no masks and any added one raises the count.
    bits.push_back(static_cast<unsigned>(k.masks.size()));
    return bits;
}

// Upper-cases the whole name and not just its first letter: "windSpeed" becomes "WINDSPEED".
std::string Capitalised(const char* name)
{
    std::string s(name);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Lowered(const char* name)
{
    std::string s(name);
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
} // namespace

TEST(CloudKeyframe, DefaultsMatchTheTable)
{
    CloudKeyframe k;
    // Values are paired with the array below purely by position, so both must keep the same order
    // and length; the loop runs to the size of this one.
    const float expected[] = {0.75f, 0.24f, 0.2f, 0.7f, 0.0f, 0.0f, 3.0f, 5.0f, 50.0f, 1.0f, 0.6f, 1.0f, 0.87f};
    const float actual[] = {k.cloudiness, k.distributionBaseLayer, k.distributionTransition, k.upperDensity,
                            k.windSpeed, k.windDirection, k.cloudBase, k.cloudHeight, k.cloudWidth,
                            k.directLight, k.indirectLight, k.ambientLight, k.lightAsymmetry};
    // Fields are numbered from 1 in the messages: these 13 floats are fields 1 to 13, octaves is
    // field 14, and the second pair of arrays goes on from 15.
    for (size_t i = 0; i < std::size(expected); i++)
        EXPECT_EQ(actual[i], expected[i]) << "field " << i + 1;
    EXPECT_EQ(k.octaves, 3);
    const float rest[] = {0.55f, 2.4f, 26.0f, 0.1f, 1.0f, 0.003f, 0.0f, 0.0f, 0.25f, 0.7f, 0.01f,
                          0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f, 30.0f};
    const float restActual[] = {k.persistence, k.fractalAmplitude, k.fractalWavelength, k.edgeSharpness,
                                k.churn, k.extinction, k.precipitation, k.rainToSnow,
                                k.precipitationWindEffect, k.precipitationWaver, k.diffusivity,
                                k.godrayStrength, k.baseNoiseFactor, k.offsetx, k.offsety,
                                k.fractionalOctaves, k.simulation, k.WorleyNoise, k.WorleyScale,
                                k.EdgeWorleyNoise, k.EdgeWorleyScale};
    for (size_t i = 0; i < std::size(rest); i++)
        EXPECT_EQ(restActual[i], rest[i]) << "field " << i + 15;
    EXPECT_TRUE(k.masks.empty());
    EXPECT_EQ(k.time, 0.0f);

    const orvel::clouds::PrecipitationRegion& r = k.precipitationRegion;
    EXPECT_FALSE(r.regional);
    EXPECT_TRUE(r.lockToClouds);
    EXPECT_EQ(r.rainCentreKm.x, 0.0f);
    EXPECT_EQ(r.rainCentreKm.y, 0.0f);
    EXPECT_EQ(r.rainRadiusKm, 50.0f);
    EXPECT_EQ(r.rainEffectStrength, 0.0f);
    EXPECT_EQ(r.edge, 0.1f);

    Mask m;
    EXPECT_EQ(m.x + m.y + m.radius + m.thickness, 0.0f);
}

// Tries three spellings of each name, on a fresh keyframe each time so that no earlier write can
// make a later one pass.
TEST(CloudKeyframe, EveryPlainNameReadsAndWritesItsFieldInAnyCase)
{
    // Each pass adds 1 first, so the values written run 2.25, 3.25 and so on. They are exact in a
    // float, which allows exact comparison, and they are above 0, so the replacement of low
    // cloudHeight values does not interfere.
    float value = 1.25f;
    for (const NamedFloat& n : kPlainNames)
    {
        for (const std::string& spelled : {std::string(n.name), Capitalised(n.name), Lowered(n.name)})
        {
            CloudKeyframe k;
            // Starts from a value other than 0, so that the final check proves SetFloat cleared
            // the cached checksum.
            k.checksum = 99;
            value += 1.0f;
            EXPECT_TRUE(k.HasFloat(spelled.c_str())) << spelled;
            k.SetFloat(spelled.c_str(), value);
            EXPECT_EQ(n.field(k), value) << spelled;
            EXPECT_EQ(k.GetFloat(spelled.c_str()), value) << spelled;
            EXPECT_EQ(k.checksum, 0u) << spelled;
        }
    }
}

TEST(CloudKeyframe, NamesWithConversions)
{
    CloudKeyframe k;
    EXPECT_TRUE(k.HasFloat("cloudWidthMetres"));
    EXPECT_TRUE(k.HasFloat("windheadingdegrees"));
    // The field holds kilometres: 2500 / 1000 = 2.5. Reading by the metres name multiplies back to
    // 2500, while the Km name returns the field as it is.
    k.SetFloat("CLOUDWIDTHMETRES", 2500.0f);
    EXPECT_EQ(k.cloudWidth, 2.5f);
    EXPECT_EQ(k.GetFloat("cloudWidthKm"), 2.5f);
    EXPECT_EQ(k.GetFloat("cloudWidthMetres"), 2500.0f);

    k.SetFloat("windHeadingDegrees", 90.0f);
    EXPECT_EQ(k.windDirection, 1.5707964f);
    EXPECT_EQ(k.GetFloat("windHeading"), 1.5707964f);
    // Radians turned back into degrees may be off by a rounding step, hence the tolerance here
    // where the other reads are exact.
    EXPECT_NEAR(k.GetFloat("WindHeadingDegrees"), 90.0f, 1e-4f);

    // A layer thickness of 0 or less becomes 0.1 km; other values pass.
    for (float bad : {0.0f, -3.0f, -0.0f})
    {
        k.SetFloat("cloudHeight", bad);
        EXPECT_EQ(k.cloudHeight, 0.1f) << bad;
    }
    // Shows that 0.1 is a replacement for invalid values and not a lower limit: 0.05 is smaller,
    // yet it is kept.
    k.SetFloat("cloudHeight", 0.05f);
    EXPECT_EQ(k.cloudHeight, 0.05f);
}

TEST(CloudKeyframe, SetOnlyOffsetNamesAndNamesLeftToTheBase)
{
    CloudKeyframe k;
    k.SetFloat("offsetxkm", 12.0f);
    k.SetFloat("OffsetYKm", 13.0f);
    EXPECT_EQ(k.offsetx, 12.0f);
    EXPECT_EQ(k.offsety, 13.0f);
    // Reading them is the base's business, which does not know them.
    EXPECT_FALSE(k.HasFloat("offsetxkm"));
    // Gives 0 although offsetx holds 12 by now: writing through a set-only name does not make it
    // readable.
    EXPECT_EQ(k.GetFloat("offsetxkm"), 0.0f);

    EXPECT_TRUE(k.HasFloat("cache_built"));
    EXPECT_TRUE(k.HasFloat("Lightning"));
    EXPECT_EQ(k.GetFloat("lightning"), 0.0f);

    // "time" belongs to the base and is reached through it.
    EXPECT_TRUE(k.HasFloat("time"));
    k.SetFloat("TIME", 0.25f);
    EXPECT_EQ(k.time, 0.25f);
    EXPECT_EQ(k.GetFloat("time"), 0.25f);
}

TEST(CloudKeyframe, UnknownNamesChangeNothingButTheChecksum)
{
    CloudKeyframe k;
    k.checksum = 7;
    const std::vector<unsigned> before = Snapshot(k);
    // "cloud" is the start of a real name and "cloudinessX" extends one, so a match must cover the
    // whole name. Empty and null names must be handled as unknown. The cast on nullptr is needed
    // for the list to have a single element type.
    for (const char* name : {"nonsense", "cloud", "cloudinessX", "", static_cast<const char*>(nullptr)})
    {
        EXPECT_FALSE(k.HasFloat(name));
        EXPECT_EQ(k.GetFloat(name), 0.0f);
        k.SetFloat(name, 123.0f);
    }
    EXPECT_EQ(Snapshot(k), before);
    // SetFloat clears the cached checksum even when it rejects the name. Snapshot does not hold
    // that value, so it is checked apart.
    EXPECT_EQ(k.checksum, 0u);
}

TEST(CloudKeyframe, IntNames)
{
    CloudKeyframe k;
    EXPECT_TRUE(k.HasInt("octaves"));
    EXPECT_TRUE(k.HasInt("REGIONALPRECIPITATION"));
    EXPECT_TRUE(k.HasInt("lockraintoclouds"));
    // Float and int names are separate sets: a valid float name is unknown here.
    EXPECT_FALSE(k.HasInt("cloudiness"));

    k.checksum = 5;
    k.SetInt("Octaves", 6);
    EXPECT_EQ(k.octaves, 6);
    EXPECT_EQ(k.GetInt("octaves"), 6);
    EXPECT_EQ(k.checksum, 0u);

    // The two flags are stored as bool, so any nonzero number counts as true and reads back as 1:
    // 5 gives 1 here, and -1 gives 1 below.
    k.SetInt("regionalPrecipitation", 5);
    EXPECT_TRUE(k.precipitationRegion.regional);
    EXPECT_EQ(k.GetInt("regionalPrecipitation"), 1);
    k.SetInt("lockRainToClouds", 0);
    EXPECT_FALSE(k.precipitationRegion.lockToClouds);
    EXPECT_EQ(k.GetInt("lockRainToClouds"), 0);
    k.SetInt("lockRainToClouds", -1);
    EXPECT_EQ(k.GetInt("lockRainToClouds"), 1);
}

TEST(CloudKeyframe, UnknownIntNamesWarnAndChangeOnlyTheChecksum)
{
    CloudKeyframe k;
    k.checksum = 5;
    const std::vector<unsigned> before = Snapshot(k);

    // Capture has to begin before the calls, or their warnings would go to the real stderr and the
    // text searched below would be empty.
    testing::internal::CaptureStderr();
    EXPECT_EQ(k.GetInt("frobnicate"), 0);
    k.SetInt("frobnicate", 3);
    k.SetInt(nullptr, 3);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(Snapshot(k), before);
    EXPECT_EQ(k.checksum, 0u);
    EXPECT_NE(err.find("): warning B0001: Unknown int property frobnicate\n"), std::string::npos) << err;
    // A null name is reported as an empty one, so nothing stands between "property " and the line
    // break.
    EXPECT_NE(err.find("): warning B0001: Unknown int property \n"), std::string::npos) << err;
    EXPECT_NE(err.find("clouds/keyframes/cloudkeyframe"), std::string::npos) << err;
}

TEST(CloudKeyframe, ChecksumFollowsExactlyTheCountedFields)
{
    CloudKeyframe reference;
    // The mask gives the last loop of this test something to alter, and its share is already in
    // the base sum.
    reference.SetMask(2, Mask{1.0f, 2.0f, 3.0f, 4.0f});
    const unsigned base = reference.GetPropertiesChecksum();
    for (const ChecksumField& f : kAllFloats)
    {
        CloudKeyframe k = reference;
        // Adding 0.5 changes the bit pattern of every default. Just one term of the sum differs
        // from the reference, so for a counted field the totals cannot agree.
        f.field(k) += 0.5f;
        if (f.counted)
            EXPECT_NE(k.GetPropertiesChecksum(), base) << f.what;
        else
            EXPECT_EQ(k.GetPropertiesChecksum(), base) << f.what;
    }

    CloudKeyframe k = reference;
    k.octaves = 4;
    // Going from 3 to 4 raises the sum by exactly 1; as a float pattern the step would be far
    // larger.
    EXPECT_EQ(k.GetPropertiesChecksum(), base + 1u) << "octaves enters as an integer";
    k = reference;
    k.precipitationRegion.regional = true;
    k.precipitationRegion.lockToClouds = false;
    EXPECT_EQ(k.GetPropertiesChecksum(), base);
    // Neither the base's cached checksum nor its id is a value of the keyframe.
    k = reference;
    k.checksum = 12345u;
    k.uniqueId += 17u;
    EXPECT_EQ(k.GetPropertiesChecksum(), base);

    // Masks: adding one, and each value of one, changes it; an id enters as an integer.
    k = reference;
    k.SetMask(9, Mask{});
    // The 1 is the growth in the number of masks and the 9 is the new id. The four zero floats add
    // nothing, as the pattern of 0.0 is 0.
    EXPECT_EQ(k.GetPropertiesChecksum(), base + 1u + 9u);
    for (float Mask::*member : {&Mask::x, &Mask::y, &Mask::radius, &Mask::thickness})
    {
        k = reference;
        Mask m = *k.GetMask(2);
        m.*member += 1.0f;
        k.SetMask(2, m);
        EXPECT_NE(k.GetPropertiesChecksum(), base);
    }
}

TEST(CloudKeyframe, ChecksumIsASumOfRawPatterns)
{
    auto bits = [](float f) {
        unsigned u;
        std::memcpy(&u, &f, sizeof(u));
        return u;
    };
    CloudKeyframe k;
    k.SetMask(-1, Mask{0.5f, 0.25f, 2.0f, 1.0f});
    // The sum wraps at 32 bits and does not depend on the order of its terms. The 3u is octaves,
    // the 1u the number of masks, and 0xFFFFFFFF the id -1 as unsigned.
    unsigned expected = bits(k.time) + bits(k.cloudiness) + 3u + bits(k.persistence) + bits(k.windSpeed) +
                        bits(k.windDirection) + bits(k.extinction) + bits(k.diffusivity) + bits(k.cloudHeight) +
                        bits(k.cloudWidth) + bits(k.distributionBaseLayer) + bits(k.distributionTransition) +
                        bits(k.upperDensity) + bits(k.WorleyNoise) + bits(k.WorleyScale) + 1u +
                        0xFFFFFFFFu + bits(2.0f) + bits(1.0f) + bits(0.5f) + bits(0.25f);
    EXPECT_EQ(k.GetPropertiesChecksum(), expected);

    // -0.0 and +0.0 are different patterns.
    CloudKeyframe neg;
    // Windspeed is 0 by default, so only the sign bit differs, which shifts the sum by 0x80000000.
    neg.windSpeed = -0.0f;
    EXPECT_NE(neg.GetPropertiesChecksum(), CloudKeyframe().GetPropertiesChecksum());
}

TEST(CloudKeyframe, MasksAreKeyedById)
{
    CloudKeyframe k;
    k.checksum = 3;
    k.SetMask(4, Mask{1, 1, 1, 1});
    EXPECT_EQ(k.checksum, 0u);
    // Setting an id that exists replaces its mask, so the size stays 1 and the radius reads 2.
    k.SetMask(4, Mask{2, 2, 2, 2});
    EXPECT_EQ(k.masks.size(), 1u);
    ASSERT_NE(k.GetMask(4), nullptr);
    EXPECT_EQ(k.GetMask(4)->radius, 2.0f);
    EXPECT_EQ(k.GetMask(5), nullptr);
    EXPECT_EQ(k.masks.size(), 1u) << "a lookup must not add an entry";

    k.SetMask(-3, Mask{});
    k.SetMask(10, Mask{});
    std::vector<int> ids;
    for (const auto& [id, mask] : k.masks)
        ids.push_back(id);
    // Iteration runs by ascending id and not by insertion, which was 4, -3, 10.
    EXPECT_EQ(ids, (std::vector<int>{-3, 4, 10}));
}

TEST(CloudKeyframe, CopiesOwnTheirMasks)
{
    CloudKeyframe source;
    source.time = 0.5f;
    source.cloudiness = 0.3f;
    source.fractionalOctaves = 2.5f;
    source.precipitationRegion.rainRadiusKm = 7.0f;
    // x repeats the id, so mask 2 of the source must still read 2 after the copy's own mask 2 is
    // overwritten with 9.
    for (int id : {1, 2, 3})
        source.SetMask(id, Mask{float(id), 0, 1, 1});

    CloudKeyframe copy(source);
    EXPECT_EQ(copy.time, 0.5f);
    EXPECT_EQ(copy.cloudiness, 0.3f);
    EXPECT_EQ(copy.fractionalOctaves, 2.5f);
    EXPECT_EQ(copy.precipitationRegion.rainRadiusKm, 7.0f);
    EXPECT_EQ(copy.masks.size(), 3u);
    copy.SetMask(2, Mask{9, 9, 9, 9});
    copy.SetMask(4, Mask{});
    EXPECT_EQ(source.GetMask(2)->x, 2.0f);
    EXPECT_EQ(source.masks.size(), 3u);

    CloudKeyframe assigned;
    assigned = source;
    EXPECT_EQ(assigned.masks.size(), 3u);
    // Equal sums cover the counted floats, octaves and the masks in one comparison.
    EXPECT_EQ(assigned.GetPropertiesChecksum(), source.GetPropertiesChecksum());
    assigned.masks.clear();
    EXPECT_EQ(source.masks.size(), 3u);
}

TEST(CloudKeyframe, PrecipitationCentreFollowsTheOffsetOnlyWhenLocked)
{
    CloudKeyframe k;
    k.precipitationRegion.rainCentreKm = vec2(1.0f, -2.0f);
    k.offsetx = 3000.0f;
    k.offsety = -500.0f;
    // Locking is on by default. The offsets are divided by 1000 before they are added to the
    // centre: 1 + 3000 / 1000 = 4 and -2 - 500 / 1000 = -2.5.
    vec2 locked = k.GetPrecipitationCentreKm();
    EXPECT_FLOAT_EQ(locked.x, 4.0f);
    EXPECT_FLOAT_EQ(locked.y, -2.5f);

    k.precipitationRegion.lockToClouds = false;
    vec2 free = k.GetPrecipitationCentreKm();
    EXPECT_EQ(free.x, 1.0f);
    EXPECT_EQ(free.y, -2.0f);
    EXPECT_EQ(k.GetOffsetX(), 3000.0f);
    EXPECT_EQ(k.GetOffsetY(), -500.0f);
}

// The list that editors make their controls from holds every name of the tables: the plain names (a later
// name of the same field is a synonym of the first), the names with a unit of their own, the set-only
// offsets and the three ints.
TEST(CloudKeyframe, TheNameListHoldsEveryNameWithItsSynonyms)
{
    using orvel::sky::NamedValue;
    std::map<std::string, NamedValue> listed;
    // emplace reports false when the key is already there, so a name listed twice fails here. The
    // size check at the end relies on this.
    for (const NamedValue& v : CloudKeyframe::GetNamedValues())
        EXPECT_TRUE(listed.emplace(v.name, v).second) << "listed twice: " << v.name;

    // One keyframe serves all the accessors, because two names share a field exactly when they
    // return the same address within the same object.
    CloudKeyframe probe;
    for (size_t i = 0; i < std::size(kPlainNames); ++i)
    {
        const NamedFloat& n = kPlainNames[i];
        ASSERT_TRUE(listed.count(n.name)) << n.name;
        const NamedValue& v = listed.at(n.name);
        EXPECT_EQ(v.kind, NamedValue::Float) << n.name;
        EXPECT_FALSE(v.setOnly) << n.name;
        const char* first = nullptr;
        // Stops at the earliest row with the same address. For "windHeading" that is
        // "windDirection"; for "windDirection" itself no earlier row matches, so first stays null
        // and synonymOf must be null too.
        for (size_t j = 0; j < i && !first; ++j)
            if (&kPlainNames[j].field(probe) == &n.field(probe))
                first = kPlainNames[j].name;
        EXPECT_STREQ(v.synonymOf, first) << n.name;
    }
    for (const char* own : {"cloudWidthMetres", "windHeadingDegrees"})
    {
        ASSERT_TRUE(listed.count(own)) << own;
        // These reach the same fields as cloudWidth and windDirection, but they are not synonyms
        // because their numbers are in another unit.
        EXPECT_EQ(listed.at(own).synonymOf, nullptr) << own;
    }
    // The explicit pair fixes the element type, which could not be deduced from the bare braces
    // that follow.
    for (auto [setOnly, of] : {std::pair{"offsetxkm", "offsetx"}, {"offsetykm", "offsety"}})
    {
        ASSERT_TRUE(listed.count(setOnly)) << setOnly;
        EXPECT_TRUE(listed.at(setOnly).setOnly);
        EXPECT_STREQ(listed.at(setOnly).synonymOf, of);
    }
    for (auto [name, kind] : {std::pair{"octaves", NamedValue::Int}, {"regionalPrecipitation", NamedValue::Bool},
                              {"lockRainToClouds", NamedValue::Bool}})
    {
        ASSERT_TRUE(listed.count(name)) << name;
        EXPECT_EQ(listed.at(name).kind, kind) << name;
    }
    // Every expected name was found above and none is listed twice, so an equal count proves there
    // are no extras: 41 + 2 + 2 + 3 = 48. Names such as "time" that belong to the base must
    // therefore stay out of the list.
    EXPECT_EQ(listed.size(), std::size(kPlainNames) + 2 + 2 + 3);
}
