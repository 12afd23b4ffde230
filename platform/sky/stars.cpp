/*
 * Parses a text star table and writes the table back out as C++ source. Loading from disk only
 * fetches the bytes; the in-memory parser does the rest, building a separate list that replaces
 * the table after the last line has passed. The table and its revision therefore change together
 * or not at all. Saving formats the complete header in memory before the file is touched, and
 * failures are reported by a warning and a false return.
 */
#include "platform/sky/stars.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <sstream>
#include <system_error>

#include "platform/base/atomicfile.h"
#include "platform/base/fileloader.h"
#include "platform/base/runtimeerror.h"

namespace orvel::sky
{
namespace
{
bool IsBlank(char c)
{
    // The carriage return counts as a blank, so lines ending in CRLF parse like plain ones. The
    // newline is left out because the line loop has already cut the text there.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Reads one number starting at `p` (no blanks before it); advances `p` past it.
bool ReadNumber(const char*& p, const char* end, float& out)
{
    // Works on a copy, so a refused number leaves `p` and `out` untouched.
    const char* start = p;
    if (start < end && *start == '+')
        ++start; // from_chars takes no plus sign
    float v = 0.0f;
    const auto [next, ec] = std::from_chars(start, end, v);
    if (ec != std::errc() || next == start)
        return false;
    // `end` is where the caller found a "#" or the line's end, so "1.5#note" is accepted.
    if (next < end && !IsBlank(*next))
        return false; // "1.5x" or "1.5,"
    out = v;
    p = next;
    return true;
}

// A value written so that it reads back to the same float, and is a valid C++ float literal.
std::string FloatLiteral(float v)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), v);
    std::string s(buffer, ec == std::errc() ? end : buffer);
    // A whole value such as 6 comes out as "6", and "6f" is no valid C++ literal, so it becomes
    // "6.0f".
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    else if (s.find('.') == std::string::npos)
    {
        // "1e+20": insert ".0" before the exponent.
        const size_t e = s.find_first_of("eE");
        s.insert(e, ".0");
    }
    return s + "f";
}
} // namespace

bool Stars::LoadAsText(const char* filename, float limit)
{
    if (!filename || !*filename)
    {
        ORVEL_WARN("Stars::LoadAsText: no file name; the star table is unchanged.");
        return false;
    }
    // A folder, a FIFO or a device is refused without blocking; the size is bounded before reading.
    std::string text;
    std::string why;
    if (!orvel::base::FileLoader::GetFileLoader()->LoadText(filename, text, kMaxFileBytes, &why))
    {
        ORVEL_WARN("Stars::LoadAsText: cannot open \"" << filename << "\" (" << why << "); the star table is unchanged.");
        // The failure has been reported here, so no error code is left behind for a later errno
        // check to find.
        errno = 0;
        return false;
    }
    return LoadFromString(text, limit, filename);
}

bool Stars::LoadFromString(const std::string& text, float limit, const char* sourceName)
{
    const char* name = sourceName ? sourceName : "stars";
    // Repeats the size limit because callers may pass text that never went through the file
    // loader.
    if (text.size() > kMaxFileBytes)
    {
        ORVEL_WARN("Stars::LoadAsText: \"" << name << "\" is larger than " << kMaxFileBytes
                                           << " bytes; the star table is unchanged.");
        return false;
    }
    std::vector<Star> loaded;
    const char* p = text.data();
    const char* const end = p + text.size();
    size_t lineNumber = 0;
    try
    {
        while (p < end)
        {
            ++lineNumber;
            const char* lineEnd = p;
            while (lineEnd < end && *lineEnd != '\n')
                ++lineEnd;
            const char* next = lineEnd < end ? lineEnd + 1 : lineEnd;
            if (size_t(lineEnd - p) > kMaxLineLength)
            {
                ORVEL_WARN("Stars::LoadAsText: \"" << name << "\" line " << lineNumber << " is longer than "
                                                   << kMaxLineLength << " characters; the star table is unchanged.");
                return false;
            }
            const char* comment = p;
            while (comment < lineEnd && *comment != '#')
                ++comment;
            float values[3] = {0.0f, 0.0f, 0.0f};
            int count = 0;
            bool bad = false;
            const char* q = p;
            while (q < comment)
            {
                while (q < comment && IsBlank(*q))
                    ++q;
                if (q == comment)
                    break;
                float v = 0.0f;
                // The count is tested first so that a fourth number is refused before it could be
                // stored past the end of `values`: "1 2 3 4" turns bad at the 4.
                if (count == 3 || !ReadNumber(q, comment, v))
                {
                    bad = true;
                    break;
                }
                values[count++] = v;
            }
            // No numbers at all means an empty or comment-only line, which passes; one or two are
            // an incomplete star.
            if (!bad && count != 0 && count != 3)
                bad = true;
            if (!bad && count == 3)
            {
                const float ra = values[0], dec = values[1], mag = values[2];
                // from_chars also reads "nan", which compares false against each bound, so the
                // range tests alone would let it through.
                bad = !std::isfinite(ra) || !std::isfinite(dec) || !std::isfinite(mag) || ra < 0.0f || ra > 24.0f ||
                      dec < -90.0f || dec > 90.0f || mag < -30.0f || mag > 30.0f;
                // The negated test keeps the star when `limit` is NaN. With a limit of 6,
                // magnitude 6 is kept and 6.1 is dropped, though a dropped line must still pass
                // the checks above.
                if (!bad && !(mag > limit))
                {
                    if (loaded.size() >= kMaxStars)
                    {
                        ORVEL_WARN("Stars::LoadAsText: \"" << name << "\" line " << lineNumber << ": more than "
                                                           << kMaxStars << " stars; the star table is unchanged.");
                        return false;
                    }
                    // 24 h and 0 h are the same direction, so stored values stay below 24.
                    loaded.push_back(Star{ra >= 24.0f ? 0.0f : ra, dec, mag});
                }
            }
            if (bad)
            {
                ORVEL_WARN("Stars::LoadAsText: \""
                           << name << "\" line " << lineNumber
                           << ": expected right ascension (hours, 0 to 24), declination (degrees, -90 to 90) and "
                              "visual magnitude (-30 to 30); the star table is unchanged.");
                return false;
            }
            p = next;
        }
    }
    catch (const std::bad_alloc&)
    {
        ORVEL_WARN("Stars::LoadAsText: out of memory reading \"" << name << "\"; the star table is unchanged.");
        return false;
    }
    // Nothing can fail from here on. The old stars are freed with `loaded` on return, so pointers
    // to elements taken through GetStars do not survive a load.
    stars.swap(loaded);
    ++revision;
    return true;
}

std::string Stars::ToHeaderText() const
{
    std::ostringstream out;
    out << "// Star table: right ascension (hours), declination (degrees), visual magnitude.\n";
    out << "#pragma once\n\n";
    out << "static const int starCount = " << stars.size() << ";\n";
    if (stars.empty())
    {
        out << "// The table is empty; the one row below only keeps the array valid C++.\n";
        // starCount is still 0 here, so code using the header must loop to starCount and not to
        // the array's size.
        out << "static const float stars[1][3] = {{0.0f, 0.0f, 0.0f}};\n";
        return out.str();
    }
    out << "static const float stars[" << stars.size() << "][3] = {\n";
    for (const Star& s : stars)
        out << "    {" << FloatLiteral(s.rightAscensionHours) << ", " << FloatLiteral(s.declinationDegrees) << ", "
            << FloatLiteral(s.magnitude) << "},\n";
    out << "};\n";
    return out.str();
}

bool Stars::SaveAsText(const char* filename) const
{
    if (!filename || !*filename)
    {
        ORVEL_WARN("Stars::SaveAsText: no file name; nothing was written.");
        return false;
    }
    std::string text;
    try
    {
        text = ToHeaderText();
    }
    catch (const std::exception&)
    {
        ORVEL_WARN("Stars::SaveAsText: out of memory for the table; \"" << filename << "\" was left as it was.");
        return false;
    }
    // Whole or not at all: an older file stays as it was when the write fails.
    std::string why;
    if (!orvel::base::WriteFileAtomically(filename, text.data(), text.size(), &why))
    {
        ORVEL_WARN("Stars::SaveAsText: cannot write \"" << filename << "\" (" << why << "); it was left as it was.");
        return false;
    }
    return true;
}

void Stars::Clear()
{
    stars.clear();
    // Counts up even if the table was already empty; a redundant upload is the only cost.
    ++revision;
}
} // namespace orvel::sky
