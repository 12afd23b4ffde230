/*
 * Tests the binary streams, in memory and on disk, by writing one small record and reading it back
 * whole, cut short and after seeks. WriteRecord and ReadRecord must keep the same order of fields,
 * since nothing in the data says where a field begins. A failed read leaves its target as it was
 * and the stream not good; on the memory stream a valid seek makes it good again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sky/binarystream.h"

using namespace orvel::sky;

namespace
{
// A small record: a tag, a size patched after the body, an int, a float and a double.
void WriteRecord(Output& out)
{
    out.WriteValue(uint32_t(0xA1B2C3D4u));
    const int64_t p = out.GetWritePosition();
    // Holds the place of the size, which is known only once the body is written.
    out.WriteValue(int32_t(0));
    out.WriteValue(int32_t(-7));
    out.WriteValue(2.5f);
    out.WriteValue(-1.25);
    const int64_t e = out.GetWritePosition();
    // An ASSERT in a helper returns from the helper alone, so the calling test would carry on; its
    // own checks have to catch a damaged record.
    ASSERT_TRUE(out.SeekWrite(p));
    // Measured from the size field itself: 24 - 4 = 20, which leaves out the tag but counts the
    // field's own four bytes.
    out.WriteValue(int32_t(e - p));
    // Without this return to the end, the next write would land on the body just after the size
    // field.
    ASSERT_TRUE(out.SeekWrite(e));
}

struct Record
{
    uint32_t tag = 0;
    int32_t size = 0, i = 0;
    float f = 0;
    double d = 0;
};

bool ReadRecord(Input& in, Record& r)
{
    // The && stops at the first field that fails, so later fields keep their values. The order
    // must match WriteRecord.
    return in.ReadValue(r.tag) && in.ReadValue(r.size) && in.ReadValue(r.i) && in.ReadValue(r.f) && in.ReadValue(r.d);
}

std::string TempPath(const char* name)
{
    // Returns a string by value, so a caller that needs the pointer for longer than one expression
    // has to keep the string.
    return (std::filesystem::temp_directory_path() / (std::string("orvel_sky_") + name)).string();
}
} // namespace

TEST(ChunkStream, WritesLittleEndianAndPatchesSizes)
{
    ChunkInputOutput chunk;
    WriteRecord(chunk);
    // Tag, size, int and float take 4 bytes each and the double 8, with no padding: 24.
    ASSERT_EQ(chunk.GetSize(), 24u);
    const unsigned char* b = chunk.GetData();
    EXPECT_EQ(b[0], 0xD4);
    EXPECT_EQ(b[3], 0xA1);
    EXPECT_EQ(b[4], 20); // from the size field to the end
    EXPECT_TRUE(chunk.good());

    Record r;
    ASSERT_TRUE(chunk.SeekRead(0));
    ASSERT_TRUE(ReadRecord(chunk, r));
    EXPECT_EQ(r.tag, 0xA1B2C3D4u);
    EXPECT_EQ(r.size, 20);
    EXPECT_EQ(r.i, -7);
    EXPECT_EQ(r.f, 2.5f);
    EXPECT_EQ(r.d, -1.25);
    EXPECT_EQ(chunk.GetReadPosition(), 24);
}

TEST(ChunkStream, ReadAndWritePositionsAreSeparate)
{
    ChunkInputOutput chunk;
    chunk.WriteValue(int32_t(1));
    int32_t v = 0;
    ASSERT_TRUE(chunk.ReadValue(v));
    EXPECT_EQ(v, 1);
    chunk.WriteValue(int32_t(2));
    // Both writes went to the end although a read came between them, and the read position stayed
    // at 4, ready for the second value.
    EXPECT_EQ(chunk.GetWritePosition(), 8);
    EXPECT_EQ(chunk.GetReadPosition(), 4);
    ASSERT_TRUE(chunk.ReadValue(v));
    EXPECT_EQ(v, 2);
}

// Cutting the record at every byte: the read fails cleanly, the stream is not good, and the value
// that could not be read whole keeps what it held.
TEST(ChunkStream, TruncationAtEveryByteFailsCleanly)
{
    ChunkInputOutput full;
    WriteRecord(full);
    for (size_t cut = 0; cut < full.GetSize(); ++cut)
    {
        SCOPED_TRACE(cut);
        ChunkInputOutput chunk;
        ASSERT_TRUE(chunk.SetData(full.GetData(), cut));
        Record r;
        // A marker that is neither the default nor the written -1.25. The double comes last, so
        // each cut leaves it incomplete and the marker must survive.
        r.d = 99.0;
        EXPECT_FALSE(ReadRecord(chunk, r));
        EXPECT_FALSE(chunk.good());
        EXPECT_EQ(r.d, 99.0);
        EXPECT_LE(chunk.GetReadPosition(), int64_t(cut));
        // Seeking back into the data makes it usable again.
        EXPECT_TRUE(chunk.SeekRead(0));
        EXPECT_TRUE(chunk.good());
    }
}

TEST(ChunkStream, SeeksOutsideTheDataFail)
{
    ChunkInputOutput chunk;
    chunk.WriteValue(int32_t(5));
    // With four bytes of data the valid positions are 0 to 4. A seek beyond them fails and also
    // marks the stream as not good.
    EXPECT_FALSE(chunk.SeekRead(5));
    EXPECT_FALSE(chunk.good());
    EXPECT_TRUE(chunk.SeekRead(4)); // the end itself is a position
    EXPECT_TRUE(chunk.good());
    EXPECT_FALSE(chunk.SeekRead(-1));
    EXPECT_FALSE(chunk.SeekWrite(9));
    EXPECT_FALSE(chunk.good());
    EXPECT_TRUE(chunk.SeekWrite(0));
    EXPECT_TRUE(chunk.SeekRead(0));
    EXPECT_TRUE(chunk.good());
    // The refused seek to 9 has not stretched the data.
    EXPECT_EQ(chunk.GetSize(), 4u);
}

TEST(ChunkStream, GrowsPastItsFirstBlock)
{
    ChunkInputOutput chunk;
    for (int i = 0; i < 10000; ++i)
        chunk.WriteValue(int32_t(i));
    ASSERT_EQ(chunk.GetSize(), 40000u);
    // The last of the 10000 values starts at byte 4 x 9999 = 39996, far from the start, so it
    // shows that earlier growth kept the positions right.
    chunk.SeekRead(4 * 9999);
    int32_t v = 0;
    ASSERT_TRUE(chunk.ReadValue(v));
    EXPECT_EQ(v, 9999);
}

TEST(FileStream, RoundTripAndTruncation)
{
    const std::string path = TempPath("stream.bin");
    {
        FileOutput out(path.c_str());
        ASSERT_TRUE(out.good());
        WriteRecord(out);
        EXPECT_TRUE(out.good());
        // Closing reports whether it succeeded, and it comes before the file is opened for reading
        // below.
        EXPECT_TRUE(out.Close());
    }
    {
        FileInput in(path.c_str());
        ASSERT_TRUE(in.good());
        EXPECT_EQ(in.GetSize(), 24);
        Record r;
        ASSERT_TRUE(ReadRecord(in, r));
        EXPECT_EQ(r.size, 20);
        EXPECT_EQ(r.f, 2.5f);
        EXPECT_EQ(r.d, -1.25);
        // The record ends exactly at the end of the file, so even one more byte must fail and
        // leave the 7 in place.
        uint8_t extra = 7;
        EXPECT_FALSE(in.ReadValue(extra));
        EXPECT_EQ(extra, 7);
        EXPECT_FALSE(in.good());
    }
    // Every shorter file fails on the value that crosses its end.
    std::vector<unsigned char> bytes(24);
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_EQ(std::fread(bytes.data(), 1, 24, f), 24u);
        std::fclose(f);
    }
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        // Opening with "wb" empties the file first, so it holds exactly the first cut bytes.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, cut, f);
        std::fclose(f);
        FileInput in(path.c_str());
        // A short file, even an empty one, opens as good; only the read that crosses its end
        // fails.
        ASSERT_TRUE(in.good());
        Record r;
        r.d = 99.0;
        EXPECT_FALSE(ReadRecord(in, r));
        EXPECT_FALSE(in.good());
        EXPECT_EQ(r.d, 99.0);
    }
    std::filesystem::remove(path);
}

TEST(FileStream, MissingFileIsNotGood)
{
    // The temporary string lives until the end of this statement, long enough for the constructor
    // to use the pointer.
    FileInput in(TempPath("does_not_exist.bin").c_str());
    EXPECT_FALSE(in.good());
    // Without an open file the position is -1, which cannot be mistaken for the start of a file.
    EXPECT_EQ(in.GetReadPosition(), -1);
    int32_t v = 3;
    EXPECT_FALSE(in.ReadValue(v));
    EXPECT_EQ(v, 3);

    // The folder is missing, so the file cannot be created, and a write must then return false.
    FileOutput out("/nonexistent-folder/x.seq");
    EXPECT_FALSE(out.good());
    EXPECT_EQ(out.GetWritePosition(), -1);
    EXPECT_FALSE(out.WriteValue(int32_t(1)));
}
