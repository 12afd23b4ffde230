// The two warnings of the precipitation renderer that print once in a whole run. The flags are the
// process's, so each check runs in a process of its own (a death test that exits with 0 when the warning
// was printed exactly once over two frames, and prints what it saw otherwise).
#include "rainfixture.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::RainFixture;
using orvel::test::RainTechniques;

namespace
{
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Two frames of the fixture with these arguments; exits 0 when `warning` was printed once and nothing was
// drawn.
[[noreturn]] void TwoFramesWarnOnce(const std::vector<orvel::test::TechniqueDesc>& techniques, RainMethod method,
                                    bool writeAlpha, const std::string& warning)
{
    RainFixture f(techniques);
    f.rain.SetIntensity(1.0f);
    std::ostringstream captured;
    std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
    f.Frame(1.0f, method, nullptr, writeAlpha);
    f.Frame(1.1f, method, nullptr, writeAlpha);
    std::cerr.rdbuf(previous);
    const std::string text = captured.str();
    const bool once = Count(text, "): warning B0001: " + warning + "\n") == 1 &&
                      Count(text, "clouds/weather/baseprecipitationrenderer.cpp(") == 1;
    const bool drawn = f.platform.Log().Count("Platform::Draw") != 0;
    if (!once || drawn)
    {
        std::cerr << "printed:\n" << text << "drawn: " << drawn << "\n";
        std::exit(1);
    }
    std::exit(0);
}

TEST(PrecipitationWarnings, MissingTechniqueWarnsOncePerRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TwoFramesWarnOnce(RainTechniques(), RAIN_METHOD_NONE, false, "Rain technique not found"),
                testing::ExitedWithCode(0), "");
    EXPECT_EXIT(TwoFramesWarnOnce(RainTechniques(), RainMethod(4), true, "Rain technique not found"),
                testing::ExitedWithCode(0), "");
}

TEST(PrecipitationWarnings, MissingGroupWarnsOncePerRun)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(TwoFramesWarnOnce(RainTechniques({"dont_write_alpha"}), RAIN_METHOD_CUBEMAP, true, "Unknown Group 1"),
                testing::ExitedWithCode(0), "");
    EXPECT_EXIT(TwoFramesWarnOnce(RainTechniques({"write_alpha"}), RAIN_METHOD_CUBEMAP, false, "Unknown Group 0"),
                testing::ExitedWithCode(0), "");
}
} // namespace
