#pragma once
// The checks that the star-table fuzz target runs on every input, shared with the test that runs its
// seed corpus in the normal build. CheckStarsInput returns an empty string when every check held and
// otherwise says which one failed.
//
// A load either fails and leaves the table exactly as it was, or succeeds with every star in range and
// no more than the bound; what was loaded writes a header whose rows read back to the same floats.
#include "platform/sky/stars.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace starsfuzz
{
// The rows of a header SaveAsText wrote: "{ra, dec, mag}," with each value a float literal ending in "f".
inline bool ParseHeaderRows(const std::string& header, std::vector<orvel::sky::Stars::Star>& out)
{
    out.clear();
    if (header.find("static const int starCount = 0;\n") != std::string::npos)
        return header.find("stars[1][3] = {{0.0f, 0.0f, 0.0f}};\n") != std::string::npos;
    size_t pos = header.find("] = {\n");
    if (pos == std::string::npos)
        return false;
    pos += 6;
    while (pos < header.size() && header.compare(pos, 3, "};\n") != 0)
    {
        if (header.compare(pos, 5, "    {") != 0)
            return false;
        pos += 5;
        float v[3];
        for (int i = 0; i < 3; ++i)
        {
            const auto [end, ec] = std::from_chars(header.data() + pos, header.data() + header.size(), v[i]);
            if (ec != std::errc() || *end != 'f')
                return false;
            pos = size_t(end - header.data()) + 1;
            if (i < 2)
            {
                if (header.compare(pos, 2, ", ") != 0)
                    return false;
                pos += 2;
            }
        }
        if (header.compare(pos, 3, "},\n") != 0)
            return false;
        pos += 3;
        out.push_back({v[0], v[1], v[2]});
    }
    return pos < header.size();
}

inline bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

inline bool SameTable(const std::vector<orvel::sky::Stars::Star>& a, const std::vector<orvel::sky::Stars::Star>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!SameBits(a[i].rightAscensionHours, b[i].rightAscensionHours) ||
            !SameBits(a[i].declinationDegrees, b[i].declinationDegrees) || !SameBits(a[i].magnitude, b[i].magnitude))
            return false;
    return true;
}

inline std::string CheckStarsInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    orvel::sky::Stars stars;
    // A table in place before the load, so that a failed load that touched it shows.
    stars.LoadFromString("1 2 3\n4.5 -60 1.25\n", 1e12f, "baseline");
    const std::vector<orvel::sky::Stars::Star> before = stars.GetStars();
    const uint32_t revision = stars.GetRevision();
    // The magnitude limit comes from the input too, so that the filter is explored.
    const float limit = size > 0 ? float(int(data[0]) - 100) / 10.0f : 1e12f;
    if (!stars.LoadFromString(text, limit, "fuzz"))
    {
        if (!SameTable(stars.GetStars(), before) || stars.GetRevision() != revision)
            return "a failed load changed the table";
        return "";
    }
    if (stars.GetRevision() == revision)
        return "a load did not change the revision";
    if (stars.GetCount() > orvel::sky::Stars::kMaxStars)
        return "more stars than the bound";
    for (const orvel::sky::Stars::Star& s : stars.GetStars())
    {
        if (!(s.rightAscensionHours >= 0.0f && s.rightAscensionHours < 24.0f))
            return "right ascension out of range";
        if (!(s.declinationDegrees >= -90.0f && s.declinationDegrees <= 90.0f))
            return "declination out of range";
        if (!(s.magnitude >= -30.0f && s.magnitude <= 30.0f) || s.magnitude > limit)
            return "magnitude out of range or above the limit";
    }
    std::vector<orvel::sky::Stars::Star> again;
    if (!ParseHeaderRows(stars.ToHeaderText(), again))
        return "the header does not parse";
    if (!SameTable(again, stars.GetStars()))
        return "the header does not hold the same floats";
    return "";
}
} // namespace starsfuzz
