// The reader of FBX node records: the binary (both header widths, plain and deflated arrays) and ASCII forms of
// one file read as the same tree; damaged files and files beyond the reader's bounds refused with a reason;
// and the seed corpus of its fuzz target run with the target's checks.
#include <gtest/gtest.h>

#include "applications/aerochron/fbx/fbxrecords.h"
#include "binaryfbx.h"
#include "fuzz/fbxrecordsfuzz.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace orvel::fbx;
using namespace orvel::test::binaryfbx;
namespace fs = std::filesystem;

namespace
{
// The path is anchored at the source root given by the build, so the tests find the seeds from any
// working directory.
const fs::path kCorpus = fs::path(ORVEL_SOURCE_ROOT) / "fuzz" / "corpus" / "fbxrecords";

std::vector<uint8_t> ReadFile(const fs::path& p)
{
    // Binary mode matters: a text stream on Windows would translate line ends and may stop at the
    // 0x1a byte that the binary magic contains. A file that cannot be opened gives an empty vector
    // rather than an error.
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads with the default options and without collecting warnings; tests that need either call
// ReadFbxRecords directly.
bool Read(const std::vector<uint8_t>& bytes, std::vector<Record>& top, std::string& error)
{
    return ReadFbxRecords(bytes.data(), bytes.size(), top, error);
}

// Compares two trees; object names compare without their class (the forms write them differently).
void ExpectSameTree(const std::vector<Record>& a, const std::vector<Record>& b, const std::string& path)
{
    // The size checks must be ASSERTs because the loops index b by positions taken from a. An
    // ASSERT returns from this call only, so after a mismatch in one subtree the calling level
    // still goes on with the next sibling.
    ASSERT_EQ(a.size(), b.size()) << path;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const std::string here = path + "/" + a[i].name;
        ASSERT_EQ(a[i].name, b[i].name) << here;
        ASSERT_EQ(a[i].values.size(), b[i].values.size()) << here;
        for (size_t v = 0; v < a[i].values.size(); ++v)
        {
            const RecordValue& x = a[i].values[v];
            const RecordValue& y = b[i].values[v];
            // One side having the type is enough to choose the branch. Otherwise both values are
            // compared as doubles, so an integer written in ASCII matches a binary floating-point
            // value of the same size; a difference between those two types is not reported.
            if (x.type == RecordValue::Type::String || y.type == RecordValue::Type::String)
                EXPECT_EQ(ObjectName(x.text), ObjectName(y.text)) << here << " value " << v;
            else if (x.type == RecordValue::Type::Array || y.type == RecordValue::Type::Array)
                EXPECT_EQ(x.array, y.array) << here << " value " << v;
            else
                EXPECT_DOUBLE_EQ(x.AsDouble(), y.AsDouble()) << here << " value " << v;
        }
        // The path grows by one name at each level, so a failure deep in the tree says which
        // record differs.
        ExpectSameTree(a[i].children, b[i].children, here);
    }
}

// Binary records of version 7400 (32-bit header fields), built by hand.
struct BinaryWriter
{
    std::vector<uint8_t> bytes;

    BinaryWriter()
    {
        const char magic[] = "Kaydara FBX Binary  \0\x1a";
        // The literal has 22 characters, and its terminating zero is the 23rd byte of the magic.
        // With the 4 version bytes after it, the first record starts at offset 27.
        bytes.assign(magic, magic + 23);
        Put32(7400);
    }
    // Writes the low byte first, as the format needs on any host: 7400 (0x1CE8) becomes E8 1C 00
    // 00.
    void Put32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    // A record with one value (already encoded, type byte first) and no children; returns its start.
    size_t Record(const std::string& name, const std::vector<uint8_t>& value)
    {
        // The header is 13 bytes: end offset, value count and value byte length of 4 bytes each,
        // then one byte for the name length. The end offset counts from the start of the file, not
        // of the record. "Vertices" (8 bytes) at offset 27 with a 17-byte value ends at 27 + 13 +
        // 8 + 17 = 65. Names must stay below 256 bytes to fit their length byte.
        const size_t start = bytes.size();
        Put32((uint32_t)(start + 13 + name.size() + value.size()));
        Put32(value.empty() ? 0 : 1);
        Put32((uint32_t)value.size());
        bytes.push_back((uint8_t)name.size());
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.insert(bytes.end(), value.begin(), value.end());
        return start;
    }
    // An all-zero header of 13 bytes closes the list of top-level records, so it is written after
    // the last one.
    void End() { bytes.insert(bytes.end(), 13, 0); }

    // An int32 array value: element count, encoding, byte length, then the bytes.
    static std::vector<uint8_t> IntArray(uint32_t count, uint32_t encoding, const std::vector<uint8_t>& data)
    {
        // The count and encoding are written as given and not checked against the data, which lets
        // a test build an array that contradicts itself. One plain element gives 1 + 12 + 4 = 17
        // bytes.
        std::vector<uint8_t> v{'i'};
        for (uint32_t x : {count, encoding, (uint32_t)data.size()})
            for (int i = 0; i < 4; ++i)
                v.push_back((uint8_t)(x >> (8 * i)));
        v.insert(v.end(), data.begin(), data.end());
        return v;
    }
};
} // namespace

TEST(FbxRecords, BinaryAndAsciiFormsReadAsOneTree)
{
    std::vector<Record> ascii, binary, wide;
    std::string error;
    ASSERT_TRUE(Read(ReadFile(kCorpus / "ascii.fbx"), ascii, error)) << error;
    ASSERT_TRUE(Read(ReadFile(kCorpus / "binary7400.fbx"), binary, error)) << error;
    ASSERT_TRUE(Read(ReadFile(kCorpus / "binary7500.fbx"), wide, error)) << error;
    // Stops here on a wrong count, since the third record is indexed below.
    ASSERT_EQ(ascii.size(), 4u);
    EXPECT_EQ(ascii[2].name, "Objects");
    ExpectSameTree(ascii, binary, "");
    // Comparing neighbours is enough: ASCII against narrow binary, then narrow against wide
    // binary, ties all three forms together.
    ExpectSameTree(binary, wide, "");
    // A deflated array inflates to its numbers; an ASCII array folds into its record.
    const Record* geometry = nullptr;
    // The pointer refers into the tree held by binary, so that tree must not change while geometry
    // is in use.
    for (const Record& r : binary[2].children)
        if (r.name == "Geometry")
            geometry = &r;
    ASSERT_NE(geometry, nullptr);
    // FBX marks the last corner of a polygon by storing the bitwise complement of its index, so -2
    // stands for vertex 1 and the list is the single quad 2, 3, 0, 1. The reader hands the numbers
    // over undecoded.
    EXPECT_EQ(geometry->Child("PolygonVertexIndex")->Numbers(), (std::vector<double>{2, 3, 0, -2}));
    EXPECT_EQ(ObjectName(binary[2].children[0].values[1].text), "quad");
}

// Values that are no numbers (bare words, and the "1.#QNAN" of some writers) are read as words; a comma that
// ends a line continues the values on the next; an empty array folds into an empty array value.
TEST(FbxRecords, AsciiValuesOfEveryKind)
{
    const std::string text = "; FBX 7.4.0 project file\nObjects:  {\n\tModel: 7, \"Model::m\", \"Null\" {\n"
                             "\t\tShading: T\n\t\tValues: 1,-2.5e+3,\n\t\t\t-1.#QNAN, \"text\"\n"
                             "\t\tEmpty: *0 {\n\t\t}\n\t}\n}\n";
    std::vector<Record> top;
    std::string error;
    ASSERT_TRUE(ReadFbxRecords(text.data(), text.size(), top, error)) << error;
    ASSERT_EQ(top.size(), 1u);
    const Record& model = top[0].children.at(0);
    EXPECT_EQ(model.values.at(0).integer, 7);
    EXPECT_EQ(model.Child("Shading")->values.at(0).text, "T");
    const Record* values = model.Child("Values");
    ASSERT_EQ(values->values.size(), 4u);
    EXPECT_EQ(values->values[0].type, RecordValue::Type::Integer);
    EXPECT_DOUBLE_EQ(values->values[1].number, -2500.0);
    EXPECT_EQ(values->values[2].type, RecordValue::Type::String);
    EXPECT_EQ(values->values[2].text, "-1.#QNAN");
    EXPECT_EQ(values->values[3].text, "text");
    // Numbers() passes over the values that are words: of the four values here only the two
    // numeric ones come back.
    EXPECT_EQ(values->Numbers(), (std::vector<double>{1, -2500}));
    ASSERT_EQ(model.Child("Empty")->values.size(), 1u);
    EXPECT_EQ(model.Child("Empty")->values[0].type, RecordValue::Type::Array);
    EXPECT_TRUE(model.Child("Empty")->values[0].array.empty());
}

TEST(FbxRecords, DamagedFilesAndFilesBeyondTheBoundsAreRefused)
{
    const std::vector<uint8_t> good = ReadFile(kCorpus / "binary7400.fbx");
    // The file is read twice into two temporaries; both live until the string has copied the
    // bytes, so the pointer stays valid for the copy.
    const std::string ascii(reinterpret_cast<const char*>(ReadFile(kCorpus / "ascii.fbx").data()),
                            ReadFile(kCorpus / "ascii.fbx").size());
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };

    // The braces balance: one from the outer record and kMaxDepth + 2 from the loop are closed by
    // kMaxDepth + 3. Depth is thus the only thing wrong with this text.
    std::string nested = "FBXHeaderExtension: {\n";
    for (int i = 0; i < RecordLimits::kMaxDepth + 2; ++i)
        nested += "A: {\n";
    nested += std::string((size_t)RecordLimits::kMaxDepth + 3, '}');

    BinaryWriter outside;
    const size_t at = outside.Record("Vertices", BinaryWriter::IntArray(1, 0, {1, 0, 0, 0}));
    outside.End();
    // Changes the low byte of the end offset. It goes from 65 to 165 without a carry, while the
    // file is only 65 + 13 = 78 bytes long.
    outside.bytes[at] += 100; // its end lies past the file

    // A record whose end lies inside its own header, with a value byte count as large as the file allows.
    BinaryWriter inside;
    const size_t record = inside.Record("Vertices", BinaryWriter::IntArray(1, 0, {1, 0, 0, 0}));
    inside.End();
    // The record starts at 27 and its header runs to 40, so an end of 32 falls within the header.
    // One byte is enough, as the upper bytes of the offset are zero already.
    inside.bytes[record] = (uint8_t)(record + 5);
    // Bytes 8 to 11 of the header hold the value byte length, which becomes 0xffffffff. Arithmetic
    // on it in 32 bits would wrap around.
    for (size_t i = 8; i < 12; ++i)
        inside.bytes[record + i] = 0xff;

    // A small deflated array that claims more elements than the memory budget of its file allows: refused
    // before anything of that size is made.
    BinaryWriter huge;
    // The claim is about 4.3 billion elements of 4 bytes, roughly 16 GiB, backed by a single
    // deflated byte.
    huge.Record("Vertices", BinaryWriter::IntArray(0xffffffffu, 1, Deflate({0})));
    huge.End();

    // Each case starts from a valid file or a small built one and breaks one thing, and its text
    // names the case in a failure message. The cut at 33 bytes leaves 6 of the 13 header bytes of
    // the first record.
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"binary cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"binary cut in a record header", std::vector<uint8_t>(good.begin(), good.begin() + 33)},
        {"ASCII without its last closing braces", text(ascii.substr(0, ascii.rfind('}')))},
        {"ASCII with a string that does not end", text("FBXHeaderExtension: {\n\tA: \"open\n")},
        {"ASCII with a closing brace too many", text(ascii + "}\n")},
        {"ASCII nested deeper than the bound", text(nested)},
        {"a record ending past the file", outside.bytes},
        {"a record ending inside its own header", inside.bytes},
        {"an array beyond the memory budget", huge.bytes},
        {"no FBX file at all", text("solid cube\nfacet normal 0 0 1\n")},
    };
    for (const auto& c : cases)
    {
        // The output starts with a record in it, so the check below proves that a refused read
        // empties the caller's vector instead of leaving old contents there.
        std::vector<Record> top{Record{"left over", {}, {}}};
        std::string error;
        EXPECT_FALSE(Read(c.bytes, top, error)) << c.what;
        EXPECT_TRUE(top.empty()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Every value type of the binary form, in both header widths, with arrays plain and deflated.
TEST(FbxRecords, EveryBinaryValueTypeIsRead)
{
    // These fractions are exact in binary, so widening them from float to double loses nothing and
    // the results can be compared for equality.
    const std::vector<float> floats{1.5f, -2.25f};
    const std::vector<double> doubles{3.125, -1e300};
    const std::vector<int64_t> longs{-5, int64_t(1) << 40};
    const std::vector<int32_t> ints{7, -8, 9};
    // The 2 is there to show that a bool element reads as 1 for any non-zero byte, not as the byte
    // itself.
    const std::vector<uint8_t> bools{1, 0, 2};
    // The 255 shows that these bytes are read as unsigned; a signed reading would give -1.
    const std::vector<uint8_t> chars{0, 65, 255};
    for (bool deflate : {false, true})
        for (uint32_t version : {7400u, 7500u})
        {
            SCOPED_TRACE(std::to_string(version) + (deflate ? " deflated" : " plain"));
            // Strings with a zero byte inside are built with an explicit length, since
            // construction from a bare literal would stop at the zero.
            const std::vector<Tree> top{
                {"Scalars",
                 {Scalar('Y', (int16_t)-300), Scalar('C', (uint8_t)'T'), Scalar('I', (int32_t)-70000),
                  Scalar('F', 0.75f), Scalar('D', -2.5e-8), Scalar('L', (int64_t)-(int64_t(1) << 50)),
                  Text('S', std::string("Model::a\0\1b", 11)), Text('R', std::string("\0\xff", 2))},
                 {}},
                {"Arrays",
                 {},
                 {{"f", {Array('f', floats, deflate)}, {}},
                  {"d", {Array('d', doubles, deflate)}, {}},
                  {"l", {Array('l', longs, deflate)}, {}},
                  {"i", {Array('i', ints, deflate)}, {}},
                  {"b", {Array('b', bools, deflate)}, {}},
                  {"c", {Array('c', chars, deflate)}, {}}}},
            };
            std::vector<Record> read;
            std::string error;
            std::vector<std::string> warnings;
            ASSERT_TRUE(ReadFbxRecords(File(top, version).data(), File(top, version).size(), read, error, {},
                                       &warnings))
                << error;
            EXPECT_TRUE(warnings.empty());
            ASSERT_EQ(read.size(), 2u);
            const std::vector<RecordValue>& v = read[0].values;
            ASSERT_EQ(v.size(), 8u);
            // The second value was written as the letter 'T' (84), and it reads as 1: a single
            // bool is also reduced to 0 or 1.
            const int64_t integers[] = {-300, 1, -70000};
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(v[(size_t)i].type, RecordValue::Type::Integer);
                EXPECT_EQ(v[(size_t)i].integer, integers[i]);
            }
            EXPECT_EQ(v[3].number, 0.75);
            EXPECT_EQ(v[4].number, -2.5e-8);
            EXPECT_EQ(v[5].integer, -(int64_t(1) << 50));
            EXPECT_EQ(v[6].text, std::string("Model::a\0\1b", 11));
            EXPECT_EQ(v[7].text, std::string("\0\xff", 2));
            const Record& arrays = read[1];
            EXPECT_EQ(arrays.Child("f")->Numbers(), (std::vector<double>{1.5, -2.25}));
            EXPECT_EQ(arrays.Child("d")->Numbers(), doubles);
            EXPECT_EQ(arrays.Child("l")->Numbers(), (std::vector<double>{-5, 1099511627776.0}));
            EXPECT_EQ(arrays.Child("i")->Numbers(), (std::vector<double>{7, -8, 9}));
            EXPECT_EQ(arrays.Child("b")->Numbers(), (std::vector<double>{1, 0, 1}));
            EXPECT_EQ(arrays.Child("c")->Numbers(), (std::vector<double>{0, 65, 255}));

            // A read that keeps only some arrays counts the others.
            RecordReadOptions some;
            // Arrays are chosen by the name of the record that holds them, here the record "i" and
            // not the type code.
            some.keepArraysOf = {"i"};
            ASSERT_TRUE(ReadFbxRecords(File(top, version).data(), File(top, version).size(), read, error, some));
            // The second read refilled the same vector, so the records are looked up again; the
            // references v and arrays taken above must not be used after it.
            EXPECT_EQ(read[1].Child("i")->Numbers().size(), 3u);
            EXPECT_TRUE(read[1].Child("c")->values.at(0).array.empty());
            EXPECT_EQ(read[1].Child("c")->values.at(0).skippedElements, 3u);
        }
}

// A record whose own values cannot be read is left out with what it holds and named in a warning (by its path
// and its object); the records around it are read.
TEST(FbxRecords, RecordsWithUnreadableValuesAreLeftOutWithAWarning)
{
    std::vector<uint8_t> shortInflate = Array('i', std::vector<int32_t>{1, 2, 3}, true);
    // Byte 0 of an array value is its type, bytes 1 to 4 the count, 5 to 8 the encoding and 9 to
    // 12 the byte length. This raises the low byte of the count from 3 to 4.
    shortInflate[1] = 4; // one element more than the deflated bytes hold
    std::vector<uint8_t> plainLength = Array('i', std::vector<int32_t>{1}, false);
    // Now two elements, 8 bytes, are claimed while the length field still says 4.
    plainLength[1] = 2;
    std::vector<uint8_t> encoding = Array('d', std::vector<double>{1.0}, false);
    encoding[5] = 7;
    const struct
    {
        const char* what;
        std::vector<uint8_t> value;
        // A part of the expected warning, searched for as a substring so that the path and object
        // around it can be checked separately.
        const char* reason;
    } cases[] = {
        {"a type the format does not have", {'Z', 1, 2, 3, 4}, "a value has an unknown type"},
        {"a deflated array short of its count", shortInflate, "does not inflate"},
        {"a plain array whose length is not its count", plainLength, "does not match its element count"},
        {"an array of an unknown encoding", encoding, "unknown encoding"},
        {"a string longer than its record", {'S', 200, 0, 0, 0, 'a'}, "breaks off"},
        {"values that do not fill their length", {'I', 1, 0, 0, 0, 0, 0}, "do not fill their length"},
    };
    for (const auto& c : cases)
        for (uint32_t version : {7400u, 7500u})
        {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(version));
            // The bad value is placed twice. In Vertices it costs only that child, and its parent
            // Geometry stays; among the values of Pose itself it costs Pose together with its
            // child Matrix. Edges, Model and Connections follow the bad records to show that
            // reading resumes at the right offset.
            const std::vector<Tree> top{{"Objects",
                                         {},
                                         {{"Geometry",
                                           {Scalar('L', (int64_t)3), Text('S', std::string("g\0\1Geometry", 10)),
                                            Text('S', "Mesh")},
                                           {{"Vertices", {c.value}, {}}, {"Edges", {Array('i', std::vector<int32_t>{0, 1}, false)}, {}}}},
                                          {"Pose", {Scalar('L', (int64_t)4), c.value}, {{"Matrix", {}, {}}}},
                                          {"Model", {Scalar('L', (int64_t)5)}, {}}}},
                                        {"Connections", {}, {}}};
            const std::vector<uint8_t> bytes = File(top, version);
            std::vector<Record> read;
            std::string error;
            std::vector<std::string> warnings;
            // Unreadable values do not fail the read: it returns true and reports them through the
            // warnings alone.
            ASSERT_TRUE(ReadFbxRecords(bytes.data(), bytes.size(), read, error, {}, &warnings)) << error;
            ASSERT_EQ(read.size(), 2u);
            const Record& objects = read[0];
            ASSERT_EQ(objects.children.size(), 2u);
            EXPECT_EQ(objects.children[0].name, "Geometry");
            EXPECT_EQ(objects.children[0].Child("Vertices"), nullptr);
            EXPECT_NE(objects.children[0].Child("Edges"), nullptr);
            EXPECT_EQ(objects.children[1].name, "Model");
            // One warning for each record left out, in file order; Matrix gets none of its own, as
            // it goes with Pose.
            ASSERT_EQ(warnings.size(), 2u);
            EXPECT_NE(warnings[0].find("Objects/Geometry/Vertices (of Geometry \"g\")"), std::string::npos)
                << warnings[0];
            EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
            // The bad value stands where Pose would have its name, so the warning can give only
            // the kind of object, unlike the quoted "g" above.
            EXPECT_NE(warnings[1].find("Objects/Pose (of Pose)"), std::string::npos) << warnings[1];
        }
}

TEST(FbxRecordsSeedCorpus, EverySeedHoldsTheFuzzTargetsChecks)
{
    std::vector<fs::path> seeds;
    for (const fs::directory_entry& e : fs::directory_iterator(kCorpus))
        if (e.is_regular_file())
            seeds.push_back(e.path());
    // Directory iteration has no specified order; sorting makes the runs and their failure output
    // repeatable.
    std::sort(seeds.begin(), seeds.end());
    // Without a lower bound an empty directory would pass, because the loop would check nothing.
    ASSERT_GE(seeds.size(), 5u);
    int accepted = 0;
    for (const fs::path& seed : seeds)
    {
        SCOPED_TRACE(seed.filename().string());
        const std::vector<uint8_t> bytes = ReadFile(seed);
        EXPECT_EQ(fbxrecordsfuzz::Check(bytes.data(), bytes.size()), "");
        std::vector<Record> top;
        std::string error;
        // A refused seed is no failure here, since damaged files belong in the corpus; only the
        // number of accepted ones is checked at the end.
        accepted += Read(bytes, top, error) ? 1 : 0;
    }
    EXPECT_GE(accepted, 3) << "the corpus holds valid files, not only damaged ones";
}
