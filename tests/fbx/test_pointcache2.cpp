/*
 * Builds point-cache files byte by byte and checks what the reader and the cache object make of
 * them. One helper writes a header and samples whose coordinates follow from sample and point
 * number, so an expected value can be worked out by hand. Those bytes reach a reader through a
 * string stream, or through a file in the temporary folder where opening by name is the point. The
 * tests go from sample lookup and malformed headers to the cache object, which needs a format and
 * a file name before it opens, and end with paths that are no regular files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "applications/aerochron/fbx/fbxmodel.h"

using namespace orvel::fbx;

namespace
{
// The bytes of a point-cache-2 file; sample s holds point p at (s * 10 + p, -p, 0.5).
std::string PointCacheBytes(int points, int samples, float start, float rate, int version = 1, int dropBytes = 0)
{
    // The explicit length 12 keeps the closing zero byte, which the constructor would drop if it
    // measured the literal itself. Five four-byte fields follow, so the point count is at byte 16,
    // the sample count at 28 and the data at 32.
    std::string b("POINTCACHE2\0", 12);
    auto put = [&](const void* p) { b.append(static_cast<const char*>(p), 4); };
    put(&version);
    put(&points);
    put(&start);
    put(&rate);
    put(&samples);
    // A zero or negative count writes no samples, which lets a test put such a count in the header
    // alone.
    for (int s = 0; s < samples; ++s)
        for (int p = 0; p < points; ++p)
        {
            const float xyz[3] = {(float)(s * 10 + p), (float)-p, 0.5f};
            for (float f : xyz)
                put(&f);
        }
    // Cuts bytes off the end while the header still promises them; dropBytes must not exceed the
    // size built so far.
    b.resize(b.size() - (size_t)dropBytes);
    return b;
}

std::string WriteFile(const std::string& name, const std::string& bytes)
{
    const auto dir = std::filesystem::temp_directory_path() / "orvel_pointcache2_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

bool OpenBytes(PointCache2Reader& r, const std::string& bytes, std::string* error = nullptr)
{
    // The reader is handed ownership of the stream, so the bytes need no file on disk.
    return r.Open(std::make_unique<std::istringstream>(bytes), error);
}
} // namespace

TEST(PointCache2, ReadsSamplesByFrame)
{
    PointCache2Reader r;
    ASSERT_TRUE(OpenBytes(r, PointCacheBytes(3, 4, 10.0f, 2.0f)));
    EXPECT_EQ(r.GetHeader().pointCount, 3);
    EXPECT_EQ(r.GetFirstFrame(), 10.0);
    // Four samples two frames apart from frame 10: 10 + 3 * 2 = 16.
    EXPECT_EQ(r.GetLastFrame(), 16.0);
    // Samples at frames 10, 12, 14, 16; a frame between two shows the earlier one.
    struct Case
    {
        double frame;
        int sample;
    };
    // Frame 11.9999999 is 0.99999995 steps after the start and still counts as sample 1, so
    // rounding in a frame number does not show the sample before. The last sample holds for less
    // than one step: 16.5 gives 3, 18 gives none.
    for (const Case& c : {Case{9.99, -1}, Case{10, 0}, Case{11, 0}, Case{12, 1}, Case{11.9999999, 1},
                          Case{16, 3}, Case{16.5, 3}, Case{18, -1}})
        EXPECT_EQ(r.SampleAtFrame(c.frame), c.sample) << "frame " << c.frame;

    std::vector<double> xyz(9, -1.0);
    ASSERT_TRUE(r.ReadSample(2, xyz.data(), 3));
    EXPECT_EQ(xyz, (std::vector<double>{20, 0, 0.5, 21, -1, 0.5, 22, -2, 0.5}));
    ASSERT_TRUE(r.ReadSample(3, xyz.data(), 1)); // fewer points than the file has
    EXPECT_EQ(xyz[0], 30.0);
    // Still the second point of sample 2 from the read before: a read of one point leaves the rest
    // of the buffer alone.
    EXPECT_EQ(xyz[3], 21.0);
    EXPECT_FALSE(r.ReadSample(4, xyz.data(), 3));
    EXPECT_FALSE(r.ReadSample(-1, xyz.data(), 3));
    EXPECT_FALSE(r.ReadSample(0, xyz.data(), 4));
}

TEST(PointCache2, RefusesFilesThatAreNotWhatTheirHeaderSays)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    std::string badMagic = PointCacheBytes(1, 1, 0, 1);
    badMagic[0] = 'X';
    // The replacements at bytes 16 and 28 overwrite the point and sample counts. With both at
    // 2147483647 and 12 bytes a point, the data size would pass 64 bits, so a wrapped product must
    // not make the file look long enough.
    const Case cases[] = {
        {"empty", ""},
        {"short header", PointCacheBytes(1, 1, 0, 1).substr(0, 20)},
        {"signature", badMagic},
        {"version", PointCacheBytes(1, 1, 0, 1, 2)},
        {"negative points", PointCacheBytes(-1, 0, 0, 1)},
        {"negative samples", PointCacheBytes(1, 0, 0, 1).replace(28, 4, "\xff\xff\xff\xff", 4)},
        {"zero rate", PointCacheBytes(1, 1, 0, 0)},
        {"negative rate", PointCacheBytes(1, 1, 0, -1)},
        {"infinite start", PointCacheBytes(1, 1, std::numeric_limits<float>::infinity(), 1)},
        {"truncated samples", PointCacheBytes(2, 3, 0, 1, 1, 1)},
        {"counts beyond any file", PointCacheBytes(0, 0, 0, 1).replace(16, 4, "\xff\xff\xff\x7f", 4).replace(
                                       28, 4, "\xff\xff\xff\x7f", 4)},
    };
    for (const Case& c : cases)
    {
        PointCache2Reader r;
        std::string error;
        EXPECT_FALSE(OpenBytes(r, c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(r.IsOpen()) << c.what;
        double xyz[3];
        // After a failed open the reader answers like an empty one, with no sample for a frame and
        // nothing to read.
        EXPECT_FALSE(r.ReadSample(0, xyz, 1)) << c.what;
        EXPECT_EQ(r.SampleAtFrame(0), -1) << c.what;
    }
    // Points but no samples, and samples of no points, are valid files with nothing to show.
    PointCache2Reader r;
    EXPECT_TRUE(OpenBytes(r, PointCacheBytes(5, 0, 0, 1)));
    EXPECT_EQ(r.SampleAtFrame(0), -1);
    // The same reader is opened a second time, and the answers below come from the new file.
    EXPECT_TRUE(OpenBytes(r, PointCacheBytes(0, 3, 0, 1)));
    EXPECT_EQ(r.SampleAtFrame(2), 2);
}

TEST(PointCache2, CacheObjectsOpenTheirFileAndReadByFrameOfThirtyPerSecond)
{
    Manager* manager = Manager::Create();
    Scene* scene = Scene::Create(manager, "Scene");
    Cache* cache = Cache::Create(scene, "cache");
    const std::string good = WriteFile("good.pc2", PointCacheBytes(2, 2, 0, 1));

    EXPECT_FALSE(cache->OpenFileForRead()); // no format yet
    cache->SetCacheFileFormat(Cache::FileFormat::MaxPointCacheV2);
    // The relative name leads nowhere, so this open succeeds through the absolute one.
    cache->SetCacheFileName("relative-does-not-exist.pc2", good.c_str());
    ASSERT_TRUE(cache->OpenFileForRead());
    EXPECT_EQ(cache->GetChannelCount(), 1);
    EXPECT_EQ(cache->GetChannelIndex("cache"), 0);
    EXPECT_EQ(cache->GetChannelIndex("other"), -1);
    Time start, stop;
    ASSERT_TRUE(cache->GetAnimationRange(0, start, stop));
    EXPECT_EQ(start.GetSecondDouble(), 0.0);
    // The two samples are at frames 0 and 1, and frame 1 at thirty per second is 1/30 s.
    EXPECT_NEAR(stop.GetSecondDouble(), 1.0 / 30.0, 1e-12);
    EXPECT_FALSE(cache->GetAnimationRange(1, start, stop));

    double xyz[6];
    // The unsigned argument picks the read by frame; the call with a channel and a Time below is
    // refused for this format.
    ASSERT_TRUE(cache->Read(1u, xyz, 2));
    EXPECT_EQ(xyz[0], 10.0);
    EXPECT_EQ(xyz[3], 11.0);
    EXPECT_EQ(xyz[4], -1.0);
    EXPECT_FALSE(cache->Read(2u, xyz, 2));
    EXPECT_FALSE(cache->Read(0, Time(), xyz, 2));
    EXPECT_FALSE(cache->ConvertFromMCToPC2(30.0, 0));

    // The relative name serves when the absolute one does not open; nothing opens a missing file or the
    // other cache format.
    cache->SetCacheFileName(good.c_str(), "/nonexistent/absolute.pc2");
    EXPECT_TRUE(cache->OpenFileForRead());
    cache->SetCacheFileName("missing.pc2", "");
    EXPECT_FALSE(cache->OpenFileForRead());
    // The open before this one succeeded, so a failed open must also leave the cache closed.
    EXPECT_FALSE(cache->IsOpen());
    EXPECT_FALSE(cache->Read(0u, xyz, 2));
    cache->SetCacheFileName("", good.c_str());
    cache->SetCacheFileFormat(Cache::FileFormat::MayaCache);
    EXPECT_FALSE(cache->OpenFileForRead());
    manager->Destroy();
}

// A cache file name comes from the scene file: a FIFO or a folder there is refused at once, not waited on.
TEST(PointCache2, FilesThatAreNoRegularFilesAreRefusedWithoutWaiting)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "orvel_pointcache2_special";
    // A FIFO left by an earlier run would make mkfifo fail, so the folder is cleared first.
    fs::remove_all(dir);
    fs::create_directories(dir / "folder.pc2");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo.pc2").c_str(), 0600), 0);
    for (const char* name : {"fifo.pc2", "folder.pc2", "missing.pc2"})
    {
        PointCache2Reader reader;
        std::string error;
        EXPECT_FALSE(reader.OpenFile((dir / name).string(), &error)) << name;
        EXPECT_FALSE(reader.IsOpen()) << name;
        EXPECT_NE(error.find("cannot be opened"), std::string::npos) << name << ": " << error;
    }
    fs::remove_all(dir);
}
