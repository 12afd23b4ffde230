// The binary sequence: a file built byte by byte, round trips of a rich sequence, the layout
// without the extension block, truncation and corrupt headers.
#include "fixtures/sequencefixture.h"

#include "countingmemory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <limits>

using namespace sequencefixture;

namespace
{
class BinarySequence : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
};

// One keyframe record of the base layout: values 1..18 before the flag, 19..28 after the
// reserved word (cloud width 28), the Worley values 29..32 when `worley`, then `tail` extra bytes.
Bytes KeyframeRecord(float time, bool worley, int extraLength = -1, int tail = 0)
{
    Bytes r;
    Append<uint32_t>(r, 0x10239413u);
    Append<int32_t>(r, 0); // patched below
    Append<float>(r, time);
    for (int i = 2; i <= 18; ++i)
    {
        if (i == 14)
            Append<int32_t>(r, 5); // octaves
        else
            Append<float>(r, float(i) + 0.5f);
    }
    if (extraLength >= 0)
    {
        Append<uint8_t>(r, 1);
        Append<int32_t>(r, extraLength);
        for (int i = 0; i < extraLength; ++i)
            Append<uint8_t>(r, 0xEE);
    }
    else
    {
        Append<uint8_t>(r, 0);
    }
    Append<float>(r, 0.0f); // reserved
    for (int i = 19; i <= 28; ++i)
        Append<float>(r, float(i) + 0.5f);
    if (worley)
        for (int i = 29; i <= 32; ++i)
            Append<float>(r, float(i) + 0.5f);
    for (int i = 0; i < tail; ++i)
        Append<uint8_t>(r, 0x77);
    Put<int32_t>(r, 4, int32_t(r.size() - 4));
    return r;
}

// A sequence of one volumetric cloud record with the given keyframe records and the fixed
// settings; the base keyframer's record comes from a keyframer of the library (it belongs to the
// sky layer), everything after it is written here from the layout.
Bytes HandBuiltSequence(const std::vector<Bytes>& keyframes, int chunkTail = 0)
{
    Bytes b = {0xD3, 'S', 'E', 'Q', 0x0D, 0x0A, 0x20, 0x0A};
    Append<int32_t>(b, 1);
    Append<int32_t>(b, 0);
    {
        Environment source;
        orvel::sky::ChunkInputOutput base;
        source.cloudKeyframer->SetLoop(true);
        source.cloudKeyframer->SetTimeRange(0.0, 3.0);
        source.cloudKeyframer->orvel::sky::BaseKeyframer::Save(base);
        b.insert(b.end(), base.GetData(), base.GetData() + base.GetSize());
    }
    Append<uint32_t>(b, 0x01039274u);
    const size_t sizeAt = b.size();
    Append<int32_t>(b, 0);
    Append<int32_t>(b, int32_t(keyframes.size()));
    for (const Bytes& k : keyframes)
        b.insert(b.end(), k.begin(), k.end());
    Append<uint32_t>(b, 0xF36A6AABu);
    Append<int32_t>(b, 64);       // grid width
    Append<int32_t>(b, 4);        // grid height
    Append<float>(b, 50000.0f);   // fixed value
    Append<uint8_t>(b, 0);        // wrap
    Append<uint8_t>(b, 0);        // reserved
    Append<int32_t>(b, 32);       // noise resolution
    Append<float>(b, 1.5f);       // noise period
    Append<uint8_t>(b, 1);        // override wind
    Append<float>(b, 500.0f);     // cloud shadow range: above its range
    Append<int32_t>(b, 1 << 30);  // shadow texture size: absurd
    Append<int32_t>(b, -5);       // godray steps: negative
    Append<float>(b, 2.0f);       // cloud shadow strength: above its range
    for (int i = 0; i < chunkTail; ++i)
        Append<uint8_t>(b, 0x5A);
    Put<int32_t>(b, sizeAt, int32_t(b.size() - sizeAt));
    return b;
}

const CloudKeyframe& Keyframe(CloudKeyframer& k, int i)
{
    return *static_cast<const CloudKeyframe*>(k.GetKeyframe(i));
}
} // namespace

TEST_F(BinarySequence, HandBuiltFileLoadsToItsKeyframesAndSettings)
{
    // Keyframe 0: no Worley values; keyframe 1: Worley values and extra data to skip; keyframe 2:
    // bytes after the Worley values (a longer, later record). The chunk ends with unknown bytes.
    const Bytes file = HandBuiltSequence(
        {KeyframeRecord(0.5f, false), KeyframeRecord(0.25f, true, 7), KeyframeRecord(0.75f, true, -1, 9)}, 13);
    Environment env;
    env.cloudKeyframer->AddStorm(0.0f, 1.0f, vec2(1, 2), 3.0f);
    env.skyKeyframer->SetLatitudeDegrees(12.0f);
    std::string warnings;
    bool loaded;
    {
        CerrCapture cerr;
        loaded = LoadBinary(env, file);
        warnings = cerr.str();
    }
    ASSERT_TRUE(loaded) << warnings;
    EXPECT_EQ(warnings, "") << "a valid file loads without a warning";

    CloudKeyframer& k = *env.cloudKeyframer;
    ASSERT_EQ(k.GetNumKeyframes(), 3);
    // The file's order is kept (the keyframer sorts before it interpolates).
    EXPECT_EQ(Keyframe(k, 0).time, 0.5f);
    EXPECT_EQ(Keyframe(k, 1).time, 0.25f);
    EXPECT_EQ(Keyframe(k, 2).time, 0.75f);
    for (int i = 0; i < 3; ++i)
    {
        const CloudKeyframe& kf = Keyframe(k, i);
        SCOPED_TRACE(i);
        EXPECT_EQ(kf.cloudiness, 2.5f);
        EXPECT_EQ(kf.windSpeed, 3.5f);
        EXPECT_EQ(kf.windDirection, 4.5f);
        EXPECT_EQ(kf.cloudBase, 5.5f);
        EXPECT_EQ(kf.cloudHeight, 6.5f);
        EXPECT_EQ(kf.directLight, 7.5f);
        EXPECT_EQ(kf.indirectLight, 8.5f);
        EXPECT_EQ(kf.ambientLight, 9.5f);
        EXPECT_EQ(kf.precipitation, 10.5f);
        EXPECT_EQ(kf.fractalAmplitude, 11.5f);
        EXPECT_EQ(kf.fractalWavelength, 12.5f);
        EXPECT_EQ(kf.edgeSharpness, 13.5f);
        EXPECT_EQ(kf.octaves, 5);
        EXPECT_EQ(kf.persistence, 15.5f);
        EXPECT_EQ(kf.extinction, 16.5f);
        EXPECT_EQ(kf.rainToSnow, 17.5f);
        EXPECT_EQ(kf.diffusivity, 18.5f);
        EXPECT_EQ(kf.churn, 19.5f);
        EXPECT_EQ(kf.lightAsymmetry, 20.5f);
        EXPECT_EQ(kf.godrayStrength, 21.5f);
        EXPECT_EQ(kf.baseNoiseFactor, 22.5f);
        EXPECT_EQ(kf.distributionBaseLayer, 23.5f);
        EXPECT_EQ(kf.distributionTransition, 24.5f);
        EXPECT_EQ(kf.upperDensity, 25.5f);
        EXPECT_EQ(kf.precipitationWindEffect, 26.5f);
        EXPECT_EQ(kf.precipitationWaver, 27.5f);
        EXPECT_EQ(kf.cloudWidth, 28.5f);
        EXPECT_TRUE(kf.masks.empty());
        // After a load every keyframe's checksum is its own plus the keyframer's.
        EXPECT_EQ(kf.checksum, kf.GetPropertiesChecksum() + k.GetGlobalChecksum());
    }
    // The Worley values are read when the record holds them and keep their defaults otherwise.
    const CloudKeyframe defaults;
    EXPECT_EQ(Keyframe(k, 0).WorleyNoise, defaults.WorleyNoise);
    EXPECT_EQ(Keyframe(k, 0).EdgeWorleyScale, defaults.EdgeWorleyScale);
    for (int i : {1, 2})
    {
        EXPECT_EQ(Keyframe(k, i).WorleyNoise, 29.5f);
        EXPECT_EQ(Keyframe(k, i).WorleyScale, 30.5f);
        EXPECT_EQ(Keyframe(k, i).EdgeWorleyNoise, 31.5f);
        EXPECT_EQ(Keyframe(k, i).EdgeWorleyScale, 32.5f);
    }

    // Settings: the grid length follows the width; the rest go through their setters, and the two
    // that size GPU work are kept within bounds.
    const orvel::clouds::CloudGridInterface& grid = *k.GetCloudGridInterface();
    EXPECT_EQ(grid.GetGridWidth(), 64);
    EXPECT_EQ(grid.GetGridLength(), 64);
    EXPECT_EQ(grid.GetGridHeight(), 4);
    EXPECT_FALSE(k.GetCloudProperties().GetWrap());
    EXPECT_EQ(k.GetCloudProperties().GetNoiseResolution(), 32);
    EXPECT_EQ(k.GetCloudProperties().GetNoisePeriod(), 1.5f);
    EXPECT_TRUE(k.GetOverrideWind());
    EXPECT_EQ(k.GetCloudShadowRange(), 200.0f);
    EXPECT_EQ(k.GetCloudShadowStrength(), 1.0f);
    EXPECT_EQ(k.GetShadowTextureSize(), 4096);
    EXPECT_EQ(k.GetGodraysSteps(), 1);
    // The base keyframer's record was read; a chunk without the extension keeps the storms.
    EXPECT_TRUE(k.GetLoop());
    EXPECT_EQ(k.GetLoopPeriod(), 3.0);
    EXPECT_EQ(k.GetNumStorms(), 1);
    // Records absent from the file leave their keyframers alone.
    EXPECT_EQ(env.skyKeyframer->GetLatitudeDegrees(), 12.0f);
    EXPECT_EQ(env.cloud2DKeyframer->GetNumKeyframes(), 0);
}

TEST_F(BinarySequence, SizesThatDoNotFitTheirRecordFailTheLoad)
{
    struct Case
    {
        const char* what;
        Bytes file;
    };
    Bytes negativeExtra = HandBuiltSequence({KeyframeRecord(0.5f, true, 4)});
    Bytes oversizedExtra = negativeExtra;
    const size_t extraLength = Walk(negativeExtra).keyframeTags[0] + 8 + 18 * 4 + 1;
    ASSERT_EQ(Get<int32_t>(negativeExtra, extraLength), 4);
    Put<int32_t>(negativeExtra, extraLength, -4);
    Put<int32_t>(oversizedExtra, extraLength, 1000);
    Bytes shortRecord = HandBuiltSequence({KeyframeRecord(0.5f, false)});
    Put<int32_t>(shortRecord, Walk(shortRecord).keyframeTags[0] + 4, 100); // values up to the cloud width need 121
    const Case cases[] = {
        {"negative extra-data length", negativeExtra},
        {"extra data longer than the record", oversizedExtra},
        {"record too short for its values", shortRecord},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Environment env;
        FillSequence(env, 2);
        const Bytes before = SaveBinary(env);
        CerrCapture cerr;
        EXPECT_FALSE(LoadBinary(env, c.file));
        EXPECT_NE(cerr.str().find("warning B0001"), std::string::npos);
        EXPECT_EQ(SaveBinary(env), before);
    }
}

TEST_F(BinarySequence, RoundTripRestoresEveryCarriedValue)
{
    Environment original;
    FillSequence(original);
    Environment loaded;
    CerrCapture cerr;
    ASSERT_TRUE(LoadBinary(loaded, SaveBinary(original)));
    EXPECT_EQ(cerr.str(), "");
    ExpectSameSequence(original, loaded);
    // Explicit offsets are the user's and survive; computed ones come back the same.
    EXPECT_TRUE(loaded.cloudKeyframer->GetExplicitOffsets());
    EXPECT_EQ(Keyframe(*loaded.cloudKeyframer, 1).offsetx, Keyframe(*original.cloudKeyframer, 1).offsetx);
    // The storms keep their order: at 0.5 both are active and the first in the list answers.
    ASSERT_NE(loaded.cloudKeyframer->GetStorm(0.5f), nullptr);
    EXPECT_EQ(loaded.cloudKeyframer->GetStorm(0.5f)->seed, original.cloudKeyframer->GetStorm(0.5f)->seed);
    // Saving what was loaded gives the same bytes.
    EXPECT_EQ(SaveBinary(loaded), SaveBinary(original));
}

TEST_F(BinarySequence, RoundTripRestoresWhatATextRoundTripRestores)
{
    Environment original;
    FillSequence(original);
    Environment viaText;
    ASSERT_TRUE(LoadText(viaText, SaveText(original)));
    Environment viaBinary;
    ASSERT_TRUE(LoadBinary(viaBinary, SaveBinary(original)));
    ExpectSameSequence(viaText, viaBinary);
    EXPECT_EQ(SaveText(viaText), SaveText(viaBinary));
}

TEST_F(BinarySequence, UndoSnapshotsRestoreStormsMasksAndSettings)
{
    // The editor's undo: a snapshot in memory, an edit, and the snapshot loaded back.
    Environment env;
    FillSequence(env);
    orvel::sky::ChunkInputOutput snapshot;
    env.Save(snapshot);
    Environment reference;
    ASSERT_TRUE(LoadBinary(reference, SaveBinary(env)));

    env.cloudKeyframer->DeleteStorm(0);
    env.cloudKeyframer->SetEdgeNoiseOctaves(4);
    const_cast<CloudKeyframe&>(Keyframe(*env.cloudKeyframer, 0)).SetMask(99, Mask{});
    env.cloud2DKeyframer->SetVisible(true);
    snapshot.SeekRead(0);
    ASSERT_TRUE(env.Load(snapshot));
    ExpectSameSequence(reference, env);
}

TEST_F(BinarySequence, LayoutWithoutTheExtensionLoads)
{
    Environment original;
    FillSequence(original);
    const Bytes full = SaveBinary(original);
    const Bytes plain = StripExtensions(full);
    ASSERT_LT(plain.size(), full.size());

    Environment env;
    env.cloudKeyframer->AddStorm(0.0f, 1.0f, vec2(0, 0), 2.0f);
    CerrCapture cerr;
    ASSERT_TRUE(LoadBinary(env, plain));
    EXPECT_EQ(cerr.str(), "");
    CloudKeyframer& k = *env.cloudKeyframer;
    CloudKeyframer& o = *original.cloudKeyframer;
    ASSERT_EQ(k.GetNumKeyframes(), o.GetNumKeyframes());
    for (int i = 0; i < k.GetNumKeyframes(); ++i)
    {
        ExpectSameKeyframe(Keyframe(k, i), Keyframe(o, i), false);
        EXPECT_TRUE(Keyframe(k, i).masks.empty());
        EXPECT_FALSE(Keyframe(k, i).precipitationRegion.regional);
    }
    // The chunk's fixed settings are there; the others and the storms are as they were.
    EXPECT_EQ(k.GetCloudGridInterface()->GetGridWidth(), 256);
    EXPECT_EQ(k.GetShadowTextureSize(), 64);
    EXPECT_EQ(k.GetCloudShadowRange(), 150.0f);
    EXPECT_TRUE(k.GetOverrideWind());
    EXPECT_EQ(k.GetDefaultNumSlices(), 200);
    EXPECT_TRUE(k.GetVisible());
    EXPECT_EQ(k.GetNumStorms(), 1);
    EXPECT_EQ(k.GetStorm(0)->radiusKm, 2.0f);
}

TEST_F(BinarySequence, TruncationAtEveryByteFailsAndChangesNothing)
{
    Environment source;
    FillSequence(source, 2);
    const Bytes full = SaveBinary(source);

    Environment env;
    FillSequence(env, 1);
    env.cloudKeyframer->SetDefaultNumSlices(77);
    const Bytes before = SaveBinary(env);
    const std::string beforeText = SaveText(env);
    CerrCapture cerr; // every cut warns
    for (size_t n = 0; n < full.size(); ++n)
    {
        const Bytes cut(full.begin(), full.begin() + n);
        ASSERT_FALSE(LoadBinary(env, cut)) << "cut at " << n;
        ASSERT_EQ(SaveBinary(env), before) << "cut at " << n;
    }
    EXPECT_EQ(SaveText(env), beforeText);
    EXPECT_TRUE(LoadBinary(env, full));
}

TEST_F(BinarySequence, CorruptHeadersFailAndChangeNothing)
{
    Environment source;
    FillSequence(source, 2);
    const Bytes good = SaveBinary(source);
    const Layout L = Walk(good);
    ASSERT_GT(L.stormCount, 0u);
    ASSERT_EQ(Get<int32_t>(good, L.stormCount), 2);
    ASSERT_EQ(Get<uint32_t>(good, L.extensionTag), 0x4E545845u);
    constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();

    struct Case
    {
        const char* what;
        size_t at;
        int32_t value;
        bool oneByte = false;
    };
    const Case cases[] = {
        {"first signature byte", 0, 0x00, true},
        {"last signature byte", 7, 0x0B, true},
        {"negative record count", L.recordCount, -1},
        {"record count beyond the records", L.recordCount, 4},
        {"huge record count", L.recordCount, kHuge},
        {"unknown record type", L.firstType, 3},
        {"sky settings size too small", L.skyBaseSize, 2},
        {"sky settings size past the end", L.skyBaseSize, kHuge},
        {"sky record size negative", L.skyOwnSize, -100},
        {"cloud settings record tag", L.cloudBaseTag, 0x12345678},
        {"chunk tag", L.chunkTag, 0x01039275},
        {"negative chunk size", L.chunkSize, -8},
        {"chunk size past the end", L.chunkSize, kHuge},
        {"chunk size smaller than its keyframes", L.chunkSize, 40},
        {"negative keyframe count", L.keyframeCount, -1},
        {"huge keyframe count", L.keyframeCount, kHuge},
        {"one keyframe more than stored", L.keyframeCount, 3},
        {"keyframe tag", L.keyframeTags[1], 0x10239414},
        {"keyframe size below its own field", L.keyframeTags[0] + 4, 3},
        {"keyframe size past the chunk", L.keyframeTags[0] + 4, kHuge},
        {"keyframe size too small for its values", L.keyframeTags[0] + 4, 60},
        {"settings tag", L.settingsTag, 0},
        {"extension size past the chunk", L.extensionSize, kHuge},
        {"extension size too small", L.extensionSize, 4},
        {"extension version", L.extensionVersion, 0},
        {"extension keyframe count", L.extensionKeyframeCount, 3},
        {"huge mask count", L.firstMaskCount, kHuge},
        {"negative mask count", L.firstMaskCount, -1},
        {"huge storm count", L.stormCount, kHuge},
        {"negative storm count", L.stormCount, -2},
        {"storm count beyond the storms", L.stormCount, 3},
    };

    Environment env;
    FillSequence(env, 1);
    env.cloud2DKeyframer->SetGodraysSteps(3);
    const Bytes before = SaveBinary(env);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        if (c.oneByte)
            bad[c.at] = uint8_t(c.value);
        else
            Put<int32_t>(bad, c.at, c.value);
        CerrCapture cerr;
        EXPECT_FALSE(LoadBinary(env, bad));
        EXPECT_NE(cerr.str().find("warning B0001"), std::string::npos) << "a failed load says why";
        EXPECT_EQ(SaveBinary(env), before);
    }
    // The unchanged file still loads into the same environment.
    EXPECT_TRUE(LoadBinary(env, good));
    ExpectSameSequence(source, env);
}

TEST_F(BinarySequence, UnknownBytesInsideAChunkAreSkipped)
{
    // A later writer may append its own block after the extension: the chunk size covers it.
    Environment source;
    FillSequence(source, 2);
    Bytes file = SaveBinary(source);
    const Layout L = Walk(file);
    const Bytes extra = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    file.insert(file.begin() + std::ptrdiff_t(L.chunkEnd), extra.begin(), extra.end());
    Put<int32_t>(file, L.chunkSize, Get<int32_t>(file, L.chunkSize) + int32_t(extra.size()));
    Environment env;
    ASSERT_TRUE(LoadBinary(env, file));
    ExpectSameSequence(source, env);
}

TEST_F(BinarySequence, RecordsWithoutAKeyframerAreSkipped)
{
    // A derived environment without a 2D layer still reads the records that follow.
    struct No2D : Environment
    {
        No2D() : Environment(nullptr)
        {
            orvel::clouds::DeleteThroughInterface(cloud2DKeyframer, memoryInterface);
            cloud2DKeyframer = nullptr;
        }
    };
    Environment source;
    FillSequence(source);
    // Reorder so the 2D record comes before the volumetric one.
    Bytes file = SaveBinary(source);
    const Layout L = Walk(file);
    const size_t cloudStart = L.cloudType;
    const size_t cloudEnd = L.chunkEnd;
    Bytes reordered(file.begin(), file.begin() + std::ptrdiff_t(cloudStart));
    reordered.insert(reordered.end(), file.begin() + std::ptrdiff_t(cloudEnd), file.end());
    reordered.insert(reordered.end(), file.begin() + std::ptrdiff_t(cloudStart), file.begin() + std::ptrdiff_t(cloudEnd));
    No2D env;
    ASSERT_TRUE(LoadBinary(env, reordered));
    ExpectSameKeyframer(*source.cloudKeyframer, *env.cloudKeyframer);
    // Without a 2D layer a sequence holds two records and none of type 4.
    const Bytes saved = SaveBinary(env);
    EXPECT_EQ(Get<int32_t>(saved, 8), 2);
    EXPECT_EQ(Get<int32_t>(saved, 12), 1); // the sky first
    const Layout layout = Walk(saved);
    EXPECT_GT(layout.cloudType, 12u);
    EXPECT_EQ(layout.chunkEnd, saved.size()) << "the volumetric record is the last";
    Environment full;
    ASSERT_TRUE(LoadBinary(full, saved));
    EXPECT_EQ(full.cloud2DKeyframer->GetNumKeyframes(), 0);
}

TEST_F(BinarySequence, FilesOnDisk)
{
    Environment source;
    FillSequence(source, 2);
    const std::string path = ::testing::TempDir() + "sequencefiles_test.seq";
    {
        orvel::sky::FileOutput out(path.c_str());
        ASSERT_TRUE(out.good());
        source.Save(out);
        ASSERT_TRUE(out.Close());
    }
    Environment env;
    {
        orvel::sky::FileInput in(path.c_str());
        ASSERT_TRUE(in.good());
        ASSERT_TRUE(env.Load(in));
    }
    ExpectSameSequence(source, env);

    // The same file cut short on disk fails against the file's real size.
    const Bytes bytes = SaveBinary(source);
    {
        orvel::sky::FileOutput out(path.c_str());
        out.Write(bytes.data(), bytes.size() - 3);
        ASSERT_TRUE(out.Close());
    }
    Environment other;
    FillSequence(other, 1);
    const Bytes before = SaveBinary(other);
    {
        CerrCapture quiet;
        orvel::sky::FileInput in(path.c_str());
        EXPECT_FALSE(other.Load(in));
    }
    EXPECT_EQ(SaveBinary(other), before);
    std::remove(path.c_str());
}

TEST_F(BinarySequence, OutOfMemoryWhileCheckingChangesNothing)
{
    Environment source;
    FillSequence(source, 2);
    const Bytes file = SaveBinary(source);
    CountingMemory memory;
    {
        Environment env(&memory);
        FillSequence(env, 1);
        const Bytes before = SaveBinary(env);
        const size_t live = memory.live.size();
        memory.failNext = true; // every allocation through the environment's interface fails
        CerrCapture cerr;
        EXPECT_FALSE(LoadBinary(env, file));
        memory.failNext = false;
        EXPECT_EQ(SaveBinary(env), before);
        EXPECT_EQ(memory.live.size(), live) << "nothing allocated for the failed load is kept";
        // With memory again, the same file loads.
        EXPECT_TRUE(LoadBinary(env, file));
        ExpectSameSequence(source, env);
    }
    EXPECT_TRUE(memory.live.empty());
    EXPECT_TRUE(memory.strays.empty());
}

TEST_F(BinarySequence, WrittenBytesFollowTheLayout)
{
    // The writer against the layout, field by field: a keyframe whose values are those of the
    // hand-built record gives exactly its bytes (Worley values included), and the settings after
    // the keyframes are the fixed block of 43 bytes.
    CloudKeyframe kf;
    kf.time = 0.5f;
    kf.cloudiness = 2.5f;
    kf.windSpeed = 3.5f;
    kf.windDirection = 4.5f;
    kf.cloudBase = 5.5f;
    kf.cloudHeight = 6.5f;
    kf.directLight = 7.5f;
    kf.indirectLight = 8.5f;
    kf.ambientLight = 9.5f;
    kf.precipitation = 10.5f;
    kf.fractalAmplitude = 11.5f;
    kf.fractalWavelength = 12.5f;
    kf.edgeSharpness = 13.5f;
    kf.octaves = 5;
    kf.persistence = 15.5f;
    kf.extinction = 16.5f;
    kf.rainToSnow = 17.5f;
    kf.diffusivity = 18.5f;
    kf.churn = 19.5f;
    kf.lightAsymmetry = 20.5f;
    kf.godrayStrength = 21.5f;
    kf.baseNoiseFactor = 22.5f;
    kf.distributionBaseLayer = 23.5f;
    kf.distributionTransition = 24.5f;
    kf.upperDensity = 25.5f;
    kf.precipitationWindEffect = 26.5f;
    kf.precipitationWaver = 27.5f;
    kf.cloudWidth = 28.5f;
    kf.WorleyNoise = 29.5f;
    kf.WorleyScale = 30.5f;
    kf.EdgeWorleyNoise = 31.5f;
    kf.EdgeWorleyScale = 32.5f;
    // Values that only the text element carries change nothing in the record.
    kf.offsetx = 77.0f;
    kf.simulation = 0.25f;
    kf.SetMask(3, Mask{1, 2, 3, 4});
    orvel::sky::ChunkInputOutput record;
    kf.Save(record);
    const Bytes expected = KeyframeRecord(0.5f, true);
    ASSERT_EQ(expected.size(), 4u + 4u + 18u * 4u + 1u + 4u + 10u * 4u + 4u * 4u);
    EXPECT_EQ(Bytes(record.GetData(), record.GetData() + record.GetSize()), expected);

    Environment env;
    CloudKeyframer& k = *env.cloudKeyframer;
    k.SetInt("GridWidth", 64);
    k.SetInt("GridHeight", 4);
    k.SetInt("Wrap", 0);
    k.SetInt("NoiseResolution", 32);
    k.SetFloat("NoisePeriod", 1.5f);
    k.SetOverrideWind(true);
    k.SetCloudShadowRange(150.0f);
    k.SetShadowTextureSize(64);
    k.SetGodraysSteps(40);
    k.SetCloudShadowStrength(0.25f);
    k.InsertKeyframe(0.5f);
    const Bytes file = SaveBinary(env);
    const Layout L = Walk(file);
    Bytes settings;
    Append<uint32_t>(settings, 0xF36A6AABu);
    Append<int32_t>(settings, 64);
    Append<int32_t>(settings, 4);
    Append<float>(settings, 50000.0f);
    Append<uint8_t>(settings, 0);
    Append<uint8_t>(settings, 0);
    Append<int32_t>(settings, 32);
    Append<float>(settings, 1.5f);
    Append<uint8_t>(settings, 1);
    Append<float>(settings, 150.0f);
    Append<int32_t>(settings, 64);
    Append<int32_t>(settings, 40);
    Append<float>(settings, 0.25f);
    ASSERT_EQ(settings.size(), 43u);
    ASSERT_LE(L.settingsTag + settings.size(), file.size());
    EXPECT_EQ(Bytes(file.begin() + std::ptrdiff_t(L.settingsTag),
                    file.begin() + std::ptrdiff_t(L.settingsTag + settings.size())),
              settings);

    // The container: signature, three records in the order sky, cloud, 2D cloud; the chunk size
    // counts from its own field to the end of the chunk, and the keyframe follows the count.
    const Bytes signature = {0xD3, 0x53, 0x45, 0x51, 0x0D, 0x0A, 0x20, 0x0A};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), signature);
    EXPECT_EQ(Get<int32_t>(file, 8), 3);
    EXPECT_EQ(Get<int32_t>(file, 12), 1);
    EXPECT_EQ(Get<int32_t>(file, L.cloudType), 0);
    ASSERT_LT(L.chunkEnd + 4, file.size());
    EXPECT_EQ(Get<int32_t>(file, L.chunkEnd), 4);
    EXPECT_EQ(Get<uint32_t>(file, L.chunkTag), 0x01039274u);
    EXPECT_EQ(size_t(Get<int32_t>(file, L.chunkSize)), L.chunkEnd - L.chunkSize);
    EXPECT_EQ(Get<int32_t>(file, L.keyframeCount), 1);
    ASSERT_EQ(L.keyframeTags.size(), 1u);
    EXPECT_EQ(L.keyframeTags[0], L.keyframeCount + 4);
    EXPECT_EQ(Get<uint32_t>(file, L.keyframeTags[0]), 0x10239413u);
    EXPECT_EQ(Get<int32_t>(file, L.keyframeTags[0] + 4), int32_t(expected.size() - 4));
}

TEST_F(BinarySequence, InvalidBaseSettingsKeepTheKeyframersValues)
{
    // The base keyframer's reader passes over a recalculation mode it does not know: the
    // keyframer keeps its own, whatever a new keyframer would hold.
    Environment source;
    source.cloudKeyframer->InsertKeyframe(0.5f);
    Bytes file = SaveBinary(source);
    const Layout L = Walk(file);
    // tag, size, version, loop, loop start (8), loop period (8), method, count, then the mode.
    const size_t mode = L.cloudBaseTag + 4 + 4 + 4 + 4 + 8 + 8 + 4 + 4;
    ASSERT_EQ(Get<int32_t>(file, mode), source.cloudKeyframer->GetRecalculationMode());
    Put<int32_t>(file, mode, 7);

    Environment env;
    env.cloudKeyframer->SetRecalculationMode(1);
    ASSERT_TRUE(LoadBinary(env, file));
    EXPECT_EQ(env.cloudKeyframer->GetNumKeyframes(), 1);
    EXPECT_EQ(env.cloudKeyframer->GetRecalculationMode(), 1);
}
