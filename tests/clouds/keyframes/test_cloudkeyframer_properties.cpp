// The cloud keyframer's settings: values after construction, ranges, hooks and the property block.
#include "clouds/keyframes/cloudkeyframer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;

namespace
{
// One row of a table of getters. The pointer to member lets a single loop call many accessors, and
// the name identifies the failing row, since all rows share one EXPECT line.
struct FloatSetting
{
    const char* name;
    float (CloudKeyframer::*get)() const;
    float expected;
};

struct IntSetting
{
    const char* name;
    int (CloudKeyframer::*get)() const;
    int expected;
};

struct BoolSetting
{
    const char* name;
    bool (CloudKeyframer::*get)() const;
    bool expected;
};

// Shared by the construction test and the New test, so both are held to the same values. Just two
// of them depend on is2D: the Make2DTextures flag, and the edge noise texture size, which is 64
// for the 2D layer and 32 otherwise.
void ExpectAfterConstruction(CloudKeyframer& k, bool is2D)
{
    // The comparisons are exact because the getters should return the very literals that were
    // stored. Viscosity is expected to be 0 although its range is 1 to 1, so the initial values
    // must not be passed through the clamping setters.
    const FloatSetting floats[] = {
        {"TimeFactor", &CloudKeyframer::GetTimeFactor, 86400.0f},
        {"WindSpeed", &CloudKeyframer::GetWindSpeed, 0.0f},
        {"WindHeadingDegrees", &CloudKeyframer::GetWindHeadingDegrees, 0.0f},
        {"OvercastEffect", &CloudKeyframer::GetOvercastEffect, 3.0f},
        {"EdgeNoisePersistence", &CloudKeyframer::GetEdgeNoisePersistence, 0.63f},
        {"Phase", &CloudKeyframer::GetPhase, 0.0f},
        {"CloudShadowStrength", &CloudKeyframer::GetCloudShadowStrength, 0.5f},
        {"CloudShadowRange", &CloudKeyframer::GetCloudShadowRange, 100.0f},
        {"MaxCloudDistanceKm", &CloudKeyframer::GetMaxCloudDistanceKm, 300.0f},
        {"PrecipitationThresholdKm", &CloudKeyframer::GetPrecipitationThresholdKm, 0.2f},
        {"PrecipitationRadiusMetres", &CloudKeyframer::GetPrecipitationRadiusMetres, 6.0f},
        {"RainFallSpeedMS", &CloudKeyframer::GetRainFallSpeedMS, 6.0f},
        {"SnowFallSpeedMS", &CloudKeyframer::GetSnowFallSpeedMS, 1.0f},
        {"RainDropSizeMm", &CloudKeyframer::GetRainDropSizeMm, 2.5f},
        {"SnowFlakeSizeMm", &CloudKeyframer::GetSnowFlakeSizeMm, 7.0f},
        {"VorticityConfinement", &CloudKeyframer::GetVorticityConfinement, 0.0f},
        {"Viscosity", &CloudKeyframer::GetViscosity, 0.0f},
    };
    for (const FloatSetting& s : floats)
        EXPECT_EQ((k.*s.get)(), s.expected) << s.name;
    const IntSetting ints[] = {
        {"EdgeNoiseOctaves", &CloudKeyframer::GetEdgeNoiseOctaves, 3},
        {"EdgeNoiseFrequency", &CloudKeyframer::GetEdgeNoiseFrequency, 4},
        {"EdgeNoiseTextureSize", &CloudKeyframer::GetEdgeNoiseTextureSize, is2D ? 64 : 32},
        {"DefaultNumSlices", &CloudKeyframer::GetDefaultNumSlices, 200},
        {"ShadowTextureSize", &CloudKeyframer::GetShadowTextureSize, 16},
        {"GodraysSteps", &CloudKeyframer::GetGodraysSteps, 30},
        {"MaxPrecipitationParticles", &CloudKeyframer::GetMaxPrecipitationParticles, 216000},
    };
    for (const IntSetting& s : ints)
        EXPECT_EQ((k.*s.get)(), s.expected) << s.name;
    const BoolSetting bools[] = {
        {"Make2DTextures", &CloudKeyframer::GetMake2DTextures, is2D},
        {"OverrideWind", &CloudKeyframer::GetOverrideWind, false},
        {"OverrideRain", &CloudKeyframer::GetOverrideRain, false},
        {"Visible", &CloudKeyframer::GetVisible, true},
        {"ExplicitOffsets", &CloudKeyframer::GetExplicitOffsets, false},
    };
    for (const BoolSetting& s : bools)
        EXPECT_EQ((k.*s.get)(), s.expected) << s.name;
    // The render mode is an enumeration, so its getter fits none of the three tables and is
    // checked separately.
    EXPECT_EQ(k.GetRenderMode(), orvel::clouds::RenderingMode(0));
}

// Copies the value out byte by byte because the block is packed and a float may start at an odd
// offset such as 5, where a cast pointer would be misaligned. There is no bounds check: the caller
// must ensure that offset plus sizeof(T) stays within the block.
template <typename T> T ReadAt(const std::string& block, size_t offset)
{
    T v;
    std::memcpy(&v, block.data() + offset, sizeof v);
    return v;
}
} // namespace

TEST(CloudKeyframerProperties, ValuesAfterConstruction)
{
    // Both kinds are built, since the constructor's second argument changes what is expected.
    CloudKeyframer volumetric(nullptr, false);
    ExpectAfterConstruction(volumetric, false);
    CloudKeyframer layer2D(nullptr, true);
    ExpectAfterConstruction(layer2D, true);
}

TEST(CloudKeyframerProperties, NewRestoresTheSettingsItStores)
{
    CloudKeyframer k(nullptr, false);
    // The numbers written here lie inside their ranges and differ from the initial values, so no
    // setter can clamp one back to its initial value and hide a setting that New fails to restore.
    // The overcast effect, for example, becomes 9 within 0 to 50 and has to return to 3.
    k.SetWindSpeed(12.0f);
    k.SetOverrideWind(true);
    k.SetOvercastEffect(9.0f);
    k.SetVisible(false);
    k.SetEdgeNoiseOctaves(1);
    k.SetCloudShadowRange(150.0f);
    k.SetMaxCloudDistanceKm(20.0f);
    k.SetExplicitOffsets(true);
    k.New();
    ExpectAfterConstruction(k, false);
}

TEST(CloudKeyframerProperties, OrdinalsAndBounds)
{
    // The ordinals climb in steps of 7 in declaration order: MaxCloudDistanceKm comes 20 places
    // after TimeFactor, giving 340 + 20 * 7 = 480. They are static, so no keyframer is needed.
    // Adding or moving a property shifts the ordinals after it.
    EXPECT_EQ(CloudKeyframer::GetOrdinalOfTimeFactor(), 340u);
    EXPECT_EQ(CloudKeyframer::GetOrdinalOfRenderMode(), 396u);
    EXPECT_EQ(CloudKeyframer::GetOrdinalOfMaxCloudDistanceKm(), 480u);
    EXPECT_EQ(CloudKeyframer::GetOrdinalOfViscosity(), 543u);

    EXPECT_EQ(CloudKeyframer::GetMinimumOfOvercastEffect(), 0.0f);
    EXPECT_EQ(CloudKeyframer::GetMaximumOfOvercastEffect(), 50.0f);
    EXPECT_EQ(CloudKeyframer::GetMinimumOfEdgeNoiseOctaves(), 1);
    EXPECT_EQ(CloudKeyframer::GetMaximumOfEdgeNoiseOctaves(), 4);
    EXPECT_EQ(CloudKeyframer::GetMaximumOfMaxPrecipitationParticles(), 1000000);
    EXPECT_EQ(CloudKeyframer::GetMinimumOfRainDropSizeMm(), 2.5f);
    EXPECT_EQ(CloudKeyframer::GetMaximumOfSnowFallSpeedMS(), 6.0f);
    // Minimum and maximum coincide, so the setter can leave no value but 1.
    EXPECT_EQ(CloudKeyframer::GetMinimumOfViscosity(), 1.0f);
    EXPECT_EQ(CloudKeyframer::GetMaximumOfViscosity(), 1.0f);
}

TEST(CloudKeyframerProperties, HelpTexts)
{
    EXPECT_STREQ(
        CloudKeyframer::GetInfoForTimeFactor(),
        "Time factor for wind etc, the default is 60*60*24, the number of seconds in a keyframe time unit.");
    // The tab between the words is part of the expected text; replacing it with a space fails the
    // comparison.
    EXPECT_STREQ(CloudKeyframer::GetInfoForEdgeNoiseFrequency(),
                 "Fractal frequency\tfor rendering edge noise effect.");
    EXPECT_STREQ(CloudKeyframer::GetInfoForOverrideWind(),
                 "If true, Wind is set by WindSpeed and WindHeading directly, not through keyframes.");
    EXPECT_STREQ(
        CloudKeyframer::GetInfoForCloudShadowStrength(),
        "The strength of the cloud shadow effect, from 0 to 1. Usage is determined by the renderer.");
    EXPECT_STREQ(CloudKeyframer::GetInfoForViscosity(), "Magnitude of viscosity in simulation.");
}

TEST(CloudKeyframerProperties, SettersClampToTheirRanges)
{
    CloudKeyframer k(nullptr, false);
    // Octaves are limited to 1 to 4, so 0 is raised to 1 and 9 is lowered to 4. Values out of
    // range are adjusted silently, not refused, so a caller that needs the effective value has to
    // read it back.
    k.SetEdgeNoiseOctaves(0);
    EXPECT_EQ(k.GetEdgeNoiseOctaves(), 1);
    k.SetEdgeNoiseOctaves(9);
    EXPECT_EQ(k.GetEdgeNoiseOctaves(), 4);
    k.SetMaxPrecipitationParticles(-5);
    EXPECT_EQ(k.GetMaxPrecipitationParticles(), 0);
    k.SetRainDropSizeMm(1.0f);
    EXPECT_EQ(k.GetRainDropSizeMm(), 2.5f);
    // Any argument ends as 1, even though a fresh keyframer holds 0. Calling the setter once
    // therefore makes the initial value unreachable except through a path that does not clamp,
    // such as New.
    k.SetViscosity(0.5f);
    EXPECT_EQ(k.GetViscosity(), 1.0f);
    k.SetCloudShadowRange(500.0f);
    EXPECT_EQ(k.GetCloudShadowRange(), 200.0f);
    // No range: any int is kept.
    k.SetDefaultNumSlices(0);
    EXPECT_EQ(k.GetDefaultNumSlices(), 0);
    k.SetDefaultNumSlices(-7);
    EXPECT_EQ(k.GetDefaultNumSlices(), -7);
}

// The time-factor hook recomputes the offsets when their checksum changed. A keyframe whose wind is
// edited behind the keyframer's back shows whether the hook ran.
TEST(CloudKeyframerProperties, TimeFactorHookRunsOnChangeAndOnEveryInit)
{
    CloudKeyframer k(nullptr, false);
    CloudKeyframe* a = k.InsertKeyframe(0.0f);
    CloudKeyframe* b = k.InsertKeyframe(1.0f);
    a->windSpeed = 10.0f;
    b->windSpeed = 10.0f;
    // Establishes the starting point: with 10 at both ends the offset of b is 10 * 1.0 * 86400 =
    // 864000, and the stored checksum matches it.
    k.CalcOffsets();
    const float before = b->offsety;
    b->windSpeed = 20.0f; // changes the offset checksum, but nothing recomputes yet

    // The setter compares before it acts. The checksum is already stale at this point, so had the
    // hook run, b would have moved; an unchanged offset proves that it was skipped.
    k.SetTimeFactor(86400.0f); // unchanged value: no hook
    EXPECT_EQ(b->offsety, before);

    // The value is the same as before, yet the hook runs and finds the checksum changed by the
    // wind edit. The mean wind is now 15, so b moves to 15 * 86400 = 1296000.
    k.InitTimeFactor(86400.0f); // Init always calls the hook
    EXPECT_FLOAT_EQ(b->offsety, 0.5f * (10.0f + 20.0f) * 86400.0f);

    b->windSpeed = 10.0f;
    // Here the new factor itself triggers the hook, which also picks up the wind set back to 10:
    // 10 * 43200 = 432000.
    k.SetTimeFactor(43200.0f); // a change: hook
    EXPECT_FLOAT_EQ(b->offsety, 10.0f * 43200.0f);
}

TEST(CloudKeyframerProperties, BlockOfAFreshVolumetricKeyframer)
{
    CloudKeyframer k(nullptr, false);
    std::ostringstream os;
    k.StreamOutAutoPropertiesDefinition(os);
    const std::string block = os.str();
    // 17 floats and 8 four-byte integers take 100 bytes and 5 single bytes make 105, so the block
    // has no padding. This is an ASSERT because the reads below rely on the size and would run
    // past the end of a shorter block.
    ASSERT_EQ(block.size(), 105u);

    struct FloatAt
    {
        size_t offset;
        float value;
    };
    // The offsets of the three tables together cover the whole block without gaps or overlaps, in
    // declaration order. The flag at 4 takes one byte, which is why the next float starts at 5.
    // Changing the width or order of a property moves everything behind it and breaks blocks
    // already stored.
    const FloatAt floats[] = {{0, 86400.0f}, {5, 0.0f},    {9, 0.0f},    {15, 3.0f}, {24, 0.63f}, {44, 0.0f},
                              {49, 0.5f},    {53, 100.0f}, {65, 300.0f}, {73, 0.2f}, {77, 6.0f},  {81, 6.0f},
                              {85, 1.0f},    {89, 2.5f},   {93, 7.0f},   {97, 0.0f}, {101, 0.0f}};
    for (const FloatAt& f : floats)
        EXPECT_EQ(ReadAt<float>(block, f.offset), f.value) << "offset " << f.offset;
    struct IntAt
    {
        size_t offset;
        int value;
    };
    const IntAt ints[] = {{20, 0}, {28, 3}, {32, 4}, {36, 32}, {40, 200}, {57, 16}, {61, 30}, {69, 216000}};
    for (const IntAt& i : ints)
        EXPECT_EQ(ReadAt<int>(block, i.offset), i.value) << "offset " << i.offset;
    struct ByteAt
    {
        size_t offset;
        unsigned char value;
    };
    // Flags are stored as one byte of 0 or 1. The single 1, at offset 19, is Visible.
    const ByteAt bytes[] = {{4, 0}, {13, 0}, {14, 0}, {19, 1}, {48, 0}};
    for (const ByteAt& b : bytes)
        EXPECT_EQ(static_cast<unsigned char>(block[b.offset]), b.value) << "offset " << b.offset;
    // 86400.0 as a little-endian single.
    EXPECT_EQ(static_cast<unsigned char>(block[0]), 0x00);
    // ReadAt uses the machine's own byte order and so cannot tell which order was written; the
    // literal bytes can. 86400.0f is 0x47A8C000, stored lowest byte first.
    EXPECT_EQ(static_cast<unsigned char>(block[1]), 0xC0);
    EXPECT_EQ(static_cast<unsigned char>(block[2]), 0xA8);
    EXPECT_EQ(static_cast<unsigned char>(block[3]), 0x47);
}

TEST(CloudKeyframerProperties, BlockRoundTripClampsOnRead)
{
    // Source and target are built as different kinds, so the 2D flag and the texture size of 64
    // can reach the target only through the block.
    CloudKeyframer source(nullptr, true);
    source.SetWindSpeed(7.5f);
    source.SetOverrideRain(true);
    source.SetEdgeNoiseFrequency(9);
    // Init bypasses the clamp, so the block really carries 80 and the limit has to be applied
    // while reading.
    source.InitOvercastEffect(80.0f); // out of range, kept by Init
    std::ostringstream os;
    source.StreamOutAutoPropertiesDefinition(os);

    CloudKeyframer target(nullptr, false);
    std::istringstream is(os.str());
    // Reading goes through the setters, so a round trip need not give back what was written: 80
    // comes back as 50, and the source's untouched viscosity of 0 comes back as 1. The edge noise
    // frequency has no range, so its 9 survives.
    target.StreamInAutoPropertiesDefinition(is);
    EXPECT_TRUE(target.GetMake2DTextures());
    EXPECT_EQ(target.GetWindSpeed(), 7.5f);
    EXPECT_TRUE(target.GetOverrideRain());
    EXPECT_EQ(target.GetEdgeNoiseFrequency(), 9);
    EXPECT_EQ(target.GetEdgeNoiseTextureSize(), 64);
    EXPECT_EQ(target.GetOvercastEffect(), 50.0f); // the setter clamps what is read
    EXPECT_EQ(target.GetViscosity(), 1.0f);       // so does the min = max range
}

// Every property's ordinal and help text, in declaration order.
TEST(CloudKeyframerProperties, OrdinalsAndHelpTextsOfAllThirty)
{
    using K = CloudKeyframer;
    struct Row
    {
        const char* name;
        unsigned ordinal;
        const char* info;
        const char* expected;
    };
// Builds the name and both accessor calls from one token, so a row cannot pair one property's name
// with another's accessor. The initializers follow the order of Row's members and must be changed
// together with them.
#define ROW(P, ORD, TEXT) {#P, K::GetOrdinalOf##P(), K::GetInfoFor##P(), TEXT}
    // In the EdgeNoiseFrequency row the literal is split after the tab because a hex escape takes
    // in every hex digit that follows; unsplit, the f of "for" would become part of it.
    const Row rows[] = {
        ROW(TimeFactor, 340, "Time factor for wind etc, the default is 60*60*24, the number of seconds in a keyframe time unit."),
        ROW(Make2DTextures, 347, "Make 2D textures? Otherwise make volume textures."),
        ROW(WindSpeed, 354, "Speed of wind motion of the clouds, in metres per second."),
        ROW(WindHeadingDegrees, 361, "Heading in degrees of wind motion of the clouds, defines the horizontal direction the clouds move in."),
        ROW(OverrideWind, 368, "If true, Wind is set by WindSpeed and WindHeading directly, not through keyframes."),
        ROW(OverrideRain, 375, "If true, Precipitation is set directly, not through keyframes."),
        ROW(OvercastEffect, 382, "How much light is obscured by an overcast cloud layer."),
        ROW(Visible, 389, "If true, this cloud layer should be rendered."),
        ROW(RenderMode, 396, "A hint for the renderer on how to raytrace these clouds."),
        ROW(EdgeNoisePersistence, 403, "Fractal persistence for rendering edge noise effect."),
        ROW(EdgeNoiseOctaves, 410, "Fractal octaves for rendering edge noise effect."),
        ROW(EdgeNoiseFrequency, 417, "Fractal frequency\x09" "for rendering edge noise effect."),
        ROW(EdgeNoiseTextureSize, 424, "Texture size for rendering edge noise effect."),
        ROW(DefaultNumSlices, 431, "Number of slices in the main view - if used, platform-dependent."),
        ROW(Phase, 438, "Phase for edge noise."),
        ROW(ExplicitOffsets, 445, "If true, the cloud offset (i.e. wind motion) is set as an absolute position, instead of using WindSpeed."),
        ROW(CloudShadowStrength, 452, "The strength of the cloud shadow effect, from 0 to 1. Usage is determined by the renderer."),
        ROW(CloudShadowRange, 459, "The range, in metres, of the cloud shadow texture."),
        ROW(ShadowTextureSize, 466, "Size of the cloud shadow texture."),
        ROW(GodraysSteps, 473, "Number of integration steps for godrays."),
        ROW(MaxCloudDistanceKm, 480, "Furthest distance, in km, to draw clouds."),
        ROW(MaxPrecipitationParticles, 487, "Number of particles to render."),
        ROW(PrecipitationThresholdKm, 494, "What local thickness of cloud is needed for rain to fall."),
        ROW(PrecipitationRadiusMetres, 501, "Size in metres of the particle zone for precipitation."),
        ROW(RainFallSpeedMS, 508, "Speed that rain falls."),
        ROW(SnowFallSpeedMS, 515, "Speed that snow falls."),
        ROW(RainDropSizeMm, 522, "Radius of a raindrop."),
        ROW(SnowFlakeSizeMm, 529, "Radius of a snowflake."),
        ROW(VorticityConfinement, 536, "Magnitude of vorticity confinement effect in simulation."),
        ROW(Viscosity, 543, "Magnitude of viscosity in simulation."),
    };
#undef ROW
    // Matched to the rows by index, so a property inserted in one list needs its place in the
    // other, and the ordinals after it move by 7.
    const unsigned expectedOrdinals[] = {340, 347, 354, 361, 368, 375, 382, 389, 396, 403, 410, 417, 424, 431, 438,
                                         445, 452, 459, 466, 473, 480, 487, 494, 501, 508, 515, 522, 529, 536, 543};
    // Equal lengths are checked at compile time, since the loop uses one index for both arrays.
    static_assert(std::size(rows) == 30 && std::size(expectedOrdinals) == 30);
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        EXPECT_EQ(rows[i].ordinal, expectedOrdinals[i]) << rows[i].name;
        EXPECT_STREQ(rows[i].info, rows[i].expected) << rows[i].name;
    }
    // "Fractal frequency" has 17 characters, so the tab sits at index 17.
    EXPECT_EQ(std::string(K::GetInfoForEdgeNoiseFrequency()).find('\t'), 17u);
}

// Exactly the fourteen properties with a range have bound accessors, with the range's values.
namespace
{
// These turn a missing accessor into false instead of a compile error. That works because C is a
// template parameter; naming an absent member of a concrete class outside a template would not
// compile. Each concept probes one of the two bounds.
template <typename C> concept HasTimeFactorBounds = requires { C::GetMinimumOfTimeFactor(); };
template <typename C> concept HasPhaseBounds = requires { C::GetMaximumOfPhase(); };
template <typename C> concept HasDefaultNumSlicesBounds = requires { C::GetMinimumOfDefaultNumSlices(); };
template <typename C> concept HasWindSpeedBounds = requires { C::GetMaximumOfWindSpeed(); };
template <typename C> concept HasEdgeNoisePersistenceBounds = requires { C::GetMinimumOfEdgeNoisePersistence(); };
} // namespace

TEST(CloudKeyframerProperties, BoundsOfTheRangedProperties)
{
    // Giving one of these five properties a range stops the build here until it is moved to the
    // table below.
    static_assert(!HasTimeFactorBounds<CloudKeyframer> && !HasPhaseBounds<CloudKeyframer> &&
                  !HasDefaultNumSlicesBounds<CloudKeyframer> && !HasWindSpeedBounds<CloudKeyframer> &&
                  !HasEdgeNoisePersistenceBounds<CloudKeyframer>);
    using K = CloudKeyframer;
    struct Range
    {
        const char* name;
        double lo, hi, expectedLo, expectedHi;
    };
// Both bounds are converted to double so that integer and float properties fit one table. The
// comparison is exact, which works because bounds such as 2.5 and 1000000 convert without
// rounding; a float bound of 0.1f would not equal the double 0.1.
#define RANGE_ROW(P, LO, HI) {#P, double(K::GetMinimumOf##P()), double(K::GetMaximumOf##P()), LO, HI}
    const Range ranges[] = {
        RANGE_ROW(OvercastEffect, 0.0, 50.0),
        RANGE_ROW(EdgeNoiseOctaves, 1, 4),
        RANGE_ROW(CloudShadowStrength, 0.0, 1.0),
        RANGE_ROW(CloudShadowRange, 1.0, 200.0),
        RANGE_ROW(MaxCloudDistanceKm, 1.0, 1000.0),
        RANGE_ROW(MaxPrecipitationParticles, 0, 1000000),
        RANGE_ROW(PrecipitationThresholdKm, 0.0, 100.0),
        RANGE_ROW(PrecipitationRadiusMetres, 1.0, 1000.0),
        RANGE_ROW(RainFallSpeedMS, 0.0, 1000.0),
        RANGE_ROW(SnowFallSpeedMS, 0.0, 6.0),
        RANGE_ROW(RainDropSizeMm, 2.5, 1000.0),
        RANGE_ROW(SnowFlakeSizeMm, 0.0, 100.0),
        RANGE_ROW(VorticityConfinement, 0.0, 1.0),
        RANGE_ROW(Viscosity, 1.0, 1.0),
    };
#undef RANGE_ROW
    for (const Range& r : ranges)
    {
        EXPECT_EQ(r.lo, r.expectedLo) << r.name;
        EXPECT_EQ(r.hi, r.expectedHi) << r.name;
    }
}
