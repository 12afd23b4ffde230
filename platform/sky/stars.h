#pragma once
// The star table of the sky: right ascension, declination and visual magnitude of each star, read from a
// text file and written as a C++ header. The sky keyframer holds one (it starts empty and is not part of
// a sequence); the sky renderer draws it.
//
// Text form (LoadAsText): one star per line, three numbers separated by blanks or tabs:
//     right ascension in hours (0 to 24), declination in degrees (-90 to 90), visual magnitude (-30 to 30)
// "#" starts a comment that runs to the end of the line; empty and comment-only lines are skipped.
// Numbers are read in the C locale ("6.75", "-1.46e0"). A line that is not of this form (too few or too
// many numbers, text that is not a number, a value outside its range or not finite), a line longer than
// kMaxLineLength, more than kMaxStars stars or a file larger than kMaxFileBytes makes the load fail with
// a warning that names the file and the line; a failed load leaves the table as it was.
//
// Header form (SaveAsText): a C++ header with the count and one initialiser row per star, each value
// written with the fewest digits that read back to the same float.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::sky
{
class Stars
{
public:
    struct Star
    {
        float rightAscensionHours = 0.0f;
        float declinationDegrees = 0.0f;
        float magnitude = 0.0f;
    };

    static constexpr size_t kMaxStars = 250000;
    static constexpr size_t kMaxLineLength = 4096;
    static constexpr size_t kMaxFileBytes = size_t(64) << 20;

    // Reads the text file `filename` (UTF-8). `limit` is the faintest magnitude kept: stars whose magnitude
    // is above it are left out (1e12, or a limit that is not a number, keeps every star). True when the
    // file was read; false, with a warning, when it could not be opened or is malformed.
    bool LoadAsText(const char* filename, float limit);
    // The same from text in memory; `sourceName` names it in warnings.
    bool LoadFromString(const std::string& text, float limit, const char* sourceName = "stars");
    // Writes the table as a C++ header; false, with a warning, when the file cannot be written.
    bool SaveAsText(const char* filename) const;
    // The header text SaveAsText writes.
    std::string ToHeaderText() const;

    void Clear();
    size_t GetCount() const { return stars.size(); }
    const std::vector<Star>& GetStars() const { return stars; }
    // Changes with every successful load and every Clear, so that a renderer knows when to upload again.
    uint32_t GetRevision() const { return revision; }

private:
    std::vector<Star> stars;
    uint32_t revision = 0;
};
} // namespace orvel::sky
