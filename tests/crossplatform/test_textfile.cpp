/*
 * Exercises a JSON text writer and reader, mostly by filling a TextFileOutput, passing its getText
 * to a TextFileInput and reading the values back by name. Other tests feed hand-written JSON to
 * the reader to pin down conversions, defaults and errors, or compare the written text byte for
 * byte. Elements form a tree: sub-elements and array entries are handed out as pointers that take
 * the same calls as the root. Some cases use very many names or very deep nesting, where lookup
 * cost and stack use start to matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "platform/crossplatform/textfile.h"

using namespace orvel::crossplatform;

namespace
{
// The vector calls are given these local structs, so they have to work with a caller's own type.
struct V2
{
    float x, y;
};
struct V4
{
    float x, y, z, w;
};

// Writes one entry of each kind for the two tests that follow. The order of the calls matters,
// because one of them compares the value names in write order.
std::string Written()
{
    TextFileOutput out;
    out.SetFloat("f", 0.1f);
    out.SetInt("i", -42);
    out.SetBool("yes", true);
    out.SetBool("no", false);
    out.SetVec2("v", V2{1.5f, -2.0f});
    out.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    out.SetFloat("inf", -std::numeric_limits<float>::infinity());
    out.SetDouble("d", 1.0 / 3.0);
    TextOutput* sub = out.CreateSubElement("sub");
    sub->SetFloat("inner", 7.0f);
    std::vector<TextOutput*> arr = out.CreateArray("list", 2);
    arr[0]->SetInt("id", 1);
    arr[1]->SetInt("id", 2);
    out.CreateArray("empty", 0);
    return out.getText();
}
} // namespace

// The defaults passed to the reads differ from the written values, so an entry that got lost
// cannot pass by returning its default.
TEST(TextFile, RoundTripKeepsTypesAndValues)
{
    TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(Written()));
    ASSERT_TRUE(in.Good());
    // The comparison is exact on purpose: the written digits must identify the same float again,
    // not just a close one.
    EXPECT_EQ(in.GetFloat("f", 0.0f), 0.1f);
    EXPECT_EQ(in.GetInt("i", 0), -42);
    EXPECT_TRUE(in.GetBool("yes", false));
    EXPECT_FALSE(in.GetBool("no", true));
    const V2 v = in.GetVec2("v", V2{0, 0});
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    EXPECT_TRUE(std::isnan(in.GetFloat("nan", 0.0f)));
    EXPECT_EQ(in.GetFloat("inf", 0.0f), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(in.GetDouble("d", 0.0), 1.0 / 3.0);
    ASSERT_NE(in.GetSubElement("sub"), nullptr);
    EXPECT_EQ(in.GetSubElement("sub")->GetFloat("inner", 0.0f), 7.0f);
    EXPECT_EQ(in.GetSubElement("missing"), nullptr);
    EXPECT_EQ(in.GetSubElement("f"), nullptr); // a value is not an element
    std::vector<TextInput*> list = in.GetArray("list");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->GetInt("id", 0), 2);
    EXPECT_TRUE(in.HasArray("empty"));
    EXPECT_TRUE(in.GetArray("empty").empty());
    EXPECT_FALSE(in.HasArray("missing"));
    EXPECT_FALSE(in.HasArray("v")); // a vector is a value, not an array of elements
}

TEST(TextFile, ValueNamesInWriteOrderWithoutElements)
{
    TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(Written()));
    std::vector<std::string> names;
    // GetValueName returns null past the last value, which ends the loop. The names "sub", "list"
    // and "empty" do not appear because they hold elements, while the vector "v" counts as a
    // value.
    for (int i = 0; const char* n = in.GetValueName(i); ++i)
        names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"f", "i", "yes", "no", "v", "nan", "inf", "d"}));
    EXPECT_EQ(in.GetValueName(-1), nullptr);

    // A name with a NUL inside cannot be asked for, so it is not offered either.
    TextFileInput odd;
    // The doubled backslash leaves the escape for the JSON parser, which decodes the name to a,
    // NUL, b. Seen as a C string that name would end after "a", so a lookup of "a" must not match
    // it, and "c" becomes value 0.
    ASSERT_TRUE(odd.LoadFromText("{\"a\\u0000b\": 1, \"c\": 2}"));
    EXPECT_STREQ(odd.GetValueName(0), "c");
    EXPECT_EQ(odd.GetValueName(1), nullptr);
    EXPECT_FALSE(odd.HasValue("a"));
}

// One JSON value and what each typed read must make of it. Where the value cannot be converted,
// the expected results are the defaults that the test passes: -99, -99 and false.
struct Conversion
{
    const char* json;
    float asFloat;
    int asInt;
    bool asBool;
};

class TextFileConversions : public ::testing::TestWithParam<Conversion>
{
};

TEST_P(TextFileConversions, TypedReadsConvert)
{
    const Conversion& c = GetParam();
    TextFileInput in;
    // The JSON snippet is pasted in unquoted as the value of "x", so a string case has to bring
    // its own quotes.
    ASSERT_TRUE(in.LoadFromText(std::string("{\"x\": ") + c.json + "}"));
    EXPECT_EQ(in.GetFloat("x", -99.0f), c.asFloat);
    EXPECT_EQ(in.GetInt("x", -99), c.asInt);
    EXPECT_EQ(in.GetBool("x", false), c.asBool);
}

// Reading a number as int cuts toward zero, so 2.75 gives 2 and -2.75 gives -2, and a number
// outside the int range is clamped to the nearest end, as 1e12 is to the int maximum. Any nonzero
// number reads as true. Strings, null, arrays and objects are not converted at all.
INSTANTIATE_TEST_SUITE_P(Cases, TextFileConversions,
                         ::testing::Values(Conversion{"true", 1.0f, 1, true}, Conversion{"false", 0.0f, 0, false},
                                           Conversion{"3", 3.0f, 3, true}, Conversion{"0", 0.0f, 0, false},
                                           Conversion{"2.75", 2.75f, 2, true}, Conversion{"-2.75", -2.75f, -2, true},
                                           Conversion{"1e12", 1e12f, std::numeric_limits<int>::max(), true},
                                           Conversion{"-1e12", -1e12f, std::numeric_limits<int>::min(), true},
                                           Conversion{"18446744073709551615", 1.8446744e19f,
                                                      std::numeric_limits<int>::max(), true},
                                           Conversion{"\"text\"", -99.0f, -99, false},
                                           Conversion{"null", -99.0f, -99, false},
                                           Conversion{"[1, 2]", -99.0f, -99, false},
                                           Conversion{"{}", -99.0f, -99, false}));

TEST(TextFile, MissingAndMistypedNamesGiveDefaults)
{
    TextFileInput in;
    ASSERT_TRUE(in.LoadFromText("{\"v\": [1, \"a\"], \"short\": [5], \"n\": 4}"));
    float v[2] = {8.0f, 9.0f};
    // The first entry is a number, but the second is a string, so nothing may be written: v[0]
    // must still be 8 and not 1.
    EXPECT_FALSE(in.GetFloats("v", v, 2)); // not all numbers: defaults stay
    EXPECT_EQ(v[0], 8.0f);
    // Only one number is available for two places, so v becomes {5, 9} and the call still reports
    // success.
    EXPECT_TRUE(in.GetFloats("short", v, 2)); // a shorter vector fills its own entries
    EXPECT_EQ(v[0], 5.0f);
    EXPECT_EQ(v[1], 9.0f);
    // A single number is not accepted as a vector of length one.
    EXPECT_FALSE(in.GetFloats("n", v, 2));
    const V4 q = in.GetVec4("missing", V4{0, 0, 0, 1});
    EXPECT_EQ(q.w, 1.0f);
    // A null name counts as a missing one, giving the default for a value and an empty list for an
    // array.
    EXPECT_EQ(in.GetInt(nullptr, 5), 5);
    EXPECT_EQ(in.GetArray(nullptr).size(), 0u);
}

TEST(TextFile, MalformedTextGivesAnErrorAndAnEmptyInput)
{
    // The cases cover empty and cut-off text, a missing value, text after the closing brace and
    // invalid UTF-8: in the last one, byte C3 needs a continuation byte and 28 is none. "[1, 2]"
    // and "42" are valid JSON, but they fail because the root has to be an object.
    const char* bad[] = {"", "{", "{\"a\": 1", "{\"a\": }", "[1, 2]", "42", "{\"a\": 1} trailing", "\xff\xfe",
                         "{\"a\": \"\xc3\x28\"}"};
    for (const char* text : bad)
    {
        SCOPED_TRACE(text);
        TextFileInput in;
        // A good load comes first, so that the checks below can tell a cleared input from one that
        // still holds the old value 5.
        ASSERT_TRUE(in.LoadFromText("{\"a\": 5}"));
        // A failed load also prints a warning to stderr; capturing it lets the test check the
        // message.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(in.LoadFromText(text));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("warning B0001: TextFileInput"), std::string::npos);
        EXPECT_FALSE(in.Good());
        EXPECT_FALSE(in.GetErrorText().empty());
        EXPECT_EQ(in.GetInt("a", -1), -1); // what was loaded before is gone, not half-kept
        EXPECT_EQ(in.GetValueName(0), nullptr);
    }
}

TEST(TextFile, DeepNestingDoesNotCrash)
{
    // None of the brackets is ever closed, so this must end in an ordinary parse error and not in
    // an exhausted stack.
    std::string deep(100000, '[');
    TextFileInput in;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(in.LoadFromText(deep));
    std::string objects;
    // Builds 20000 nested objects, each holding the next under "a", with the number 1 in the
    // innermost. This text is well formed and must load.
    for (int i = 0; i < 20000; ++i)
        objects += "{\"a\":";
    objects += "1";
    objects += std::string(20000, '}');
    EXPECT_TRUE(in.LoadFromText(objects));
    testing::internal::GetCapturedStderr();
    TextInput* e = &in;
    // The first 19999 steps lead to the innermost object. The last step asks for an "a" that holds
    // the number 1, which is no element, so the walk ends on null.
    for (int i = 0; i < 20000 && e; ++i)
        e = e->GetSubElement("a");
    EXPECT_EQ(e, nullptr); // the innermost "a" is a value
}

TEST(TextFile, RewritingANameReplacesItInPlace)
{
    TextFileOutput out;
    out.SetInt("a", 1);
    out.SetInt("b", 2);
    // The second write changes both the value and its type, yet "a" must keep its place ahead of
    // "b". A null at index 2 shows that no third entry was added.
    out.SetFloat("a", 3.5f);
    TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(out.getText()));
    EXPECT_STREQ(in.GetValueName(0), "a");
    EXPECT_EQ(in.GetFloat("a", 0.0f), 3.5f);
    EXPECT_EQ(in.GetValueName(2), nullptr);
}

TEST(TextFile, FilesSaveAndLoad)
{
    const std::string path = (std::filesystem::temp_directory_path() / "orvel_textfile_test.sq").string();
    {
        TextFileOutput out;
        out.SetInt("n", 12);
        ASSERT_TRUE(out.Save(path.c_str()));
    }
    TextFileInput in;
    ASSERT_TRUE(in.Load(path.c_str()));
    EXPECT_EQ(in.GetInt("n", 0), 12);

    // A failed save leaves the file that was there.
    TextFileOutput other;
    other.SetInt("n", 13);
    testing::internal::CaptureStderr();
    // The path continues below a regular file as if that were a folder, so the file cannot be
    // created. The empty path must fail as well.
    EXPECT_FALSE(other.Save((path + "/not/a/folder").c_str()));
    EXPECT_FALSE(other.Save(""));
    TextFileInput missing;
    EXPECT_FALSE(missing.Load((path + ".missing").c_str()));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(missing.Good());
    // The error text has to name the file that could not be loaded.
    EXPECT_NE(missing.GetErrorText().find(".missing"), std::string::npos);
    // Loading again proves that the file still holds 12 and that the 13 from the failed saves
    // never reached it.
    ASSERT_TRUE(in.Load(path.c_str()));
    EXPECT_EQ(in.GetInt("n", 0), 12);
    std::filesystem::remove(path);
}

namespace
{
// An element with `count` int values named "n0", "n1", ... holding their own number.
std::string ElementOfInts(int count)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += (i ? ", \"n" : "\"n") + std::to_string(i) + "\": " + std::to_string(i);
    return text + "}";
}
} // namespace

// Small elements are searched one by one and large ones through an index: both must find every
// name in any order and nothing else.
TEST(TextFile, NamedReadsFindEveryNameInSmallAndLargeElements)
{
    for (int count : {1, 8, 9, 64, 5000})
    {
        SCOPED_TRACE(count);
        TextFileInput in;
        ASSERT_TRUE(in.LoadFromText(ElementOfInts(count)));
        // Reading from the last name to the first keeps a search that expects names in file order
        // from passing by luck.
        for (int i = count - 1; i >= 0; --i)
            ASSERT_EQ(in.GetInt(("n" + std::to_string(i)).c_str(), -1), i);
        // These names come close to real ones without matching: one number past the end, the bare
        // prefix "n", "n0" with a trailing space, and the empty name.
        EXPECT_EQ(in.GetInt(("n" + std::to_string(count)).c_str(), -1), -1);
        EXPECT_FALSE(in.HasValue("n"));
        EXPECT_FALSE(in.HasValue("n0 "));
        EXPECT_FALSE(in.HasValue(""));
        EXPECT_STREQ(in.GetValueName(count - 1), ("n" + std::to_string(count - 1)).c_str());
        EXPECT_EQ(in.GetValueName(count), nullptr);
    }
}

TEST(TextFile, NamesMatchCaseSensitively)
{
    // With 0 extra names the element stays small, and with 20 it holds 23 entries, so the same
    // checks run on a small and on a larger element.
    for (int count : {0, 20})
    {
        std::string text = ElementOfInts(count);
        // Position 1 is just after the opening brace, so the three names go in front of the
        // generated ones.
        text.insert(1, "\"Time\": 1, \"time\": 2, \"TIME_x\": 3, ");
        // With no generated names the text now ends in ", }". Replacing the two characters that
        // start three from the end removes the comma and the space and keeps the brace.
        if (count == 0)
            text.replace(text.size() - 3, 2, ""); // no trailing comma before the brace
        SCOPED_TRACE(text.substr(0, 40));
        TextFileInput in;
        ASSERT_TRUE(in.LoadFromText(text));
        EXPECT_EQ(in.GetInt("Time", 0), 1);
        EXPECT_EQ(in.GetInt("time", 0), 2);
        // "TIME" differs from "Time" and "time" only in case and is a prefix of "TIME_x", and none
        // of the three may answer for it.
        EXPECT_EQ(in.GetInt("TIME", 0), 0);
        EXPECT_EQ(in.GetInt("TIME_x", 0), 3);
    }
}

// A name given twice in one element keeps its first position and takes the last value, in small
// and in indexed elements alike, also when the kind of value changes.
TEST(TextFile, RepeatedNameKeepsFirstPlaceAndLastValue)
{
    // The filler stands between the first and the repeated names, so with 30 of them the repeats
    // arrive when the element is already large.
    for (int extra : {0, 30})
    {
        SCOPED_TRACE(extra);
        std::string filler;
        for (int i = 0; i < extra; ++i)
            filler += ", \"f" + std::to_string(i) + "\": 0";
        TextFileInput in;
        ASSERT_TRUE(in.LoadFromText("{\"a\": 1, \"b\": {\"x\": 1}, \"c\": 3" + filler +
                                    ", \"a\": 4, \"b\": 5, \"c\": {\"y\": 6}, \"a\": 7}"));
        // "a" is given as 1, 4 and 7 and ends as 7. "b" turns from an element into the number 5,
        // and "c" from a number into an element, so each must be found only as its last kind.
        EXPECT_EQ(in.GetInt("a", 0), 7);
        EXPECT_EQ(in.GetInt("b", 0), 5);
        EXPECT_EQ(in.GetSubElement("b"), nullptr);
        ASSERT_NE(in.GetSubElement("c"), nullptr);
        EXPECT_EQ(in.GetSubElement("c")->GetInt("y", 0), 6);
        std::vector<std::string> names;
        for (int i = 0; const char* n = in.GetValueName(i); ++i)
            names.push_back(n);
        ASSERT_EQ(names.size(), size_t(2 + extra)); // "a", "b" and the filler; "c" is an element now
        EXPECT_EQ(names[0], "a");
        EXPECT_EQ(names[1], "b");
    }
}

TEST(TextFile, RewritingNamesOfALargeElementReplacesThemInPlace)
{
    TextFileOutput out;
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i)
        out.SetInt(("v" + std::to_string(i)).c_str(), i);
    // Counts down from 299 in steps of 3, so 299, 296 and so on down to 2 become floats with a
    // half added, while the other values stay ints.
    for (int i = kCount - 1; i >= 0; i -= 3)
        out.SetFloat(("v" + std::to_string(i)).c_str(), float(i) + 0.5f);
    out.CreateSubElement("v7")->SetInt("inner", 1); // a value replaced by an element
    out.CreateArray("v8", 1)[0]->SetInt("inner", 2);
    const std::string text = out.getText();
    // The quotes are part of the search text, so "v7" does not match "v70". If the first and last
    // find agree, the name stands in the file once.
    for (const char* once : {"\"v0\"", "\"v7\"", "\"v8\"", "\"v299\""})
        EXPECT_EQ(text.find(once), text.rfind(once)) << once << " is written more than once";
    TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(text));
    for (int i = 0; i < kCount; ++i)
    {
        if (i == 7 || i == 8)
            continue;
        const std::string name = "v" + std::to_string(i);
        // Repeats the rule of the rewriting loop: for 299 the remainder is 0 and 299.5 is
        // expected, for 298 it is 1 and the plain 298 is expected.
        const float expected = (kCount - 1 - i) % 3 == 0 ? float(i) + 0.5f : float(i);
        ASSERT_EQ(in.GetFloat(name.c_str(), -1.0f), expected) << name;
    }
    EXPECT_STREQ(in.GetValueName(0), "v0");
    // v0 to v6 fill the indices 0 to 6, so the next remaining value, v9, comes at 7. In all 298
    // values are left, which makes index 298 the first one past the end.
    EXPECT_STREQ(in.GetValueName(7), "v9"); // "v7" and "v8" are no longer values
    EXPECT_EQ(in.GetValueName(kCount - 2), nullptr);
    EXPECT_EQ(in.GetSubElement("v7")->GetInt("inner", 0), 1);
    EXPECT_EQ(in.GetArray("v8").at(0)->GetInt("inner", 0), 2);
}

// Elements handed out by the writer stay valid while many more are created.
TEST(TextFile, WrittenElementsStayValidWhileTheFileGrows)
{
    TextFileOutput out;
    TextOutput* first = out.CreateSubElement("first");
    std::vector<TextOutput*> items = out.CreateArray("items", 3);
    // Adds 2000 arrays of two elements each after the pointers were taken. If the writer moved its
    // elements as it grew, the two writes that follow would go through dangling pointers.
    for (int i = 0; i < 2000; ++i)
        out.CreateArray(("more" + std::to_string(i)).c_str(), 2);
    first->SetInt("late", 5);
    items[2]->SetInt("late", 6);
    TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(out.getText()));
    EXPECT_EQ(in.GetSubElement("first")->GetInt("late", 0), 5);
    EXPECT_EQ(in.GetArray("items").at(2)->GetInt("late", 0), 6);
    EXPECT_EQ(in.GetArray("more1999").size(), 2u);
}

TEST(TextFile, DeepWrittenNestingPrintsAndReadsBack)
{
    constexpr int kDepth = 100000;
    TextFileOutput out;
    TextOutput* e = &out;
    // Even steps go down through a one-entry array and odd steps through a sub-element, so
    // printing and parsing both have to handle the two kinds mixed at full depth.
    for (int i = 0; i < kDepth; ++i)
        e = i % 2 ? e->CreateSubElement("a") : e->CreateArray("a", 1)[0];
    e->SetInt("bottom", 42);
    const std::string text = out.getText();
    // The limit is 100 million bytes. Two spaces for each level without a cap would grow with the
    // square of the depth and reach billions of bytes.
    EXPECT_LT(text.size(), size_t(kDepth) * 1000); // linear: indentation stops growing at some depth
    TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(text));
    TextInput* r = &in;
    // Follows the same even and odd pattern as the writing loop. An empty array gives null instead
    // of being indexed, so a lost level ends the walk and fails the check below.
    for (int i = 0; i < kDepth && r; ++i)
        r = i % 2 ? r->GetSubElement("a") : (r->GetArray("a").empty() ? nullptr : r->GetArray("a")[0]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetInt("bottom", 0), 42);
}

// Every double reads back exactly, and each is spelled as a JSON float (a decimal point or an
// exponent), so it stays a float in the file.
TEST(TextFile, DoublesReadBackExactlyAndStayFloats)
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -2.5,
                                  double(0.1f),
                                  1.0 / 3.0,
                                  1e-5,
                                  1e-4,
                                  123456789012345.0,
                                  1e15,
                                  1e16,
                                  1.5e300,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  double(std::numeric_limits<float>::max()),
                                  double(std::numeric_limits<float>::denorm_min())};
    // The fixed start value makes every run test the same numbers. It must not be zero, because
    // the xorshift steps below would then yield nothing but zero.
    uint64_t bits = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 2000; ++i)
    {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double d;
        // Using the random bits directly as a double spreads the values over the whole exponent
        // range, with both signs, which random decimal numbers would hardly do.
        std::memcpy(&d, &bits, sizeof d);
        // Infinities and NaN are left out because JSON has no number for them.
        if (std::isfinite(d))
            values.push_back(d);
    }
    TextFileOutput out;
    for (size_t i = 0; i < values.size(); ++i)
        out.SetDouble(("d" + std::to_string(i)).c_str(), values[i]);
    const std::string text = out.getText();
    TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(text));
    for (size_t i = 0; i < values.size(); ++i)
    {
        const double back = in.GetDouble(("d" + std::to_string(i)).c_str(), 7.0);
        // Comparing bytes tells -0.0 from 0.0, which an ordinary == would treat as equal.
        ASSERT_EQ(std::memcmp(&back, &values[i], sizeof back), 0) << values[i];
    }
    // No number in the file is spelled as an integer.
    size_t at = 0;
    // The names consist of "d" and digits, so a colon with a space occurs only between a name and
    // its number. The number runs up to the next comma or, for the last entry, the line break: the
    // first line yields "0.0".
    while ((at = text.find(": ", at)) != std::string::npos)
    {
        at += 2;
        const std::string number = text.substr(at, text.find_first_of(",\n", at) - at);
        ASSERT_NE(number.find_first_of(".e"), std::string::npos) << number;
    }
}

TEST(TextFile, NumbersAreSpelledPlainly)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // The pairs mark where the spelling changes: 1e-4 is written out while 1e-5 takes an exponent,
    // and 1e14 is written out while 1e20 is not. A widened 0.1f prints the digits of the double it
    // became, not "0.1".
    const Case cases[] = {{1.0, "1.0"},         {-0.0, "-0.0"},     {0.25, "0.25"},         {1e-4, "0.0001"},
                          {1e-5, "1e-05"},      {1e20, "1e+20"},    {-1.5e300, "-1.5e+300"}, {12345.5, "12345.5"},
                          {1e14, "100000000000000.0"}, {double(0.1f), "0.10000000149011612"}};
    for (const Case& c : cases)
    {
        TextFileOutput out;
        out.SetDouble("x", c.value);
        EXPECT_EQ(out.getText(), std::string("{\n  \"x\": ") + c.text + "\n}\n");
    }
}

// The layout users diff: two spaces per level, one entry a line, empty containers on one line.
TEST(TextFile, TextIsIndentedOneEntryALine)
{
    TextFileOutput out;
    out.SetInt("i", 3);
    out.SetBool("b", false);
    // The infinity is there for its spelling: it appears as the string "Infinity", since JSON has
    // no such number.
    const float v[2] = {1.0f, std::numeric_limits<float>::infinity()};
    out.SetFloats("v", v, 2);
    out.CreateSubElement("sub")->SetFloat("f", 0.5f);
    out.CreateSubElement("none");
    std::vector<TextOutput*> arr = out.CreateArray("list", 2);
    // Only the second entry is filled, so the untouched first one must still appear, as {}.
    arr[1]->SetInt("id", -1);
    out.CreateArray("empty", 0);
    // With a count of 0 the vector prints as [], just like the empty array above it.
    out.SetFloats("nothing", v, 0);
    EXPECT_EQ(out.getText(), "{\n"
                             "  \"i\": 3,\n"
                             "  \"b\": false,\n"
                             "  \"v\": [\n"
                             "    1.0,\n"
                             "    \"Infinity\"\n"
                             "  ],\n"
                             "  \"sub\": {\n"
                             "    \"f\": 0.5\n"
                             "  },\n"
                             "  \"none\": {},\n"
                             "  \"list\": [\n"
                             "    {},\n"
                             "    {\n"
                             "      \"id\": -1\n"
                             "    }\n"
                             "  ],\n"
                             "  \"empty\": [],\n"
                             "  \"nothing\": []\n"
                             "}\n");
    EXPECT_EQ(TextFileOutput().getText(), "{}\n");
}

TEST(TextFile, NamesThatNeedEscapingReadBack)
{
    // Covers a quote, a backslash, control characters with and without a short escape, a two-byte
    // UTF-8 character and a slash, which JSON allows unescaped.
    const std::string names[] = {"quote\"d", "back\\slash", "tab\there", "line\nbreak", "\x01", "caf\xc3\xa9", "/"};
    TextFileOutput out;
    for (size_t i = 0; i < std::size(names); ++i)
        out.SetInt(names[i].c_str(), int(i) + 1);
    out.SetInt("bad\xff", 9); // not UTF-8: written with a replacement character
    TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(out.getText()));
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(in.GetInt(names[i].c_str(), 0), int(i) + 1) << names[i];
    // The bytes EF BF BD are the UTF-8 form of the replacement character U+FFFD, which took the
    // place of the lone FF. The entry is therefore found under the changed name.
    EXPECT_EQ(in.GetInt("bad\xef\xbf\xbd", 0), 9);
}
