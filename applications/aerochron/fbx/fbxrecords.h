#pragma once
// A reader of the node records of FBX files, binary and ASCII, into one tree.
//
// Both forms hold the same tree: a record has a name, a list of values and a list of child records.
//
// Binary: the 23 bytes "Kaydara FBX Binary  ", 0, 0x1A, 0, then a uint32 version (little-endian, as every
// number here). A record is: its end offset (from the file's start), its value count and the byte length of its
// values (each uint32, or uint64 from version 7500 on), a uint8 name length and the name, the values, then its
// children up to the end offset, closed by an empty record (a header of zeros). The top level ends at an empty
// record or at the end of the file. A value is a type byte and its data: 'Y' int16, 'C' one byte (bool),
// 'I' int32, 'F' float32, 'D' float64, 'L' int64, 'S' and 'R' a uint32 length and that many bytes (string,
// raw), and the arrays 'f', 'd', 'l', 'i', 'b' (float32, float64, int64, int32, bool): uint32 element count,
// uint32 encoding (0 plain, 1 zlib-deflated), uint32 byte length, then the bytes.
//
// ASCII: lines of `Name: value, value, ...` with an optional `{ ... }` of child records; `;` starts a comment
// to the end of the line; strings are in double quotes; a bare word that is not followed by a colon is a
// value. An array is written `Name: *count { a: value, value, ... }`: it is read as one array value of the
// record, as in the binary form.
//
// Bounds: the reader never throws and refuses, with a reason, a file whose records break off, overlap or point
// outside the file, that nests deeper than 64 records or holds more than 4,194,304 records, whose arrays hold
// more than 33,554,432 elements together, or whose compressed arrays do not inflate to exactly their size.
// Arrays are kept as doubles (64-bit integers above 2^53 lose their low bits).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::fbx
{
struct RecordValue
{
    enum class Type
    {
        Integer,
        Number,
        String,
        Array,
    };
    Type type = Type::Integer;
    int64_t integer = 0;
    double number = 0.0;
    // Strings and raw bytes; a bare ASCII word.
    std::string text;
    std::vector<double> array;

    // A number as a double or an integer (an Integer, a Number; 0 for the others).
    double AsDouble() const;
    int64_t AsInteger() const;
};

struct Record
{
    std::string name;
    std::vector<RecordValue> values;
    std::vector<Record> children;

    // The first child of that name, or null.
    const Record* Child(const char* childName) const;
    // The array of the record's first value (an array, or the numbers of its values); empty when there is none.
    std::vector<double> Numbers() const;
};

struct RecordLimits
{
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxRecords = 4u << 20;
    static constexpr size_t kMaxArrayElements = 32u << 20;
};

// True when the bytes start as a binary FBX file does.
bool IsBinaryFbx(const void* data, size_t size);
// True when the bytes look like an ASCII FBX file: its first non-blank, non-comment text is a record name
// followed by a colon, and the text holds a record "FBXHeaderExtension", "Objects" or "Connections".
bool LooksLikeAsciiFbx(const void* data, size_t size);

// Reads the records of a binary or ASCII FBX file. False, with the reason in `error`, when the bytes are
// neither or break a rule of their form or a bound; `top` then holds nothing.
bool ReadFbxRecords(const void* data, size_t size, std::vector<Record>& top, std::string& error);

// The name an object record gives itself, without its class: "Model::cube" (ASCII) and "cube\0\1Model"
// (binary) are both "cube".
std::string ObjectName(const std::string& text);
} // namespace orvel::fbx
