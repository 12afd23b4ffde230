// Conversion of caches of the per-channel format (a description and IFF channel data, written here) to
// point-cache-2 files, read back by the point-cache-2 reader; damaged caches refused with a reason and no file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "applications/aerochron/fbx/fbxmodel.h"
#include "fbxfixture.h"
#include "fuzz/cacheconversionfuzz.h"
#include "platform/base/atomicfile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;
using orvel::test::ChannelCache;
using orvel::test::TestFolder;
namespace fs = std::filesystem;

namespace
{
// Owns the manager in which a test's caches are created, so tests never destroy a cache
// themselves. Being declared after the test folder, it is destroyed before it.
struct Model
{
    fbx::Manager* manager = fbx::Manager::Create();
    ~Model() { manager->Destroy(); }

    // The description's path goes in as the first of the two file names and the second stays
    // empty. The format is only what the cache claims to be, which lets a test give a per-channel
    // description the wrong format.
    fbx::Cache* CacheOf(const std::string& description, fbx::Cache::FileFormat format = fbx::Cache::FileFormat::MayaCache)
    {
        fbx::Cache* c = fbx::Cache::Create(manager, "quadShape");
        c->SetCacheFileName(description.c_str(), "");
        c->SetCacheFileFormat(format);
        return c;
    }
};

// Two points; sample s at `times[s]` holds (s, 10 s, 100 s) and (s + 1, 10 s + 1, 100 s + 1).
std::vector<ChannelCache::Sample> Samples(const std::vector<int>& times)
{
    std::vector<ChannelCache::Sample> out;
    for (size_t s = 0; s < times.size(); ++s)
    {
        // The values follow the sample's index, not its time, so the third of the times 200, 400,
        // 600 holds (2, 20, 200) and (3, 21, 201). From the second sample on all six numbers
        // differ, which exposes swapped axes or points; they are small whole numbers, so float
        // storage keeps them exactly.
        const double v = (double)s;
        out.push_back({times[s], {v, 10 * v, 100 * v, v + 1, 10 * v + 1, 100 * v + 1}});
    }
    return out;
}

// Sorted because directory iteration has no set order, and the lists from before and after a
// conversion are compared as a whole.
std::vector<std::string> FilesIn(const TestFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(folder.Path(""))))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

// One file of float samples every frame and files per frame of double samples every half frame: the converted
// file holds every sample with the start frame and frames per sample at the frame rate, and the cache plays it.
TEST(CacheConversion, ChannelCacheBecomesAPointCache2File)
{
    struct Case
    {
        const char* what;
        bool oneFile, doubles;
        int start, end, rate;
        // Expected header values, which follow from 6000 time units per second: at 30 fps a frame
        // is 200 units, so start 200 is frame 1 and a rate of 100 is half a frame. At 24 fps a
        // frame is 250 units, so a rate of 200 gives 0.8.
        double frameRate, startFrame, framesPerSample;
    } cases[] = {
        {"one file, floats, every frame at 30 fps", true, false, 200, 600, 200, 30.0, 1.0, 1.0},
        {"a file per frame, doubles, every half frame", false, true, 200, 400, 100, 30.0, 1.0, 0.5},
        {"one file read at 24 fps", true, false, 0, 400, 200, 24.0, 0.0, 0.8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        ChannelCache cache;
        cache.oneFile = c.oneFile;
        cache.doubles = c.doubles;
        cache.start = c.start;
        cache.end = c.end;
        cache.rate = c.rate;
        std::vector<int> times;
        // The end time is included, so 200 to 400 in steps of 100 gives three samples; each of the
        // three cases has three.
        for (int t = c.start; t <= c.end; t += c.rate)
            times.push_back(t);
        cache.samples = Samples(times);
        const std::string description = cache.Write(folder, "quad");
        Model m;
        fbx::Cache* converted = m.CacheOf(description);
        // The second argument is the index of the channel to convert, counted from 0.
        ASSERT_TRUE(converted->ConvertFromMCToPC2(c.frameRate, 0)) << converted->GetConversionError();
        EXPECT_EQ(converted->GetConversionError(), "");
        // Success also switches the cache object itself over to the new file: its format changes
        // here and its file name below.
        EXPECT_EQ(converted->GetCacheFileFormat(), fbx::Cache::FileFormat::MaxPointCacheV2);
        std::string relative, absolute;
        converted->GetCacheFileName(relative, absolute);
        // This name is a full path because CacheOf was given the description's full path as its
        // first name.
        EXPECT_EQ(relative, folder.Path("quad.pc2"));
        EXPECT_TRUE(fs::exists(absolute));

        fbx::PointCache2Reader reader;
        std::string error;
        // A separate reader opens the file, so the header and samples are checked from what
        // reached the disk and not from state kept in the cache object.
        ASSERT_TRUE(reader.OpenFile(folder.Path("quad.pc2"), &error)) << error;
        EXPECT_EQ(reader.GetHeader().pointCount, 2);
        EXPECT_EQ(reader.GetHeader().sampleCount, (int)times.size());
        // The header values are compared as floats within a few units in the last place, since a
        // number such as 0.8 has no exact binary form.
        EXPECT_FLOAT_EQ(reader.GetHeader().startFrame, (float)c.startFrame);
        EXPECT_FLOAT_EQ(reader.GetHeader().sampleRate, (float)c.framesPerSample);
        for (int s = 0; s < (int)times.size(); ++s)
        {
            double xyz[6];
            // The count passed is in points, and two points fill the six doubles.
            ASSERT_TRUE(reader.ReadSample(s, xyz, 2));
            for (int k = 0; k < 6; ++k)
                EXPECT_FLOAT_EQ((float)xyz[k], (float)cache.samples[(size_t)s].points[(size_t)k]) << "sample " << s;
        }
        EXPECT_TRUE(converted->OpenFileForRead());
        // The output is written under a temporary name first, and none may remain after a success.
        for (const std::string& name : FilesIn(folder))
            EXPECT_FALSE(base::AtomicFileWriter::IsTemporaryName(name)) << name;
    }
}

// Every damaged or incomplete cache is refused with its reason, leaves the cache as it was and writes no file.
TEST(CacheConversion, DamagedCachesAreRefusedWithoutAFile)
{
    struct Case
    {
        const char* what;
        const char* reason; // a part of the message
        // Puts the damaged cache into the folder and returns the path of its description, which
        // the loop hands to the conversion.
        std::function<std::string(const TestFolder&, ChannelCache&)> make;
    };
    // A whole cache of three samples for a case to damage in one place, so that the reason
    // reported can only come from that damage. The fields not set here keep their defaults.
    auto standard = [](ChannelCache& c) {
        c.start = 200;
        c.end = 600;
        c.samples = Samples({200, 400, 600});
    };
    const Case cases[] = {
        {"no description", "cannot be opened", [](const TestFolder& f, ChannelCache&) { return f.Path("none.xml"); }},
        {"a description of something else", "not a cache description",
         [](const TestFolder& f, ChannelCache&) { return f.Write("quad.xml", "<scene/>"); }},
        {"no data file", "quad.mc",
         [&](const TestFolder& f, ChannelCache& c) {
             // Only the description is written, so the message has to name the data file it looked
             // for.
             standard(c);
             return f.Write("quad.xml", c.Description());
         }},
        {"a sample missing", "no sample at time 400",
         [&](const TestFolder& f, ChannelCache& c) {
             standard(c);
             // Times 200 and 600 remain while the description still covers 200 to 600, so the gap
             // is in the middle and both ends look right.
             c.samples.erase(c.samples.begin() + 1);
             return c.Write(f, "quad");
         }},
        {"a sample with another point count", "points at time 600",
         [&](const TestFolder& f, ChannelCache& c) {
             standard(c);
             // Three values are one point, where the two earlier samples have two points each.
             c.samples[2].points.resize(3);
             return c.Write(f, "quad");
         }},
        {"data cut short", "runs past",
         [&](const TestFolder& f, ChannelCache& c) {
             standard(c);
             const std::string path = c.Write(f, "quad");
             std::string data;
             data += c.Header();
             for (const auto& s : c.samples)
                 data += c.SampleGroup(s, true);
             // The ten bytes come off the last sample's group, so the lengths stated there reach
             // beyond the end of the data. The description was written before and stays valid.
             f.Write("quad.mc", data.substr(0, data.size() - 10));
             return path;
         }},
        {"irregular sampling", "not sampled regularly",
         [&](const TestFolder& f, ChannelCache& c) {
             standard(c);
             c.Write(f, "quad");
             // Replaces only the description; the data written just before is whole, so the
             // refusal has to come from the sampling type.
             return f.Write("quad.xml", c.Description("", "Irregular"));
         }},
        {"an unknown cache type", "neither OneFile",
         [&](const TestFolder& f, ChannelCache& c) {
             standard(c);
             c.Write(f, "quad");
             return f.Write("quad.xml", c.Description("OneFilePerChannel"));
         }},
        {"points that do not match their count", "do not match their count",
         [&](const TestFolder& f, ChannelCache& c) {
             standard(c);
             const std::string path = c.Write(f, "quad");
             std::string group = c.SampleGroup(c.samples[0], true);
             // SIZE says 2 points; drop the last point's bytes from the FVCA chunk (and its length).
             const size_t at = group.find("FVCA");
             // The chunk is a four-byte tag, a four-byte length with its lowest byte last, then
             // the data. Two float points take 24 bytes, so setting byte 7 to 12 states one point.
             group[at + 7] = (char)12;
             // Keeps the 8 bytes of tag and length and the 12 bytes of the first point, so the
             // chunk agrees with itself and only the separate count disagrees.
             group = group.substr(0, at + 8 + 12);
             std::string data = c.Header();
             // Skips the old group's tag, length and type, four bytes each. They are written anew
             // below because the group is now shorter; its length counts the four bytes of the
             // type as well as the body. Without this the refusal would be for a wrong length
             // instead of the point count.
             std::string body = group.substr(12);
             std::string head = "FOR4";
             ChannelCache::Put32(head, (uint32_t)(4 + body.size()));
             data += head + "MYCH" + body;
             f.Write("quad.mc", data);
             return path;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        ChannelCache cache;
        const std::string description = c.make(folder, cache);
        // Taken after the case has written its own files, so the comparison at the end shows that
        // the conversion added and removed nothing.
        const std::vector<std::string> before = FilesIn(folder);
        Model m;
        fbx::Cache* refused = m.CacheOf(description);
        EXPECT_FALSE(refused->ConvertFromMCToPC2(30.0, 0));
        EXPECT_NE(refused->GetConversionError().find(c.reason), std::string::npos) << refused->GetConversionError();
        // A refused cache must keep its format, or later reads would treat the per-channel files
        // as a point cache.
        EXPECT_EQ(refused->GetCacheFileFormat(), fbx::Cache::FileFormat::MayaCache);
        EXPECT_EQ(FilesIn(folder), before);
    }
    // A cache of another format, and a channel the description does not have.
    TestFolder folder;
    ChannelCache cache;
    // These files are whole, so the two refusals below come from the format set on the cache and
    // from the channel index alone.
    standard(cache);
    const std::string description = cache.Write(folder, "quad");
    Model m;
    fbx::Cache* pc2 = m.CacheOf(description, fbx::Cache::FileFormat::MaxPointCacheV2);
    EXPECT_FALSE(pc2->ConvertFromMCToPC2(30.0, 0));
    EXPECT_NE(pc2->GetConversionError().find("not of the per-channel format"), std::string::npos);
    fbx::Cache* other = m.CacheOf(description);
    EXPECT_FALSE(other->ConvertFromMCToPC2(30.0, 1));
    EXPECT_NE(other->GetConversionError().find("no channel 1"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.Path("quad.pc2")));
}

// The name of the converted file comes from the scene file: whatever stands there is replaced only when it is a
// point-cache-2 file. A symbolic link (to a file or to nothing), another file, a folder or a FIFO is left as it
// was, the file a link names is untouched, and the conversion is refused with the reason. A data file that is a
// FIFO is refused without waiting for a writer.
TEST(CacheConversion, OnlyAPointCacheIsReplacedAndNoLinkIsFollowed)
{
    const std::string victimText = "the user's notes\n";
    struct Case
    {
        const char* what;
        const char* reason; // "" when the conversion succeeds
        // Runs after a whole cache has been written and places the obstacle, in most cases at the
        // name the conversion will write to. `outside` is a file in another folder for a link to
        // point at.
        std::function<void(const TestFolder&, const fs::path& outside)> plant;
    };
    const Case cases[] = {
        {"a symbolic link to a file elsewhere", "symbolic link",
         [](const TestFolder& f, const fs::path& outside) { fs::create_symlink(outside, f.Path("quad.pc2")); }},
        {"a symbolic link to nothing", "symbolic link",
         [](const TestFolder& f, const fs::path& outside) {
             // Writing through a link whose target is missing would create that target, so the
             // loop checks afterwards that no such file appeared.
             fs::create_symlink(outside.parent_path() / "made_by_nobody", f.Path("quad.pc2"));
         }},
        {"a file that is no point cache", "not a point-cache-2 file",
         [](const TestFolder& f, const fs::path&) { f.Write("quad.pc2", "# a text file of the same name\n"); }},
        {"a folder", "not a regular file",
         [](const TestFolder& f, const fs::path&) { fs::create_directory(f.Path("quad.pc2")); }},
        {"a FIFO", "not a regular file",
         [](const TestFolder& f, const fs::path&) { ASSERT_EQ(mkfifo(f.Path("quad.pc2").c_str(), 0600), 0); }},
        {"a data file that is a FIFO", "quad.mc",
         [](const TestFolder& f, const fs::path&) {
             // The real data file has to go first, since mkfifo fails on a name that exists.
             fs::remove(f.Path("quad.mc"));
             ASSERT_EQ(mkfifo(f.Path("quad.mc").c_str(), 0600), 0);
         }},
        {"an earlier conversion", "",
         [](const TestFolder& f, const fs::path&) {
             // A valid file with a single sample. The conversion yields two, so the sample count
             // read back later shows that the file was really replaced.
             f.Write("quad.pc2", orvel::test::PointCache2(2, 0.0f, 1.0f, {{0, 0, 0, 1, 1, 1}}));
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        // Another folder, that the scene's files have no business writing into.
        const fs::path elsewhere = fs::temp_directory_path() / "orvel_cacheconversion_elsewhere";
        // The folder has a fixed name, so anything left there by an interrupted run is cleared
        // before use.
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        const fs::path outside = elsewhere / "notes.txt";
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // conversion runs.
        std::ofstream(outside, std::ios::binary) << victimText;
        ChannelCache cache;
        cache.start = 200;
        cache.end = 400;
        cache.samples = Samples({200, 400});
        const std::string description = cache.Write(folder, "quad");
        c.plant(folder, outside);
        // symlink_status looks at the link itself, where status would report its target. When only
        // the data file is planted, nothing stands at this name, and the later comparison then
        // requires that still nothing does.
        const auto typeBefore = fs::symlink_status(folder.Path("quad.pc2")).type();
        Model m;
        fbx::Cache* converted = m.CacheOf(description);
        const bool ok = converted->ConvertFromMCToPC2(30.0, 0);
        std::ifstream in(outside, std::ios::binary);
        // Checked for successes and refusals alike, before the two paths part.
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), victimText);
        EXPECT_FALSE(fs::exists(elsewhere / "made_by_nobody"));
        // An empty reason marks the case that must succeed; it checks the new file and skips the
        // refusal checks.
        if (*c.reason == 0)
        {
            ASSERT_TRUE(ok) << converted->GetConversionError();
            fbx::PointCache2Reader reader;
            ASSERT_TRUE(reader.OpenFile(folder.Path("quad.pc2")));
            EXPECT_EQ(reader.GetHeader().sampleCount, 2);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(converted->GetConversionError().find(c.reason), std::string::npos) << converted->GetConversionError();
        EXPECT_EQ(converted->GetCacheFileFormat(), fbx::Cache::FileFormat::MayaCache);
        EXPECT_EQ(fs::symlink_status(folder.Path("quad.pc2")).type(), typeBefore);
        for (const std::string& name : FilesIn(folder))
            EXPECT_FALSE(base::AtomicFileWriter::IsTemporaryName(name)) << name;
        fs::remove_all(elsewhere);
    }
    // The successful case leaves the loop body before its removal of the folder, so it is removed
    // once more here.
    fs::remove_all(fs::temp_directory_path() / "orvel_cacheconversion_elsewhere");
}

// The seed corpus of the cache-conversion fuzz target, run with the target's own checks.
TEST(CacheConversionSeedCorpus, EverySeedHoldsTheFuzzTargetsChecks)
{
    const fs::path corpus = fs::path(ORVEL_SOURCE_ROOT) / "fuzz" / "corpus" / "cacheconversion";
    std::vector<fs::path> seeds;
    for (const fs::directory_entry& e : fs::directory_iterator(corpus))
        if (e.is_regular_file())
            seeds.push_back(e.path());
    // Directory order is unspecified; sorting makes the seeds run in the same order everywhere.
    std::sort(seeds.begin(), seeds.end());
    // Stops a nearly empty corpus from passing without having tested anything.
    ASSERT_GE(seeds.size(), 4u);
    int converted = 0;
    for (const fs::path& seed : seeds)
    {
        SCOPED_TRACE(seed.filename().string());
        std::ifstream in(seed, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The target's check returns a description of what failed, and an empty string when
        // everything held.
        EXPECT_EQ(cacheconversionfuzz::Check(bytes.data(), bytes.size()), "");
        ASSERT_GE(bytes.size(), 2u);
        // A seed starts with the description's length in two bytes, low byte first: 44 and 1 give
        // 44 + 256 = 300. The description then takes bytes 2 to 301 and the channel data starts at
        // byte 302.
        const size_t length = bytes[0] | bytes[1] << 8;
        const std::vector<char> data(bytes.begin() + 2 + (long)length, bytes.end());
        std::ostringstream out;
        std::string error;
        // Converts the seed again in memory, because the check above does not tell whether a seed
        // was converted or properly refused. The output goes to a string stream and no file is
        // touched.
        converted += fbx::ConvertChannelCache(std::string(bytes.begin() + 2, bytes.begin() + 2 + (long)length), "seed",
                                              [&data](const std::string&, std::vector<char>& b, std::string&) {
                                                  b = data;
                                                  return true;
                                              },
                                              24.0, 0, 1u << 20, out, error)
                         ? 1
                         : 0;
    }
    // A refused seed satisfies the checks too, so without this count a corpus of refusals alone
    // would pass and the writing of samples would go untested.
    EXPECT_GE(converted, 2) << "the corpus holds whole caches, not only damaged ones";
}
