/*
 * Checks the sky keyframer and its helpers with no graphics platform: sun and moon directions,
 * temperature, overcast, black-body radiance, the clock, and saving and loading as binary, file
 * and text. The storage tests fill one keyframer with FillSky, load the result into a second one
 * and compare the two with ExpectSameSky. Temperature, brightness and the interpolated keyframe
 * are read after Update, which has to follow a change to a keyframe or to the clock; directions
 * are asked for without it. The failure tests compare against an untouched keyframer or known
 * defaults to show that a bad record left nothing behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"
#include "platform/sky/skykeyframer.h"

using namespace orvel::sky;

namespace
{
// The caller owns the result, and the tests wrap it in a unique_ptr. Both leading pointers are
// null, so nothing here may depend on them. The altitude test reads 32 back as the number of
// elevations and 300 as the greatest distance in km.
SkyKeyframer* MakeSky()
{
    return new SkyKeyframer(nullptr, nullptr, 32, 32, 300.0f);
}

// Answers with the same overcast at any time and remembers the time it was asked for, so a test
// can check both the effect and the argument.
class FixedOvercast : public OvercastCallback
{
public:
    OvercastStruct GetOvercastData(double t) override
    {
        lastTime = t;
        OvercastStruct o;
        o.overcast = amount;
        return o;
    }
    float amount = 1.0f;
    // Starts at a value the clock does not take in the test, so finding 0.75 here proves that the
    // callback was called.
    double lastTime = -1.0;
};

// Elevation above the horizon in degrees. The direction must have unit length, since z is then the
// sine of the angle; a z beyond 1 would give NaN.
float Elevation(const float4& d)
{
    return std::asin(d.z) * 180.0f / 3.14159265f;
}

// Moves the settings away from their defaults, for example latitude -33.5 instead of 45 and a loop
// instead of none, so that a field lost in storage shows up as a difference.
void FillSky(SkyKeyframer& s)
{
    s.SetLatitudeDegrees(-33.5f);
    s.SetStartDayOfYear(20);
    // Unlinked, so that the keyframes can hold a daytime that differs from their time, as 0.3 at
    // time 0.25 does.
    s.SetLinkKeyframeTimeAndDaytime(false);
    s.SetMaxAltitudeKm(42.0f);
    s.SetNumSubdivisions(6);
    s.SetLoop(true);
    s.SetTime(2.375);
    auto* a = static_cast<SkyKeyframe*>(s.InsertKeyframe(0.25f));
    a->daytime = 0.3f;
    a->seaLevelTemperatureK = 280.0f;
    a->fogDensity = 0.125f;
    // The second keyframe sets other fields than the first, apart from daytime, so values stored
    // under the wrong keyframe or field are noticed.
    auto* b = static_cast<SkyKeyframe*>(s.InsertKeyframe(0.75f));
    b->daytime = 0.9f;
    b->haze = 0.5f;
    b->fogHeightKm = 1.5f;
}

// Compares with exact equality, not a tolerance: storage, text included, has to give back the very
// same numbers.
void ExpectSameSky(const SkyKeyframer& a, const SkyKeyframer& b)
{
    EXPECT_EQ(a.GetLatitudeDegrees(), b.GetLatitudeDegrees());
    EXPECT_EQ(a.GetStartDayOfYear(), b.GetStartDayOfYear());
    EXPECT_EQ(a.GetLinkKeyframeTimeAndDaytime(), b.GetLinkKeyframeTimeAndDaytime());
    EXPECT_EQ(a.GetMaxAltitudeKm(), b.GetMaxAltitudeKm());
    EXPECT_EQ(a.GetNumSubdivisions(), b.GetNumSubdivisions());
    EXPECT_EQ(a.GetLoop(), b.GetLoop());
    EXPECT_EQ(a.GetTimeDays(), b.GetTimeDays());
    // Different counts end this helper before the loop can ask for a keyframe that one side lacks.
    // The calling test itself runs on.
    ASSERT_EQ(a.GetNumKeyframes(), b.GetNumKeyframes());
    for (int i = 0; i < a.GetNumKeyframes(); ++i)
    {
        const auto* x = static_cast<const SkyKeyframe*>(a.GetKeyframe(i));
        const auto* y = static_cast<const SkyKeyframe*>(b.GetKeyframe(i));
        EXPECT_EQ(x->time, y->time);
        EXPECT_EQ(x->daytime, y->daytime);
        EXPECT_EQ(x->seaLevelTemperatureK, y->seaLevelTemperatureK);
        EXPECT_EQ(x->haze, y->haze);
        EXPECT_EQ(x->fogHeightKm, y->fogHeightKm);
        EXPECT_EQ(x->fogScaleHeightKm, y->fogScaleHeightKm);
        EXPECT_EQ(x->fogDensity, y->fogDensity);
        EXPECT_EQ(x->GetPropertiesChecksum(), y->GetPropertiesChecksum());
    }
}
} // namespace

// The checks fix the axes: x points east, y north and z up. Times are in days, with 0.5 as noon
// and whole numbers as midnight.
TEST(SkyModel, SunFollowsTheTimeOfDay)
{
    std::unique_ptr<SkyKeyframer> keyframer(MakeSky());
    keyframer->SetLatitudeDegrees(45.0f);
    keyframer->SetStartDayOfYear(171); // near the June solstice
    // Noon: the sun stands due south at 90 - 45 + 23.4 degrees.
    const float4 noon = keyframer->GetSunDirection(0.5);
    EXPECT_NEAR(Elevation(noon), 68.4f, 0.3f);
    EXPECT_NEAR(noon.x, 0.0f, 1e-4f);
    EXPECT_LT(noon.y, 0.0f);
    EXPECT_NEAR(length(noon), 1.0f, 1e-5f);
    // Midnight: below the horizon; morning: in the east, evening: in the west.
    EXPECT_LT(keyframer->GetSunDirection(0.0).z, 0.0f);
    EXPECT_GT(keyframer->GetSunDirection(0.3).x, 0.0f);
    EXPECT_LT(keyframer->GetSunDirection(0.7).x, 0.0f);
    // Days later the pattern repeats (the date moves only slightly).
    EXPECT_NEAR(Elevation(keyframer->GetSunDirection(1.5)), Elevation(noon), 0.1f);
    // Winter is lower than summer at the same latitude.
    keyframer->SetStartDayOfYear(354);
    // Near the December solstice the tilt counts the other way: 90 - 45 - 23.4 = 21.6 degrees.
    EXPECT_NEAR(Elevation(keyframer->GetSunDirection(0.5)), 21.6f, 0.3f);
}

TEST(SkyModel, LightIsTheMoonWhenTheSunIsDown)
{
    std::unique_ptr<SkyKeyframer> keyframer(MakeSky());
    keyframer->SetTime(0.5);
    const float4 light = keyframer->GetDirectionAtAltitude(0.0f);
    EXPECT_EQ(light, keyframer->GetDirectionToSun());
    EXPECT_EQ(keyframer->GetDirectionToLight(keyframer->GetTime(), 0.0f), light);
    keyframer->SetTime(0.0);
    EXPECT_EQ(keyframer->GetDirectionAtAltitude(0.0f), keyframer->GetDirectionToMoon());
    // Sun and moon must differ here, or the check before it would pass whichever of them was
    // chosen.
    EXPECT_NE(keyframer->GetDirectionToMoon(), keyframer->GetDirectionToSun());
    // Just after sunset the sun is still above the dipped horizon of a high observer.
    float t = 0.5f;
    // Walks from noon in steps of about 43 seconds until the sun has set.
    while (keyframer->GetSunDirection(t).z > 0.0f)
        t += 0.0005f;
    // Another 0.002 days, about three minutes, puts the sun less than one degree below the level
    // horizon. From 30 km up the horizon dips by more than five degrees, so that observer still
    // gets the sun while one on the ground gets the moon.
    t += 0.002f;
    EXPECT_LT(keyframer->GetSunDirection(t).z, 0.0f);
    EXPECT_EQ(keyframer->GetDirectionToLight(t, 0.0f), keyframer->GetMoonDirection(t));
    EXPECT_EQ(keyframer->GetDirectionToLight(t, 30.0f), keyframer->GetSunDirection(t));
}

// The temperature falls by 6.5 K per km up to 11 km: 288.15 - 2 x 6.5 = 275.15 and 288.15 - 11 x
// 6.5 = 216.65. It then stays level for a while and has risen again by 5 K at 25 km.
TEST(SkyModel, TemperatureFollowsTheLapseRate)
{
    std::unique_ptr<SkyKeyframer> keyframer(MakeSky());
    keyframer->Update();
    EXPECT_FLOAT_EQ(keyframer->GetTemperatureKelvin(0.0f), 288.15f);
    EXPECT_FLOAT_EQ(keyframer->GetTemperatureKelvin(2.0f), 275.15f);
    EXPECT_FLOAT_EQ(keyframer->GetTemperatureKelvin(11.0f), 216.65f);
    EXPECT_FLOAT_EQ(keyframer->GetTemperatureKelvin(15.0f), 216.65f);
    EXPECT_FLOAT_EQ(keyframer->GetTemperatureKelvin(25.0f), 221.65f);
    // An altitude that is not a number is answered as if it were sea level.
    EXPECT_FLOAT_EQ(keyframer->GetTemperatureKelvin(NAN), 288.15f);
    auto* k = static_cast<SkyKeyframe*>(keyframer->InsertKeyframe(0.0f));
    k->seaLevelTemperatureK = 300.0f;
    // The keyframe's new value reaches the temperature through the interpolated keyframe, so
    // Update has to come between the change and the query. At 1 km the result is 300 - 6.5 =
    // 293.5.
    keyframer->Update();
    EXPECT_FLOAT_EQ(keyframer->GetTemperatureKelvin(1.0f), 293.5f);
    k->seaLevelTemperatureK = 10.0f;
    keyframer->Update();
    // The lapse rate alone would give 10 - 71.5 = -61.5 K, so the result is held at a floor of 2.7
    // K.
    EXPECT_FLOAT_EQ(keyframer->GetTemperatureKelvin(11.0f), 2.7f);
}

TEST(SkyModel, OvercastDimsTheSky)
{
    std::unique_ptr<SkyKeyframer> keyframer(MakeSky());
    keyframer->Update();
    const float clear = keyframer->GetSkyBrightness();
    EXPECT_NEAR(clear, 1.0f, 1e-6f);
    FixedOvercast cloud;
    keyframer->SetOvercastCallback(&cloud);
    // The clock starts at 0.5, so this step takes it to 0.75, the time in days that the callback
    // must then receive.
    keyframer->TimeStep(0.25f);
    keyframer->Update();
    EXPECT_EQ(cloud.lastTime, 0.75);
    EXPECT_LT(keyframer->GetSkyBrightness(), 0.5f);
    // The fourth component of the sky colour carries the brightness.
    EXPECT_EQ(keyframer->GetSkyColour().w, keyframer->GetSkyBrightness());
    cloud.amount = NAN; // a broken callback cannot poison the keyframer
    keyframer->Update();
    EXPECT_EQ(keyframer->GetOvercast().overcast, 0.0f);
}

TEST(SkyModel, AltitudeRangeAndWavelengths)
{
    std::unique_ptr<SkyKeyframer> keyframer(MakeSky());
    // The pair holds the top of the range first and the ground, 0, second.
    auto [a, b] = keyframer->GetAltitudeRangeKm();
    EXPECT_GT(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    keyframer->SetMaxAltitudeKm(0.0f); // refused: the range must stay above 0
    EXPECT_EQ(keyframer->GetAltitudeRangeKm().first, a);
    // The wavelengths run from long to short, so x, y and z stand in the order red, green, blue.
    const float4 w = keyframer->GetWavelengthsNm();
    EXPECT_GT(w.x, w.y);
    EXPECT_GT(w.y, w.z);
    EXPECT_EQ(keyframer->GetMaxDistanceKm(), 300.0f);
    EXPECT_EQ(keyframer->GetNumElevations(), 32);
}

TEST(Blackbody, PlancksLaw)
{
    // Spectral radiance of a 5800 K body at 500 nm: 2.688e13 W / (sr m^3), so 2.688e4 per nm.
    EXPECT_NEAR(Sky::Blackbody(5800.0f, 500.0f), 2.688e4f, 0.005e4f);
    // The long-wavelength end approaches Rayleigh-Jeans, 2 c k T / lambda^4, by the factor x / (e^x - 1)
    // with x = hc / (lambda k T) = 0.00248 at 1 mm.
    const double rj = 2.0 * 2.99792458e8 * 1.380649e-23 * 5800.0 / std::pow(1e-3, 4.0) * 1e-9;
    // For small x the factor x / (e^x - 1) is close to 1 - x / 2, here 0.99876. The 1e-9 in rj
    // turns radiance per metre of wavelength into radiance per nanometre.
    EXPECT_NEAR(Sky::Blackbody(5800.0f, 1e6f) / rj, 1.0 - 0.00248 / 2, 1e-5);
    // Wien's displacement: the peak of 5800 K lies near 500 nm.
    EXPECT_GT(Sky::Blackbody(5800.0f, 500.0f), Sky::Blackbody(5800.0f, 400.0f));
    EXPECT_GT(Sky::Blackbody(5800.0f, 500.0f), Sky::Blackbody(5800.0f, 650.0f));
    // Hotter is brighter at every wavelength; a cold body hardly glows in the visible.
    EXPECT_GT(Sky::Blackbody(3000.0f, 600.0f), Sky::Blackbody(2000.0f, 600.0f));
    // The exponent hc / (lambda k T) is about 93 here, which leaves roughly 6e-35.
    EXPECT_LT(Sky::Blackbody(280.0f, 550.0f), 1e-30f);
    // Input without a physical meaning, such as zero temperature, negative wavelength or NaN,
    // gives 0 and not NaN or infinity.
    EXPECT_EQ(Sky::Blackbody(0.0f, 500.0f), 0.0f);
    EXPECT_EQ(Sky::Blackbody(5800.0f, -1.0f), 0.0f);
    EXPECT_EQ(Sky::Blackbody(NAN, 500.0f), 0.0f);
    // The true value, near 1e67, does not fit in a float, so the result stops at the largest
    // finite one.
    EXPECT_EQ(Sky::Blackbody(1e30f, 1e-6f), std::numeric_limits<float>::max());
}

// The product of two vectors works component by component. The cross product ignores w and returns
// it as 0, whereas length counts all four components: 1 + 4 + 9 + 16 = 30.
TEST(Float4, Arithmetic)
{
    const float4 a(1, 2, 3, 4), b(2, 0, -1, 1);
    EXPECT_EQ(a + b, float4(3, 2, 2, 5));
    EXPECT_EQ(a - b, float4(-1, 2, 4, 3));
    EXPECT_EQ(a * 2.0f, float4(2, 4, 6, 8));
    EXPECT_EQ(2.0f * a, a * 2.0f);
    EXPECT_EQ(a / 2.0f, float4(0.5f, 1, 1.5f, 2));
    EXPECT_EQ(a * b, float4(2, 0, -3, 4));
    EXPECT_EQ(cross(float4(1, 0, 0, 7), float4(0, 1, 0, 7)), float4(0, 0, 1, 0));
    EXPECT_FLOAT_EQ(length(float4(3, 4, 0, 0)), 5.0f);
    EXPECT_FLOAT_EQ(length(a), std::sqrt(30.0f));
}

TEST(SkyKeyframer, ClockAndInterpolation)
{
    std::unique_ptr<SkyKeyframer> keyframer(MakeSky());
    EXPECT_EQ(keyframer->GetTime(), 0.5f);
    keyframer->TimeStep(0.25f);
    EXPECT_EQ(keyframer->GetTimeDays(), 0.75);
    EXPECT_EQ(keyframer->GetLastTimeStep(), 0.25f);
    // Captures what the refused step may print, to keep it out of the test log. The text is not
    // checked, only that the clock has not moved.
    testing::internal::CaptureStderr();
    keyframer->TimeStep(NAN);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(keyframer->GetTimeDays(), 0.75);

    auto* a = static_cast<SkyKeyframer*>(keyframer.get())->InsertKeyframe(0.0f);
    static_cast<SkyKeyframe*>(a)->haze = 0.0f;
    auto* b = static_cast<SkyKeyframe*>(keyframer->InsertKeyframe(1.0f));
    b->haze = 1.0f;
    keyframer->Update();
    // At time 0.75 between haze 0 at time 0 and haze 1 at time 1, linear interpolation gives 0.75.
    EXPECT_NEAR(keyframer->GetInterpolatedKeyframe().haze, 0.75f, 1e-6f);
    EXPECT_EQ(keyframer->GetInterpolatedBaseKeyframe(), &keyframer->GetInterpolatedKeyframe());

    // The time of day of unlinked keyframes moves forward through midnight.
    keyframer->SetLinkKeyframeTimeAndDaytime(false);
    // From 0.9 to 0.1 the way forward is 0.2 of a day. Halfway is 0.9 + 0.1 = 1.0, which wraps to
    // 0; a quarter of the way is 0.95. Plain interpolation would run backwards through noon and
    // give 0.5 at the middle.
    static_cast<SkyKeyframe*>(a)->daytime = 0.9f;
    b->daytime = 0.1f;
    EXPECT_NEAR(keyframer->GetDaytime(0.5), 0.0f, 1e-6f);
    EXPECT_NEAR(keyframer->GetDaytime(0.25), 0.95f, 1e-6f);

    // Takes both keyframes out of the sequence, so a and b are not used after this.
    keyframer->New();
    EXPECT_EQ(keyframer->GetNumKeyframes(), 0);
    EXPECT_EQ(keyframer->GetTimeDays(), 0.5);
    EXPECT_TRUE(keyframer->GetLinkKeyframeTimeAndDaytime());
}

TEST(SkyKeyframer, BinaryRoundTrip)
{
    std::unique_ptr<SkyKeyframer> a(MakeSky()), b(MakeSky());
    FillSky(*a);
    ChunkInputOutput chunk;
    a->Save(chunk);
    // A marker right behind the record: it reads back as 77 only if Load consumes exactly the
    // bytes that Save wrote.
    chunk.WriteValue(int32_t(77));
    ASSERT_TRUE(chunk.SeekRead(0));
    b->Load(chunk);
    ExpectSameSky(*a, *b);
    int32_t next = 0;
    ASSERT_TRUE(chunk.ReadValue(next));
    EXPECT_EQ(next, 77);
}

// Cut anywhere, a record leaves the keyframer exactly as it was: also the base keyframer's settings,
// which come first and so were already read whole when the cut lies in the keyframer's own part.
TEST(SkyKeyframer, TruncatedRecordChangesNothing)
{
    std::unique_ptr<SkyKeyframer> a(MakeSky()), before(MakeSky());
    FillSky(*a);
    // These two belong to the base keyframer's part. They are changed so that applying that part
    // before the whole record has been read would show below.
    a->SetRecalculationMode(BaseKeyframer::kSmoothed);
    a->SetTimeRange(0.25, 3.0);
    ChunkInputOutput full;
    a->Save(full);
    // Runs from an empty record to one that is a single byte short. The full size is left out
    // because that record loads.
    for (size_t cut = 0; cut < full.GetSize(); ++cut)
    {
        SCOPED_TRACE(cut);
        // A new keyframer for each cut, so that a value leaked by one cut cannot be blamed on
        // another.
        std::unique_ptr<SkyKeyframer> b(MakeSky());
        ChunkInputOutput shortChunk;
        shortChunk.SetData(full.GetData(), cut);
        testing::internal::CaptureStderr();
        b->Load(shortChunk);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("SkyKeyframer::Load"), std::string::npos);
        EXPECT_EQ(b->GetNumKeyframes(), 0);
        EXPECT_EQ(b->GetLatitudeDegrees(), before->GetLatitudeDegrees());
        EXPECT_EQ(b->GetTimeDays(), before->GetTimeDays());
        EXPECT_EQ(b->GetLoop(), before->GetLoop());
        EXPECT_EQ(b->GetNumSubdivisions(), before->GetNumSubdivisions());
        EXPECT_EQ(b->GetRecalculationMode(), before->GetRecalculationMode());
        EXPECT_EQ(b->GetLoopStart(), before->GetLoopStart());
        EXPECT_EQ(b->GetLoopPeriod(), before->GetLoopPeriod());
    }
}

// A record that is whole but damaged inside (here a keyframe's tag) leaves the keyframer as it was and
// is skipped to its end, so that what follows it in a sequence still reads.
TEST(SkyKeyframer, DamagedRecordIsSkippedWhole)
{
    std::unique_ptr<SkyKeyframer> a(MakeSky()), b(MakeSky());
    FillSky(*a);
    ChunkInputOutput chunk;
    a->Save(chunk);
    // Measured before the marker is added, because the damaged byte is found by counting back from
    // the record's own end.
    const size_t recordSize = chunk.GetSize();
    chunk.WriteValue(int32_t(0x5EED));
    // The last keyframe record is 36 bytes: tag, size and seven floats.
    std::vector<unsigned char> bytes(chunk.GetData(), chunk.GetData() + chunk.GetSize());
    // Hits the first byte of the last keyframe's tag: 4 + 4 + 7 x 4 = 36. Flipping all its bits
    // changes it whatever its value was. The first keyframe is intact, so the count of 0 below
    // also shows that it was not kept.
    bytes[recordSize - 36] ^= 0xFF;
    ChunkInputOutput damaged;
    ASSERT_TRUE(damaged.SetData(bytes.data(), bytes.size()));
    testing::internal::CaptureStderr();
    b->Load(damaged);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("damaged"), std::string::npos);
    EXPECT_EQ(b->GetNumKeyframes(), 0);
    EXPECT_FALSE(b->GetLoop());
    EXPECT_EQ(b->GetLatitudeDegrees(), 45.0f);
    // The stream itself must stay usable, since only the record's content was bad; otherwise the
    // marker could not be read.
    EXPECT_TRUE(damaged.good());
    int32_t next = 0;
    ASSERT_TRUE(damaged.ReadValue(next));
    EXPECT_EQ(next, 0x5EED);
}

// A new sequence starts from the defaults of the base keyframer too: a loop or a subdivision
// count left from the sequence before would make the new one loop or cycle differently.
TEST(SkyKeyframer, NewRestoresEverySetting)
{
    std::unique_ptr<SkyKeyframer> a(MakeSky()), fresh(MakeSky());
    FillSky(*a);
    a->SetRecalculationMode(BaseKeyframer::kSmoothed);
    a->SetSubdivisionMethod(BaseKeyframer::kRealTime);
    a->SetTimeRange(2.0, 5.0);
    a->SetRealtimeSubdivisionSeconds(3.0);
    // Has to undo the settings of both classes. They are compared with a keyframer that was never
    // changed, so the test still holds if a default is altered.
    a->New();
    EXPECT_EQ(a->GetNumKeyframes(), 0);
    EXPECT_EQ(a->GetLoop(), fresh->GetLoop());
    EXPECT_EQ(a->GetLoopStart(), fresh->GetLoopStart());
    EXPECT_EQ(a->GetLoopPeriod(), fresh->GetLoopPeriod());
    EXPECT_EQ(a->GetNumSubdivisions(), fresh->GetNumSubdivisions());
    EXPECT_EQ(a->GetSubdivisionMethod(), fresh->GetSubdivisionMethod());
    EXPECT_EQ(a->GetRecalculationMode(), fresh->GetRecalculationMode());
    EXPECT_EQ(a->GetRealtimeSubdivisionSeconds(), fresh->GetRealtimeSubdivisionSeconds());
    EXPECT_EQ(a->GetLatitudeDegrees(), fresh->GetLatitudeDegrees());
    EXPECT_EQ(a->GetTimeDays(), 0.5);
}

TEST(SkyKeyframer, FileRoundTrip)
{
    std::unique_ptr<SkyKeyframer> a(MakeSky()), b(MakeSky());
    FillSky(*a);
    const std::string path = ::testing::TempDir() + "orvel_sky.seq";
    {
        FileOutput out(path.c_str());
        a->Save(out);
        // Closing is checked before the file is opened for reading, so that a failed write is
        // reported here and not as a failed load.
        ASSERT_TRUE(out.Close());
    }
    FileInput in(path.c_str());
    ASSERT_TRUE(in.good());
    b->Load(in);
    ExpectSameSky(*a, *b);
}

TEST(SkyKeyframer, TextRoundTripAndMissingElement)
{
    std::unique_ptr<SkyKeyframer> a(MakeSky()), b(MakeSky());
    FillSky(*a);
    orvel::crossplatform::TextFileOutput out;
    // The same element name has to be used for saving and for loading; a name that is not found
    // leaves the target unchanged, as the next part shows.
    a->SaveToText(*out.CreateSubElement("skyKeyframer"), true);
    orvel::crossplatform::TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(out.getText()));
    b->LoadFromText(in.GetSubElement("skyKeyframer"));
    ExpectSameSky(*a, *b);

    // A sequence without the element keeps the keyframer as it is.
    orvel::crossplatform::TextFileInput empty;
    ASSERT_TRUE(empty.LoadFromText("{\"cloudKeyframer\": {}}"));
    b->LoadFromText(empty.GetSubElement("skyKeyframer"));
    ExpectSameSky(*a, *b);

    // Values out of range are refused, missing ones kept.
    orvel::crossplatform::TextFileInput odd;
    // Each value is treated in its own way: latitude 120 is limited to 90, a negative altitude
    // leaves the old 42 km, and day 400 wraps round the year to 400 - 365 = 35. Keyframes are not
    // mentioned, so they stay.
    ASSERT_TRUE(odd.LoadFromText("{\"Latitude\": 120, \"MaxAltitudeKm\": -5, \"StartDayOfYear\": 400}"));
    b->LoadFromText(odd);
    EXPECT_EQ(b->GetLatitudeDegrees(), 90.0f);
    EXPECT_EQ(b->GetMaxAltitudeKm(), a->GetMaxAltitudeKm());
    EXPECT_EQ(b->GetStartDayOfYear(), 35);
    EXPECT_EQ(b->GetNumKeyframes(), a->GetNumKeyframes());
}

TEST(SkyKeyframer, NamedValues)
{
    std::unique_ptr<SkyKeyframer> keyframer(MakeSky());
    EXPECT_TRUE(keyframer->HasFloat("latitude"));
    // Names are matched without regard to case: the value set as LATITUDE is read back as
    // Latitude.
    keyframer->SetFloat("LATITUDE", 10.0f);
    EXPECT_EQ(keyframer->GetFloat("Latitude"), 10.0f);
    EXPECT_TRUE(keyframer->HasInt("NumSubdivisions")); // the base keyframer's
    keyframer->SetInt("LinkKeyframeTimeAndDaytime", 0);
    EXPECT_FALSE(keyframer->GetLinkKeyframeTimeAndDaytime());
    SkyKeyframe k;
    k.SetFloat("FogDensity", 0.5f);
    EXPECT_EQ(k.fogDensity, 0.5f);
    // The keyframe answers to its time by name as well, although the list of its named values,
    // checked in the next test, leaves it out.
    EXPECT_TRUE(k.HasFloat("time"));
    EXPECT_FALSE(k.HasFloat("cloudiness"));
}

// The lists that the sky editors make their controls from: each name is answered, by the kind it is
// listed as, and reaches a value of its own; the three lists together are every name of the sky.
TEST(SkyNames, EveryListedNameIsAnsweredAndReachesItsOwnValue)
{
    std::unique_ptr<SkyKeyframer> keyframer(MakeSky());
    SkyKeyframe* keyframe = static_cast<SkyKeyframe*>(keyframer->InsertKeyframe(0.5f));
    ASSERT_NE(keyframe, nullptr);

    std::vector<std::string> keyframeNames;
    for (const NamedValue& v : SkyKeyframe::GetNamedValues())
    {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(v.kind, NamedValue::Float);
        EXPECT_TRUE(keyframe->HasFloat(v.name));
        keyframeNames.push_back(v.name);
        // Every name gets a different value, 1.125, 2.125 and so on, since the name is already
        // counted here. All are exact in a float, so they can be compared for equality.
        keyframe->SetFloat(v.name, 0.125f + float(keyframeNames.size()));
    }
    EXPECT_EQ(keyframeNames, (std::vector<std::string>{"daytime", "seaLevelTemperatureK", "haze", "fogHeightKm",
                                                       "fogScaleHeightKm", "fogDensity"}));
    // Reads back only after all the writing is done: if two names shared one value, the later
    // write would have replaced the earlier one.
    for (size_t i = 0; i < keyframeNames.size(); ++i)
        EXPECT_EQ(keyframe->GetFloat(keyframeNames[i].c_str()), 0.125f + float(i + 1)) << keyframeNames[i];

    std::vector<std::string> settings;
    for (const std::vector<NamedValue>* list : {&SkyKeyframer::GetNamedValues(), &BaseKeyframer::GetNamedValues()})
    {
        for (const NamedValue& v : *list)
        {
            SCOPED_TRACE(v.name);
            settings.push_back(v.name);
            if (v.kind == NamedValue::Float)
            {
                // A name must answer to one kind only, or an editor could build the wrong control
                // for it.
                EXPECT_TRUE(keyframer->HasFloat(v.name));
                EXPECT_FALSE(keyframer->HasInt(v.name));
            }
            else
            {
                EXPECT_TRUE(keyframer->HasInt(v.name));
                EXPECT_FALSE(keyframer->HasFloat(v.name));
            }
            if (v.kind == NamedValue::Bool)
            {
                const int before = keyframer->GetInt(v.name);
                // Flips the setting. One that was off is given 5 and must read back as 1, so any
                // non-zero number counts as true and is stored as such.
                keyframer->SetInt(v.name, before ? 0 : 5);
                EXPECT_EQ(keyframer->GetInt(v.name), before ? 0 : 1);
            }
        }
    }
    // Pins the names and their order, with the sky keyframer's own first and the base keyframer's
    // after them. A new setting has to be added here too.
    EXPECT_EQ(settings, (std::vector<std::string>{"Time", "Latitude", "MaxAltitudeKm", "StartDayOfYear",
                                                  "LinkKeyframeTimeAndDaytime", "Loop", "SubdivisionMethod",
                                                  "NumSubdivisions", "RecalculationMode"}));
}
