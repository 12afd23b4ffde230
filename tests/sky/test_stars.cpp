// The star table: its text reader, its header writer, the bounds, and the fuzz target's seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "fuzz/starsfuzz.h"
#include "tests/base/filefaults.h"
#include "platform/base/runtimeerror.h"
#include "platform/sky/skykeyframer.h"
#include "platform/sky/stars.h"

using orvel::sky::Stars;
namespace fs = std::filesystem;

namespace
{
// Captures what std::cerr receives (warnings go there).
class CaptureWarnings
{
public:
    // The members are initialised in declaration order, so buffer must stay declared before
    // previous: its stream buffer has to exist when rdbuf installs it. That call returns the
    // buffer it replaces, which is kept for the destructor.
    CaptureWarnings() : previous(std::cerr.rdbuf(buffer.rdbuf())) {}
    // The body runs before the members are destroyed, so std::cerr is switched back while buffer
    // is still alive. Nested captures unwind correctly because scopes end in reverse order.
    ~CaptureWarnings() { std::cerr.rdbuf(previous); }
    std::string Text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* previous;
};

// Creates the shared folder but not the file, and does not clear what an earlier run left. Tests
// must therefore use distinct names, and those that need a clean start remove their own path
// first.
fs::path TempFile(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / "orvel_sky_tests";
    fs::create_directories(dir);
    return dir / name;
}

// Mixes spaces and tabs, a comment line, a trailing comment and a blank line. The limit cases
// below depend on the magnitudes -1.46, -0.74 and 0.03.
const char* kBright = "# Bright stars\n"
                      "6.752481 -16.716116 -1.46   # Sirius\n"
                      "6.399195\t-52.695661\t-0.74\n"
                      "\n"
                      "18.615649 38.783689 0.03\n";

class StarTable : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
};
} // namespace

TEST_F(StarTable, StartsEmptyInTheSkyKeyframer)
{
    orvel::sky::SkyKeyframer sky(nullptr, nullptr, 32, 32, 300.0f);
    EXPECT_EQ(sky.GetStars().GetCount(), 0u);
}

TEST_F(StarTable, ReadsStarsSkippingCommentsAndBlankLines)
{
    Stars stars;
    ASSERT_TRUE(stars.LoadFromString(kBright, 1e12f));
    ASSERT_EQ(stars.GetCount(), 3u);
    EXPECT_FLOAT_EQ(stars.GetStars()[0].rightAscensionHours, 6.752481f);
    EXPECT_FLOAT_EQ(stars.GetStars()[0].declinationDegrees, -16.716116f);
    EXPECT_FLOAT_EQ(stars.GetStars()[0].magnitude, -1.46f);
    EXPECT_FLOAT_EQ(stars.GetStars()[1].declinationDegrees, -52.695661f);
    EXPECT_FLOAT_EQ(stars.GetStars()[2].magnitude, 0.03f);
}

TEST_F(StarTable, TheLimitIsTheFaintestMagnitudeKept)
{
    // The limit is inclusive: 0.03 keeps the star of magnitude 0.03, while 0 drops it and leaves
    // two. A limit of -2 keeps none, yet the load still succeeds. NaN acts as no limit, as it
    // would in a test of magnitude > limit, which is false for NaN.
    const struct
    {
        float limit;
        size_t count;
    } cases[] = {{1e12f, 3}, {0.0f, 2}, {0.03f, 3}, {-1.0f, 1}, {-2.0f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 3}};
    for (const auto& c : cases)
    {
        Stars stars;
        EXPECT_TRUE(stars.LoadFromString(kBright, c.limit));
        EXPECT_EQ(stars.GetCount(), c.count) << "limit " << c.limit;
    }
}

// A text file in, a header out, and the header's rows hold the same floats bit for bit.
TEST_F(StarTable, TextRoundTripThroughFiles)
{
    const fs::path text = TempFile("stars_in.txt");
    const fs::path header = TempFile("stars_out.h");
    {
        // The inner scope closes the stream, so the text has reached the file before LoadAsText
        // opens it.
        std::ofstream out(text, std::ios::binary);
        out << kBright << "0.1 0.2 1e1\n23.5 89.999 7\n";
    }
    Stars stars;
    ASSERT_TRUE(stars.LoadAsText(text.string().c_str(), 1e12f));
    ASSERT_EQ(stars.GetCount(), 5u);
    ASSERT_TRUE(stars.SaveAsText(header.string().c_str()));
    // Binary mode prevents newline translation, so the comparison with ToHeaderText is byte for
    // byte.
    std::ifstream in(header, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, stars.ToHeaderText());
    EXPECT_NE(written.find("static const int starCount = 5;"), std::string::npos);
    std::vector<Stars::Star> rows;
    // Parsing the rows back shows that enough digits were written. A value such as 89.999 has no
    // exact float, so a shortened literal could come back as a neighbouring one.
    ASSERT_TRUE(starsfuzz::ParseHeaderRows(written, rows));
    EXPECT_TRUE(starsfuzz::SameTable(rows, stars.GetStars()));
    EXPECT_NE(written.find(", 10.0f},"), std::string::npos) << "whole numbers are float literals:\n" << written;
}

TEST_F(StarTable, AnEmptyTableWritesAValidHeader)
{
    Stars stars;
    const std::string h = stars.ToHeaderText();
    EXPECT_NE(h.find("starCount = 0;"), std::string::npos);
    // C++ has no zero-length arrays, so an empty table still writes one row of zeros, and
    // starCount = 0 tells the reader not to use it.
    EXPECT_NE(h.find("stars[1][3] = {{0.0f, 0.0f, 0.0f}};"), std::string::npos);
}

// Each malformed line fails the load with a warning naming its line, and the table stays as it was.
TEST_F(StarTable, AMalformedLineLeavesTheTableUnchanged)
{
    // Some of these would pass a plain strtod, which accepts nan, inf and hexadecimal, so the
    // reader must refuse them itself.
    const char* bad[] = {
        "1 2",            // too few numbers
        "1 2 3 4",        // too many
        "1 2 three",      // not a number
        "1 2 3x",         // trailing text
        "1,2,3",          // commas are not separators
        "25 0 1",         // right ascension beyond 24 h
        "-0.5 0 1",       // negative right ascension
        "1 91 1",         // declination beyond the pole
        "1 -90.5 1",      // below the south pole
        "1 0 31",         // magnitude out of range
        "1 nan 1",        // not finite
        "inf 0 1",        // not finite
        "1 0 1e39",       // overflows a float
        "0x10 0 1",       // hexadecimal is not read
    };
    for (const char* line : bad)
    {
        Stars stars;
        ASSERT_TRUE(stars.LoadFromString("1 2 3\n", 1e12f));
        const uint32_t revision = stars.GetRevision();
        CaptureWarnings capture;
        // The bad line comes third, after a good star and a comment. This checks that comments
        // count in line numbers, and that the star 4 5 6, read before the failure, does not reach
        // the table.
        EXPECT_FALSE(stars.LoadFromString(std::string("4 5 6\n# note\n") + line + "\n7 8 9\n", 1e12f, "bad.txt"))
            << line;
        EXPECT_NE(capture.Text().find("\"bad.txt\" line 3"), std::string::npos) << line << ": " << capture.Text();
        EXPECT_NE(capture.Text().find("warning B0001"), std::string::npos);
        ASSERT_EQ(stars.GetCount(), 1u) << line;
        EXPECT_EQ(stars.GetStars()[0].magnitude, 3.0f);
        // An unchanged revision means that anything watching it sees no new table after a failed
        // load.
        EXPECT_EQ(stars.GetRevision(), revision);
    }
}

TEST_F(StarTable, AcceptedForms)
{
    Stars stars;
    // Covers a leading plus, both cases of exponent, CRLF endings, numbers with no digit before or
    // after the point, a leading tab and a line of blanks. Here -2.25E+1 is -22.5, and a right
    // ascension of 24 is stored as 0, although 25 is refused.
    ASSERT_TRUE(stars.LoadFromString("+1.5e0 -2.25E+1 3e-1\r\n.5 -.5 1.\n\t24 0 1  # 24 h is 0 h\n   \n", 1e12f));
    ASSERT_EQ(stars.GetCount(), 3u);
    EXPECT_FLOAT_EQ(stars.GetStars()[0].rightAscensionHours, 1.5f);
    EXPECT_FLOAT_EQ(stars.GetStars()[0].declinationDegrees, -22.5f);
    EXPECT_FLOAT_EQ(stars.GetStars()[1].declinationDegrees, -0.5f);
    EXPECT_EQ(stars.GetStars()[2].rightAscensionHours, 0.0f);
}

TEST_F(StarTable, CountsAndLinesAreBounded)
{
    Stars stars;
    ASSERT_TRUE(stars.LoadFromString("1 2 3\n", 1e12f));
    {
        std::string many;
        many.reserve((Stars::kMaxStars + 1) * 6);
        // The loop uses <= to write one star more than the table may hold, so the failure is
        // reported at line kMaxStars + 1.
        for (size_t i = 0; i <= Stars::kMaxStars; ++i)
            many += "1 2 3\n";
        CaptureWarnings capture;
        EXPECT_FALSE(stars.LoadFromString(many, 1e12f, "many"));
        EXPECT_NE(capture.Text().find("line " + std::to_string(Stars::kMaxStars + 1)), std::string::npos);
        EXPECT_EQ(stars.GetCount(), 1u);
        // Faint stars that the limit leaves out do not count.
        EXPECT_TRUE(stars.LoadFromString(many + "1 2 -3\n", 0.0f, "many"));
        // With limit 0 every star of magnitude 3 is skipped, so the one counted here is the new
        // star of magnitude -3 and not the star loaded at the start.
        EXPECT_EQ(stars.GetCount(), 1u);
    }
    {
        CaptureWarnings capture;
        // The long line holds only spaces and would otherwise be skipped as blank, so the length
        // limit must apply whatever the line contains.
        EXPECT_FALSE(stars.LoadFromString("1 2 3\n" + std::string(Stars::kMaxLineLength + 1, ' ') + "\n", 1e12f));
        EXPECT_NE(capture.Text().find("line 2 is longer"), std::string::npos);
    }
}

TEST_F(StarTable, FilesThatCannotBeReadOrWrittenAreReported)
{
    Stars stars;
    ASSERT_TRUE(stars.LoadFromString("1 2 3\n", 1e12f));
    CaptureWarnings capture;
    EXPECT_FALSE(stars.LoadAsText(TempFile("no_such_stars.txt").string().c_str(), 1e12f));
    EXPECT_FALSE(stars.LoadAsText(nullptr, 1e12f));
    // The parent folders do not exist and saving must not succeed by creating them. One capture
    // spans all three calls, so the checks below look for both kinds of message in the same text.
    EXPECT_FALSE(stars.SaveAsText((TempFile("no_such_dir") / "x" / "stars.h").string().c_str()));
    EXPECT_EQ(stars.GetCount(), 1u);
    EXPECT_NE(capture.Text().find("cannot open"), std::string::npos);
    EXPECT_NE(capture.Text().find("cannot write"), std::string::npos);
}

// The header is written whole or not at all: a write cut half way or killed leaves the older header whole
// and nothing beside it.
TEST_F(StarTable, SavingIsWholeOrNothing)
{
    const fs::path folder = TempFile("whole_or_nothing");
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path header = folder / "stars.h";
    Stars few;
    ASSERT_TRUE(few.LoadFromString("1 2 3\n", 1e12f));
    ASSERT_TRUE(few.SaveAsText(header.string().c_str()));
    std::string many;
    // The remainders keep each value in range: at most 23 hours, 89 degrees and magnitude 6. Even
    // at 18 characters a row, 200 rows take 3600 bytes, well beyond the 1024 passed below.
    for (int i = 0; i < 200; ++i)
        many += std::to_string(i % 24) + " " + std::to_string(i % 90) + " " + std::to_string(i % 7) + "\n";
    Stars stars;
    ASSERT_TRUE(stars.LoadFromString(many, 1e12f));
    CaptureWarnings quiet;
    orvel::filefaults::ExpectWholeOrNothing(header, 1024, [&] { return stars.SaveAsText(header.string().c_str()); });
    // After the forced failures the file must hold the new table, so the last save has to have
    // gone through.
    EXPECT_EQ(orvel::filefaults::ReadFileBytes(header), stars.ToHeaderText());
    fs::remove_all(folder);
}

// A folder or a FIFO named like a star table is refused at once and the table is unchanged.
TEST_F(StarTable, AFolderOrAFifoIsRefusedWithoutBlocking)
{
    const fs::path folder = TempFile("hostile");
    fs::remove_all(folder);
    fs::create_directories(folder / "folder.txt");
    // Opening a FIFO for reading normally waits for a writer, so a loader that did not refuse it
    // would hang the test. mkfifo fails on an existing path, which is why the folder is removed
    // first.
    ASSERT_EQ(mkfifo((folder / "fifo.txt").c_str(), 0600), 0);
    Stars stars;
    ASSERT_TRUE(stars.LoadFromString("1 2 3\n", 1e12f));
    for (const char* name : {"folder.txt", "fifo.txt"})
    {
        CaptureWarnings capture;
        EXPECT_FALSE(stars.LoadAsText((folder / name).string().c_str(), 1e12f)) << name;
        EXPECT_FALSE(stars.SaveAsText((folder / name).string().c_str())) << name;
        EXPECT_NE(capture.Text().find("cannot open"), std::string::npos) << name;
        EXPECT_EQ(stars.GetCount(), 1u) << name;
    }
    // The refused saves must also leave both entries in place. Renaming a finished temporary file
    // over the FIFO would succeed and replace it with a regular file.
    EXPECT_TRUE(fs::is_fifo(folder / "fifo.txt"));
    EXPECT_TRUE(fs::is_directory(folder / "folder.txt"));
    fs::remove_all(folder);
}

// Every seed of the fuzz target holds its checks, and the seeds cover both outcomes.
TEST_F(StarTable, FuzzSeedsHoldTheTargetsChecks)
{
    const fs::path corpus = fs::path(ORVEL_SOURCE_ROOT) / "fuzz" / "corpus" / "stars";
    std::vector<fs::path> seeds;
    for (const fs::directory_entry& e : fs::directory_iterator(corpus))
        if (e.is_regular_file())
            seeds.push_back(e.path());
    // Directory iteration has no specified order; sorting makes failures appear in the same order
    // on every run.
    std::sort(seeds.begin(), seeds.end());
    ASSERT_GE(seeds.size(), 4u);
    int loaded = 0;
    CaptureWarnings capture;
    for (const fs::path& seed : seeds)
    {
        std::ifstream in(seed, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty string means that every check held; anything else is printed with the seed's
        // file name.
        EXPECT_EQ(starsfuzz::CheckStarsInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
            << seed.filename();
        Stars s;
        loaded += s.LoadFromString(bytes, 1e12f) ? 1 : 0;
    }
    EXPECT_GT(loaded, 0);
    // With the check above, this needs at least one seed that loads and one that is refused, so a
    // corpus of only good or only bad inputs fails.
    EXPECT_LT(loaded, int(seeds.size()));
}
