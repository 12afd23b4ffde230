// The exact texts of warnings, notices, assertions and the errno check.
#include "platform/base/runtimeerror.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

namespace
{
// Captures std::cout and std::cerr for the lifetime of the object.
class CapturedStreams
{
public:
    // Each rdbuf call installs the new buffer and returns the old one for the destructor. Members
    // are initialised in the order of their declaration, so out and err must stay declared before
    // oldOut and oldErr: their buffers are already in use here.
    CapturedStreams() : oldOut(std::cout.rdbuf(out.rdbuf())), oldErr(std::cerr.rdbuf(err.rdbuf())) {}
    ~CapturedStreams()
    {
        // The old buffers go back before the members are destroyed; otherwise the global streams
        // would keep pointing at dead buffers.
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
    }
    std::string Out() const { return out.str(); }
    std::string Err() const { return err.str(); }

private:
    std::ostringstream out, err;
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};

// The messages name the file through the same macro, so the expected texts are built from it.
const char* const kThisFile = __FILE__;

class OutputTest : public ::testing::Test
{
protected:
    // The switch is global to the process. TearDown turns it on again whatever it was before, so a
    // test here cannot rely on a setting made earlier.
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
    void TearDown() override { orvel::base::EnableDebugBreaks(true); }
};
} // namespace

TEST_F(OutputTest, WarningHasPathLineAndCode)
{
    CapturedStreams capture;
    // The macro must stay on the very next line, because the message reports the line where it is
    // expanded. A line put between the two makes the expected text wrong; the same holds for the
    // other tests that compute a line this way.
    int line = __LINE__ + 1;
    ORVEL_WARN("Texture " << 3 << " missing");
    EXPECT_EQ(capture.Err(), std::string(kThisFile) + "(" + std::to_string(line) + "): warning B0001: Texture 3 missing\n");
    EXPECT_EQ(capture.Out(), "");
}

TEST_F(OutputTest, SourcePathIsRelativeToTheTree)
{
    // The build maps the source root away, so messages name files as they sit in the repository.
    EXPECT_EQ(std::string(kThisFile), "tests/base/test_output.cpp");
}

TEST_F(OutputTest, InfoGoesToStandardOutput)
{
    CapturedStreams capture;
    int line = __LINE__ + 1;
    ORVEL_INFO("ready");
    EXPECT_EQ(capture.Out(), std::string(kThisFile) + "(" + std::to_string(line) + "): info: ready\n");
    EXPECT_EQ(capture.Err(), "");
}

TEST_F(OutputTest, AssertionPrintsExpressionOnlyWhenFalse)
{
    CapturedStreams capture;
    int* pointer = nullptr;
    ORVEL_ASSERT(pointer == nullptr);
    EXPECT_EQ(capture.Err(), "");
    // The expression is printed as it is spelt in the source, so adding spaces around the operator
    // below would change the message and fail the test.
    int line = __LINE__ + 1;
    ORVEL_ASSERT(pointer!=nullptr);
    EXPECT_EQ(capture.Err(), std::string(kThisFile) + "(" + std::to_string(line) +
                                 "): warning B0001: ORVEL_ASSERT failed on: pointer!=nullptr\n");
}

TEST_F(OutputTest, AssertionWithGivenText)
{
    CapturedStreams capture;
    // The given text takes the place of the expression: 1 + 1 == 3 only decides that the assertion
    // fails and is not printed.
    int line = __LINE__ + 1;
    ORVEL_ASSERT_TEXT(1 + 1 == 3, "K1&&K2");
    EXPECT_EQ(capture.Err(),
              std::string(kThisFile) + "(" + std::to_string(line) + "): warning B0001: ORVEL_ASSERT failed on: K1&&K2\n");
}

TEST_F(OutputTest, ErrnoCheckReportsAndClears)
{
    CapturedStreams capture;
    // Cleared first, since an earlier library call may have left a value behind.
    errno = 0;
    EXPECT_FALSE(ORVEL_ERRNO_CHECK());
    EXPECT_EQ(capture.Err(), "");

    // The check returns true when it found an error and sets errno back to 0, so one error is not
    // reported again by the next check.
    errno = ENOENT;
    int line = __LINE__ + 1;
    EXPECT_TRUE(ORVEL_ERRNO_CHECK());
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(capture.Err(), std::string(kThisFile) + "(" + std::to_string(line) + "): warning B0001: WARNING: errno==" +
                                 std::to_string(ENOENT) + ": " + std::strerror(ENOENT) + "\n");
}

TEST_F(OutputTest, WarnOnceBreakStillWarnsEveryTime)
{
    CapturedStreams capture;
    for (int i = 0; i < 3; i++)
        ORVEL_WARN_ONCE_BREAK("Null Platform structured buffer pointer.");
    std::string err = capture.Err();
    size_t count = 0;
    // The search resumes one character after each match, so every warning counts once and three
    // rounds must give 3.
    for (size_t p = err.find("Null Platform"); p != std::string::npos; p = err.find("Null Platform", p + 1))
        count++;
    EXPECT_EQ(count, 3u);
}

TEST(DebugBreak, SwitchAndDebuggerTest)
{
    orvel::base::EnableDebugBreaks(false);
    EXPECT_FALSE(orvel::base::DebugBreaksEnabled());
    orvel::base::EnableDebugBreaks(true);
    EXPECT_TRUE(orvel::base::DebugBreaksEnabled());
    // Tests do not run under a debugger; breaking is then a no-op even with breaks enabled.
    if (!orvel::base::IsDebuggerPresent())
    {
        orvel::base::BreakIfDebugging();
        // Getting here is the check: a breakpoint trap with no debugger attached would normally
        // have ended the process.
        SUCCEED();
    }
}
