/*
 * Turns the bytes of a binary or ASCII FBX file into one tree of named records with typed values,
 * whichever form they came in. ReadFbxRecords tells the form from the first bytes, sets a memory
 * limit and runs one of two recursive readers, which share a Budget that counts memory and keeps
 * the error. Binary records carry their own end offsets, so one with unreadable values can be
 * passed over with a warning; the text form has no such offsets, so an error there ends the read.
 * The small functions at the end are how callers query the tree.
 */
#include "applications/aerochron/fbx/fbxrecords.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>

namespace orvel::fbx
{
namespace
{
// The literal spells out 22 bytes and its own terminating zero is the 23rd, so comparing
// kBinaryMagicSize bytes stays inside the array. The four bytes up to kBinaryHeaderSize hold the
// version.
constexpr char kBinaryMagic[] = "Kaydara FBX Binary  \0\x1a";
constexpr size_t kBinaryMagicSize = 23; // the text, its zero, 0x1A and a zero
constexpr size_t kBinaryHeaderSize = 27;

// Starts at the highest byte and shifts down to the lowest, so the result does not depend on the
// machine's byte order: 4C 1D 00 00 gives 0x1D4C, which is 7500. It checks no bounds; callers must
// have made sure that `bytes` bytes are there.
uint64_t ReadLE(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Counts what a read has taken against the bounds: the memory of the tree, in bytes, before it is made.
struct Budget
{
    uint64_t bytes = 0;
    uint64_t limit = 0;
    std::string error;

    // Keeps only the first reason, since later failures follow from it, and returns false so that
    // a caller can fail and return in one statement.
    bool Fail(const std::string& why)
    {
        if (error.empty())
            error = why;
        return false;
    }
    bool Take(uint64_t n)
    {
        // Written as a subtraction because bytes + n could wrap for a huge n taken from the file.
        // `bytes` does not pass `limit`, so the subtraction itself cannot wrap.
        if (n > limit - bytes)
            return Fail("the file's records take more memory than the reader allows for a file of its size");
        bytes += n;
        return true;
    }
    // Returns what was claimed for temporary memory once it is no longer needed; clamped so that
    // the unsigned count cannot fall below zero.
    void Give(uint64_t n) { bytes -= std::min(n, bytes); }
};

// Whether deflated bytes inflate to exactly `size` bytes, checked a piece at a time without keeping them.
bool InflatesTo(const unsigned char* source, size_t length, uint64_t size)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    unsigned char piece[1 << 15];
    uint64_t total = 0;
    z.next_in = const_cast<unsigned char*>(source);
    z.avail_in = (uInt)length;
    int result = Z_OK;
    // Stops as soon as more than `size` bytes have come out, so a small input that inflates
    // enormously costs at most one piece too many. At exactly `size` bytes it still goes round
    // again, because zlib may need another call to report the end of the stream.
    while (result == Z_OK && total <= size)
    {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        result = inflate(&z, Z_NO_FLUSH);
        total += sizeof piece - z.avail_out;
        if (result == Z_OK && z.avail_out == sizeof piece && z.avail_in == 0)
            break; // no progress and nothing left: cut short
    }
    inflateEnd(&z);
    // Both are needed: a stream can end early with too few bytes, or give the right number and
    // then break off before its end marker.
    return result == Z_STREAM_END && total == size;
}

// Whether an array of the record of that name is kept.
bool KeepsArrayOf(const RecordReadOptions& options, const std::string& name)
{
    // An empty list means that no choice was made, so all arrays are kept.
    if (options.keepArraysOf.empty())
        return true;
    return std::find(options.keepArraysOf.begin(), options.keepArraysOf.end(), name) != options.keepArraysOf.end();
}

// The name of a record for a warning: its path, and the object it belongs to (the record below "Objects" on
// the path), with that object's own name when its values were read.
std::string DescribeRecord(const std::vector<const Record*>& path)
{
    std::string text;
    for (const Record* r : path)
        text += (text.empty() ? "" : "/") + r->name;
    // For the path Objects, Geometry, Vertices the text becomes "Objects/Geometry/Vertices (of
    // Geometry "Cube")". The search starts at 1 because the object is the record after "Objects".
    // The name is the object's second value, which is missing when the object's own values failed
    // before it was read.
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i - 1]->name == "Objects")
        {
            const Record& object = *path[i];
            text += " (of " + object.name;
            if (object.values.size() > 1 && object.values[1].type == RecordValue::Type::String)
                text += " \"" + ObjectName(object.values[1].text) + "\"";
            text += ")";
            break;
        }
    return text;
}

// ---- Binary ----

class BinaryReader
{
public:
    BinaryReader(const unsigned char* d, size_t n, Budget& b, const RecordReadOptions& o,
                 std::vector<std::string>* w)
        : data(d), size(n), budget(b), options(o), warnings(w)
    {
    }

    bool Run(std::vector<Record>& top)
    {
        version = (uint32_t)ReadLE(data + kBinaryMagicSize, 4);
        // From version 7500 on, the end offset, value count and value length take 8 bytes each
        // instead of 4. With the name length byte the header is then 3 * 8 + 1 = 25 bytes,
        // otherwise 3 * 4 + 1 = 13. This must be set before the first ReadRecord.
        wide = version >= 7500;
        size_t at = kBinaryHeaderSize;
        // The top level: records up to an empty record (or the end; the footer after it is not read).
        while (at < size)
        {
            Record r;
            bool empty = false, skipped = false;
            if (!ReadRecord(at, size, 1, r, empty, skipped))
                return false;
            if (empty)
                return true;
            if (!skipped)
                top.push_back(std::move(r));
        }
        return true;
    }

private:
    size_t HeaderSize() const { return wide ? 25 : 13; }

    // Reads the record at `at` that must end by `limit`; `at` moves past it. An empty record sets `empty`; a
    // record whose values cannot be read is passed over with a warning and sets `skipped`.
    bool ReadRecord(size_t& at, size_t limit, int depth, Record& out, bool& empty, bool& skipped)
    {
        if (depth > RecordLimits::kMaxDepth)
            return budget.Fail("the records nest deeper than the reader takes");
        const size_t h = HeaderSize();
        // Callers pass `at` below `limit`, so the subtraction cannot wrap. Fewer bytes left than a
        // header is an error even when they are all zero.
        if (limit - at < h)
            return budget.Fail("a record breaks off");
        const int w = wide ? 8 : 4;
        const uint64_t end = ReadLE(data + at, w);
        const uint64_t valueCount = ReadLE(data + at + w, w);
        const uint64_t valueBytes = ReadLE(data + at + 2 * w, w);
        const unsigned nameLength = data[at + 3 * w];
        if (end == 0 && valueCount == 0 && valueBytes == 0 && nameLength == 0)
        {
            at += h;
            empty = true;
            return true;
        }
        empty = false;
        skipped = false;
        // Claimed before the name is copied, and also for records that are later skipped, so a
        // file of countless tiny records still meets the limit.
        if (!budget.Take(RecordLimits::kRecordCost + nameLength))
            return false;
        const size_t start = at;
        // `end` is an offset from the start of the file, not a length: a record at 27 with the
        // 13-byte header must end at 40 or later. The lower bound makes each record move the
        // position forward, so the loops finish; the upper bound keeps a child within its parent.
        if (end < start + h || end > limit)
            return budget.Fail("a record ends outside its place in the file");
        size_t p = start + h;
        if (end - p < nameLength)
            return budget.Fail("a record's name breaks off");
        out.name.assign(reinterpret_cast<const char*>(data + p), nameLength);
        path.push_back(&out);
        // Takes the record off `path` on every way out, including the early returns, because
        // `path` points at records that live in the callers' stack frames and must not outlast
        // them.
        struct Pop
        {
            std::vector<const Record*>& path;
            ~Pop() { path.pop_back(); }
        } pop{path};
        p += nameLength;
        // Compared with the bytes left rather than added to p, since a 64-bit length from the file
        // could wrap the sum.
        if (valueBytes > end - p)
            return budget.Fail("a record's values run past its end");
        const size_t valuesEnd = p + (size_t)valueBytes;
        // Every value takes at least its type byte and one byte of data.
        if (valueCount > valueBytes)
            return budget.Fail("a record has more values than bytes for them");
        // Checked before the reserve below, so the count in the header cannot cause an allocation
        // that the budget does not cover.
        if (!budget.Take(valueCount * RecordLimits::kValueCost))
            return false;
        out.values.reserve((size_t)valueCount);
        // Set from this record's name before its values are read. Reading children overwrites it,
        // which is why the values must all be read first.
        keepArrays = KeepsArrayOf(options, out.name);
        for (uint64_t v = 0; v < valueCount; ++v)
        {
            RecordValue value;
            valueError.clear();
            if (!ReadValue(p, valuesEnd, value))
            {
                // ReadValue fails in two ways, and `valueError` tells them apart. Empty means that
                // the budget refused, which ends the whole read; a text means that only this
                // record is unreadable.
                if (valueError.empty())
                    return false;
                // The record's place is known: it is passed over, with what it holds.
                if (warnings)
                    warnings->push_back("the record " + DescribeRecord(path) + " was left out: " + valueError);
                // Returning true with `skipped` set makes the caller drop the partly filled record
                // and go on with the next one at `end`. The record's children are passed over with
                // it.
                skipped = true;
                at = (size_t)end;
                return true;
            }
            out.values.push_back(std::move(value));
        }
        // Values that stop short of their stated length mean that the bytes were misread
        // somewhere, so the record is not used even though each value looked readable.
        if (p != valuesEnd)
        {
            if (warnings)
                warnings->push_back("the record " + DescribeRecord(path) +
                                    " was left out: its values do not fill their length");
            skipped = true;
            at = (size_t)end;
            return true;
        }
        // Children up to the end; a record with children closes them with an empty record.
        while (p < end)
        {
            Record child;
            bool childEmpty = false, childSkipped = false;
            if (!ReadRecord(p, (size_t)end, depth + 1, child, childEmpty, childSkipped))
                return false;
            // A record without children has p equal to `end` already and never enters the loop.
            // The closing empty record must be the last thing in the record, as the check after
            // the loop demands.
            if (childEmpty)
                break;
            if (!childSkipped)
                out.children.push_back(std::move(child));
        }
        if (p != end)
            return budget.Fail("a record's children do not end where it does");
        at = (size_t)end;
        return true;
    }

    // A value that cannot be read within its record's bytes sets `valueError`; a bound that is hit fails the
    // budget (and the read).
    bool Unreadable(const std::string& why)
    {
        valueError = why;
        return false;
    }

    // Reads one type byte and the data it calls for, leaving p after the value. After a failure p
    // means nothing; ReadRecord goes on from the record's end instead.
    bool ReadValue(size_t& p, size_t end, RecordValue& out)
    {
        if (p >= end)
            return Unreadable("a value breaks off");
        const char type = (char)data[p++];
        // Tests the bytes left up to the end of the record's values, not of the file, so a value
        // cannot run into the children or the next record.
        auto need = [&](size_t n) { return end - p >= n ? true : Unreadable("a value breaks off"); };
        switch (type)
        {
        case 'Y':
            if (!need(2))
                return false;
            out.type = RecordValue::Type::Integer;
            // ReadLE gives an unsigned result, so the cast to the narrow signed type is what
            // restores the sign: FF FF becomes -1, not 65535. The 'I' and 'L' cases do the same at
            // their widths.
            out.integer = (int16_t)ReadLE(data + p, 2);
            p += 2;
            return true;
        case 'C':
            if (!need(1))
                return false;
            out.type = RecordValue::Type::Integer;
            out.integer = data[p] != 0;
            p += 1;
            return true;
        case 'I':
            if (!need(4))
                return false;
            out.type = RecordValue::Type::Integer;
            out.integer = (int32_t)ReadLE(data + p, 4);
            p += 4;
            return true;
        case 'L':
            if (!need(8))
                return false;
            out.type = RecordValue::Type::Integer;
            out.integer = (int64_t)ReadLE(data + p, 8);
            p += 8;
            return true;
        case 'F':
        {
            if (!need(4))
                return false;
            // The bits are put together as an integer and then copied into the float, which keeps
            // byte order and alignment out of it. The value is stored widened to double.
            const uint32_t u = (uint32_t)ReadLE(data + p, 4);
            float f;
            std::memcpy(&f, &u, 4);
            out.type = RecordValue::Type::Number;
            out.number = f;
            p += 4;
            return true;
        }
        case 'D':
        {
            if (!need(8))
                return false;
            const uint64_t u = ReadLE(data + p, 8);
            double d;
            std::memcpy(&d, &u, 8);
            out.type = RecordValue::Type::Number;
            out.number = d;
            p += 8;
            return true;
        }
        case 'S':
        case 'R':
        {
            if (!need(4))
                return false;
            // The length comes first, and the bytes may contain zeros, as object names do between
            // name and class. need() comes before Take(), so a length that runs past the record
            // skips only this record and does not use up the budget.
            const uint32_t n = (uint32_t)ReadLE(data + p, 4);
            p += 4;
            if (!need(n) || !budget.Take(n))
                return false;
            out.type = RecordValue::Type::String;
            out.text.assign(reinterpret_cast<const char*>(data + p), n);
            p += n;
            return true;
        }
        case 'f':
        case 'd':
        case 'l':
        case 'i':
        case 'b':
        case 'c':
            return ReadArray(type, p, end, out);
        default:
            return Unreadable(std::string("a value has an unknown type"));
        }
    }

    // An array is a 12-byte header (element count, encoding, byte length) and then the elements,
    // plain for encoding 0 or as a zlib stream for 1. Whatever the element type, a kept array ends
    // up as doubles.
    bool ReadArray(char type, size_t& p, size_t end, RecordValue& out)
    {
        if (end - p < 12)
            return Unreadable("an array breaks off");
        const uint32_t count = (uint32_t)ReadLE(data + p, 4);
        const uint32_t encoding = (uint32_t)ReadLE(data + p + 4, 4);
        const uint32_t length = (uint32_t)ReadLE(data + p + 8, 4);
        p += 12;
        if (end - p < length)
            return Unreadable("an array's bytes break off");
        const size_t elementSize = (type == 'b' || type == 'c') ? 1 : (type == 'f' || type == 'i') ? 4 : 8;
        // Widened before multiplying: a 32-bit count times 8 fits easily in 64 bits but not in 32.
        const uint64_t bytes = (uint64_t)count * elementSize;
        // Three doubles must have a length of exactly 24. This check is also what lets the loop
        // below read plain elements straight from the file's bytes. A compressed array's length
        // says nothing about its count and is checked by inflating.
        if (encoding == 0 && length != bytes)
            return Unreadable("an array's length does not match its element count");
        if (encoding != 0 && encoding != 1)
            return Unreadable("an array has an unknown encoding");
        out.type = RecordValue::Type::Array;
        if (!keepArrays)
        {
            // Not kept, but held to the same rule as a kept one: its bytes must inflate to its size.
            if (encoding == 1 && !InflatesTo(data + p, length, bytes))
                return Unreadable("a compressed array does not inflate to its size");
            p += length;
            // The count is remembered so that callers can tell an array that was passed over from
            // one that is empty. No budget is taken, since nothing is stored.
            out.skippedElements = count;
            return true;
        }
        // The kept doubles, and while they are made, the inflated bytes.
        const uint64_t kept = (uint64_t)count * RecordLimits::kElementCost;
        const uint64_t scratch = encoding == 1 ? bytes : 0;
        // Both amounts are claimed together because the inflated bytes and the doubles exist at
        // the same time. For 24 compressed floats the temporary part is 24 * 4 = 96 bytes.
        if (!budget.Take(kept + scratch))
            return false;
        std::vector<unsigned char> inflated;
        const unsigned char* source = data + p;
        if (encoding == 1 && bytes == 0)
        {
            // An empty vector may have a null data pointer, so an array of no elements is not
            // given to uncompress but checked piecewise. Its stream must still be complete and
            // yield nothing.
            if (!InflatesTo(data + p, length, 0))
                return Unreadable("a compressed array does not inflate to its size");
        }
        else if (encoding == 1)
        {
            inflated.resize((size_t)bytes);
            // `got` goes in as the room available and comes back as the bytes written. A stream
            // that is too long fails the call, but one that is too short returns Z_OK, so the size
            // has to be compared as well.
            uLongf got = (uLongf)bytes;
            const int result = uncompress(inflated.data(), &got, data + p, (uLong)length);
            if (result != Z_OK || got != bytes)
                return Unreadable("a compressed array does not inflate to its size");
            source = inflated.data();
        }
        p += length;
        out.array.resize(count);
        // Elements are widened one by one from their stored type. 64-bit integers beyond 2^53 are
        // rounded to the nearest double; 'c' keeps its byte value from 0 to 255, while 'b' becomes
        // 0 or 1.
        for (uint32_t i = 0; i < count; ++i)
        {
            const unsigned char* e = source + (size_t)i * elementSize;
            switch (type)
            {
            case 'f':
            {
                const uint32_t u = (uint32_t)ReadLE(e, 4);
                float f;
                std::memcpy(&f, &u, 4);
                out.array[i] = f;
                break;
            }
            case 'd':
            {
                const uint64_t u = ReadLE(e, 8);
                double d;
                std::memcpy(&d, &u, 8);
                out.array[i] = d;
                break;
            }
            case 'l': out.array[i] = (double)(int64_t)ReadLE(e, 8); break;
            case 'i': out.array[i] = (double)(int32_t)ReadLE(e, 4); break;
            case 'c': out.array[i] = e[0]; break;
            default: out.array[i] = e[0] != 0; break;
            }
        }
        // `inflated` is freed on return, so its share goes back and later arrays can use it; the
        // doubles stay counted.
        budget.Give(scratch);
        return true;
    }

    const unsigned char* data;
    size_t size;
    Budget& budget;
    const RecordReadOptions& options;
    std::vector<std::string>* warnings;
    // The records being read, outermost first.
    std::vector<const Record*> path;
    std::string valueError;
    bool keepArrays = true;
    uint32_t version = 0;
    bool wide = false;
};

// ---- ASCII ----

class AsciiReader
{
public:
    AsciiReader(const char* d, size_t n, Budget& b, const RecordReadOptions& o)
        : data(d), size(n), budget(b), options(o)
    {
    }

    // The top level is a list without braces: the end of the text closes it properly, and a
    // closing brace there is an error.
    bool Run(std::vector<Record>& top) { return ReadList(top, 1, false); }

private:
    // A Name has its colon already consumed. Count carries no number, because the length of an
    // array is taken from the numbers that follow and not from the "*n".
    enum class Token
    {
        End,
        Name,   // a word followed by a colon
        Value,  // a number, a string or a bare word
        Count,  // "*n"
        Open,
        Close,
        Comma,
    };

    void SkipBlanks()
    {
        while (at < size)
        {
            const char c = data[at];
            // A comment runs to the end of its line. This is only reached between tokens, so a
            // semicolon inside a quoted string stays part of the string.
            if (c == ';')
            {
                while (at < size && data[at] != '\n')
                    ++at;
            }
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')
                ++at;
            else
                break;
        }
    }

    // Words run to a blank or a character of the format's structure; anything else (such as the "1.#QNAN" that
    // some writers give for numbers that are not) is part of a word.
    static bool IsWordChar(char c)
    {
        return !std::isspace((unsigned char)c) && std::strchr(",{}\";:*", c) == nullptr && c != '\0';
    }

    // Reads the next token; a Value is left in `value`, a Name in `name`.
    bool Next(Token& t, RecordValue& value, std::string& name)
    {
        SkipBlanks();
        if (at >= size)
        {
            t = Token::End;
            return true;
        }
        const char c = data[at];
        if (c == '{' || c == '}' || c == ',')
        {
            ++at;
            t = c == '{' ? Token::Open : c == '}' ? Token::Close : Token::Comma;
            return true;
        }
        if (c == '"')
        {
            const size_t start = ++at;
            // There are no escapes: a string runs to the next quote, across line breaks if need
            // be.
            while (at < size && data[at] != '"')
                ++at;
            if (at >= size)
                return budget.Fail("a string does not end");
            value = RecordValue();
            value.type = RecordValue::Type::String;
            value.text.assign(data + start, at - start);
            ++at;
            t = Token::Value;
            return true;
        }
        if (c == '*')
        {
            const size_t start = ++at;
            while (at < size && std::isdigit((unsigned char)data[at]))
                ++at;
            if (at == start)
                return budget.Fail("an array count is not a number");
            t = Token::Count;
            return true;
        }
        if (!IsWordChar(c))
            return budget.Fail("a colon or a zero byte stands where a name or a value should");
        const size_t start = at;
        while (at < size && IsWordChar(data[at]))
            ++at;
        const std::string word(data + start, at - start);
        // Looks past spaces and tabs for a colon to tell a name from a bare word, but not past a
        // line break. Without a colon `at` stays just behind the word, so nothing is consumed by
        // looking.
        size_t after = at;
        while (after < size && (data[after] == ' ' || data[after] == '\t'))
            ++after;
        if (after < size && data[after] == ':')
        {
            at = after + 1;
            name = word;
            t = Token::Name;
            return true;
        }
        value = RecordValue();
        Number(word, value);
        t = Token::Value;
        return true;
    }

    // A word as an integer, a number, or else as a bare word.
    static void Number(const std::string& word, RecordValue& out)
    {
        const char* first = word.data();
        const char* last = word.data() + word.size();
        // from_chars takes a minus sign but no plus sign, so the plus is stepped over.
        if (*first == '+')
            ++first;
        int64_t i;
        auto r = std::from_chars(first, last, i);
        // The whole word must be used up. "12" is an integer; in "1.5" the integer stops at the
        // point and the second attempt gives a number; "1.#QNAN" stops at the '#' both times and
        // stays a string. An integer too large for 64 bits also goes on to be read as a double.
        if (r.ec == std::errc() && r.ptr == last)
        {
            out.type = RecordValue::Type::Integer;
            out.integer = i;
            return;
        }
        double d;
        auto q = std::from_chars(first, last, d);
        if (q.ec == std::errc() && q.ptr == last)
        {
            out.type = RecordValue::Type::Number;
            out.number = d;
            return;
        }
        out.type = RecordValue::Type::String;
        out.text = word;
    }

    // Records up to the end of the text (top level) or a closing brace. `arrayOf` names the array record whose
    // body this is ("Name: *n { a: ... }"): the numbers of its "a" go straight into one array value.
    bool ReadList(std::vector<Record>& out, int depth, bool inBraces, const std::string* arrayOf = nullptr)
    {
        if (depth > RecordLimits::kMaxDepth)
            return budget.Fail("the records nest deeper than the reader takes");
        Token t;
        RecordValue value;
        std::string name;
        // From here on `t` holds the token that ended the previous record, or the very first one.
        // Each turn of the loop starts with it already read and must leave the next one in it.
        if (!Next(t, value, name))
            return false;
        while (true)
        {
            if (t == Token::End)
                return inBraces ? budget.Fail("a record's children do not end") : true;
            if (t == Token::Close)
                return inBraces ? true : budget.Fail("a closing brace closes nothing");
            if (t != Token::Name)
                return budget.Fail("a value stands where a record name should");
            if (!budget.Take(RecordLimits::kRecordCost + name.size()))
                return false;
            Record r;
            // Copied now, because the inner loop reads on into `name` and may find the name of the
            // next record there.
            r.name = name;
            bool isArray = false;
            // The numbers of an array body, kept or only counted.
            const bool numbers = arrayOf && r.name == "a";
            // Whether to keep is asked for the array record's name, such as "Vertices", since its
            // body is always called "a".
            const bool keep = numbers && KeepsArrayOf(options, *arrayOf);
            RecordValue array;
            array.type = RecordValue::Type::Array;
            // Values, separated by commas, until a name, a brace or the end.
            while (true)
            {
                if (!Next(t, value, name))
                    return false;
                if (t == Token::Value)
                {
                    if (numbers)
                    {
                        // Each number is claimed as it comes, because the written "*n" is not
                        // used. A word that is no number counts as 0.0 and still takes its place,
                        // so the elements after it keep their index.
                        if (!keep)
                            ++array.skippedElements;
                        else if (!budget.Take(RecordLimits::kElementCost))
                            return false;
                        else
                            array.array.push_back(value.AsDouble());
                    }
                    else
                    {
                        if (!budget.Take(RecordLimits::kValueCost + value.text.size()))
                            return false;
                        // Moving from `value` is fine, as Next assigns a fresh RecordValue before
                        // it fills it again.
                        r.values.push_back(std::move(value));
                    }
                }
                else if (t == Token::Count)
                    isArray = true;
                else if (t != Token::Comma)
                    break;
            }
            if (numbers)
                r.values.push_back(std::move(array));
            if (t == Token::Open)
            {
                if (!ReadList(r.children, depth + 1, true, isArray ? &r.name : nullptr))
                    return false;
                // The nested call stopped on its closing brace. Reading one token further restores
                // what the loop expects: the token after this record.
                if (!Next(t, value, name))
                    return false;
            }
            if (isArray)
                FoldArray(r);
            out.push_back(std::move(r));
        }
    }

    // "Name: *n { a: ... }": the numbers of "a" become the record's one array value.
    void FoldArray(Record& r) const
    {
        RecordValue array;
        array.type = RecordValue::Type::Array;
        Record* a = nullptr;
        for (Record& c : r.children)
            if (c.name == "a")
            {
                a = &c;
                break;
            }
        if (a && !a->values.empty())
            array = std::move(a->values[0]);
        // The array has been moved out by now; `a` points into the children and is invalid once
        // they are cleared.
        r.values.clear();
        r.values.push_back(std::move(array));
        r.children.clear();
    }

    const char* data;
    size_t size;
    size_t at = 0;
    Budget& budget;
    const RecordReadOptions& options;
};
} // namespace

double RecordValue::AsDouble() const
{
    return type == Type::Integer ? (double)integer : type == Type::Number ? number : 0.0;
}

int64_t RecordValue::AsInteger() const
{
    if (type == Type::Integer)
        return integer;
    // The bounds lie just inside the 64-bit range, since converting a double outside it is
    // undefined. NaN fails both comparisons and gives 0. Fractions are cut towards zero: -2.7
    // gives -2.
    if (type == Type::Number && number > -9.2e18 && number < 9.2e18)
        return (int64_t)number;
    return 0;
}

// Gives the first child of that name, or null. The pointer goes into `children` and is good only
// as long as that vector is not changed or destroyed.
const Record* Record::Child(const char* childName) const
{
    for (const Record& c : children)
        if (c.name == childName)
            return &c;
    return nullptr;
}

std::vector<double> Record::Numbers() const
{
    // Number lists come either as one array value or as separate values, and both give the same
    // result here. Of the values "abc", 4, 1.5 the result is 4 and 1.5, with the string passed
    // over. An array that was not kept gives an empty list.
    if (values.size() == 1 && values[0].type == RecordValue::Type::Array)
        return values[0].array;
    std::vector<double> out;
    for (const RecordValue& v : values)
        if (v.type == RecordValue::Type::Integer || v.type == RecordValue::Type::Number)
            out.push_back(v.AsDouble());
    return out;
}

bool IsBinaryFbx(const void* data, size_t size)
{
    // Asking for the full 27 bytes, not just the magic, lets BinaryReader read the version without
    // a check of its own.
    return data && size >= kBinaryHeaderSize && std::memcmp(data, kBinaryMagic, kBinaryMagicSize) == 0;
}

bool LooksLikeAsciiFbx(const void* data, size_t size)
{
    if (!data || size == 0 || IsBinaryFbx(data, size))
        return false;
    const char* text = static_cast<const char*>(data);
    const std::string_view view(text, size);
    size_t i = 0;
    while (i < size)
    {
        if (text[i] == ';')
            while (i < size && text[i] != '\n')
                ++i;
        else if (std::isspace((unsigned char)text[i]))
            ++i;
        else
            break;
    }
    size_t j = i;
    while (j < size && (std::isalnum((unsigned char)text[j]) || text[j] == '_'))
        ++j;
    // After comments and blanks the text must begin with a word directly followed by a colon. Many
    // other text formats do that too, so one of the three section names must also occur somewhere
    // in the text.
    if (j == i || j >= size || text[j] != ':')
        return false;
    for (const char* key : {"FBXHeaderExtension:", "Objects:", "Connections:"})
        if (view.find(key) != std::string_view::npos)
            return true;
    return false;
}

uint64_t RecordLimits::MemoryBudget(uint64_t fileSize)
{
    // Dividing the room left under the cap, instead of multiplying the file size first, keeps a
    // huge size from wrapping to a small budget.
    const uint64_t proportional = fileSize > (kBudgetCap - kBudgetFloor) / kBudgetPerFileByte
                                      ? kBudgetCap
                                      : kBudgetFloor + fileSize * kBudgetPerFileByte;
    return std::min(proportional, kBudgetCap);
}

bool ReadFbxRecords(const void* data, size_t size, std::vector<Record>& top, std::string& error,
                    const RecordReadOptions& options, std::vector<std::string>* warnings)
{
    top.clear();
    Budget budget;
    // A budget of 0 in the options means that none was set, and the limit follows from the file
    // size.
    budget.limit = options.memoryBudget ? options.memoryBudget : RecordLimits::MemoryBudget(size);
    bool ok = false;
    // `ok` is assigned only when a reader returns, so it stays false after an exception, and
    // callers get failed allocations as an error text like other failures.
    try
    {
        if (IsBinaryFbx(data, size))
            ok = BinaryReader(static_cast<const unsigned char*>(data), size, budget, options, warnings).Run(top);
        else if (LooksLikeAsciiFbx(data, size))
            ok = AsciiReader(static_cast<const char*>(data), size, budget, options).Run(top);
        else
            budget.Fail("the file is not an FBX file");
    }
    catch (const std::bad_alloc&)
    {
        budget.Fail("the file's records do not fit in memory");
    }
    catch (const std::exception& e)
    {
        budget.Fail(e.what());
    }
    if (!ok)
    {
        // On failure callers get no records rather than the first part of them. Warnings added
        // before the failure stay in their list, and `error` is written only here.
        top.clear();
        error = budget.error.empty() ? "the records cannot be read" : budget.error;
    }
    return ok;
}

std::string ObjectName(const std::string& text)
{
    // Binary files store "Cube", a zero, a 1 and then the class; ASCII files store "Model::Cube".
    // Both give "Cube", and a text with neither mark is returned whole. The length 2 is needed
    // because the mark starts with a zero. Looking for it first keeps a "::" that belongs to a
    // binary file's name.
    const size_t binary = text.find(std::string("\0\1", 2));
    if (binary != std::string::npos)
        return text.substr(0, binary);
    const size_t ascii = text.find("::");
    return ascii == std::string::npos ? text : text.substr(ascii + 2);
}
} // namespace orvel::fbx
