#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "platform/crossplatform/textfile.h"

using namespace orvel::crossplatform;

namespace
{
struct V2
{
    float x, y;
};
struct V4
{
    float x, y, z, w;
};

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

TEST(TextFile, RoundTripKeepsTypesAndValues)
{
    TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(Written()));
    ASSERT_TRUE(in.Good());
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
    for (int i = 0; const char* n = in.GetValueName(i); ++i)
        names.push_back(n);
    EXPECT_EQ(names, (std::vector<std::string>{"f", "i", "yes", "no", "v", "nan", "inf", "d"}));
    EXPECT_EQ(in.GetValueName(-1), nullptr);

    // A name with a NUL inside cannot be asked for, so it is not offered either.
    TextFileInput odd;
    ASSERT_TRUE(odd.LoadFromText("{\"a\\u0000b\": 1, \"c\": 2}"));
    EXPECT_STREQ(odd.GetValueName(0), "c");
    EXPECT_EQ(odd.GetValueName(1), nullptr);
    EXPECT_FALSE(odd.HasValue("a"));
}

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
    ASSERT_TRUE(in.LoadFromText(std::string("{\"x\": ") + c.json + "}"));
    EXPECT_EQ(in.GetFloat("x", -99.0f), c.asFloat);
    EXPECT_EQ(in.GetInt("x", -99), c.asInt);
    EXPECT_EQ(in.GetBool("x", false), c.asBool);
}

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
    EXPECT_FALSE(in.GetFloats("v", v, 2)); // not all numbers: defaults stay
    EXPECT_EQ(v[0], 8.0f);
    EXPECT_TRUE(in.GetFloats("short", v, 2)); // a shorter vector fills its own entries
    EXPECT_EQ(v[0], 5.0f);
    EXPECT_EQ(v[1], 9.0f);
    EXPECT_FALSE(in.GetFloats("n", v, 2));
    const V4 q = in.GetVec4("missing", V4{0, 0, 0, 1});
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(in.GetInt(nullptr, 5), 5);
    EXPECT_EQ(in.GetArray(nullptr).size(), 0u);
}

TEST(TextFile, MalformedTextGivesAnErrorAndAnEmptyInput)
{
    const char* bad[] = {"", "{", "{\"a\": 1", "{\"a\": }", "[1, 2]", "42", "{\"a\": 1} trailing", "\xff\xfe",
                         "{\"a\": \"\xc3\x28\"}"};
    for (const char* text : bad)
    {
        SCOPED_TRACE(text);
        TextFileInput in;
        ASSERT_TRUE(in.LoadFromText("{\"a\": 5}"));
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
    std::string deep(100000, '[');
    TextFileInput in;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(in.LoadFromText(deep));
    std::string objects;
    for (int i = 0; i < 20000; ++i)
        objects += "{\"a\":";
    objects += "1";
    objects += std::string(20000, '}');
    EXPECT_TRUE(in.LoadFromText(objects));
    testing::internal::GetCapturedStderr();
    TextInput* e = &in;
    for (int i = 0; i < 20000 && e; ++i)
        e = e->GetSubElement("a");
    EXPECT_EQ(e, nullptr); // the innermost "a" is a value
}

TEST(TextFile, RewritingANameReplacesItInPlace)
{
    TextFileOutput out;
    out.SetInt("a", 1);
    out.SetInt("b", 2);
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
    EXPECT_FALSE(other.Save((path + "/not/a/folder").c_str()));
    EXPECT_FALSE(other.Save(""));
    TextFileInput missing;
    EXPECT_FALSE(missing.Load((path + ".missing").c_str()));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(missing.Good());
    EXPECT_NE(missing.GetErrorText().find(".missing"), std::string::npos);
    ASSERT_TRUE(in.Load(path.c_str()));
    EXPECT_EQ(in.GetInt("n", 0), 12);
    std::filesystem::remove(path);
}
