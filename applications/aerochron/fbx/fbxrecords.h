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
// raw), and the arrays 'f', 'd', 'l', 'i', 'b', 'c' (float32, float64, int64, int32, bool, byte): uint32
// element count, uint32 encoding (0 plain, 1 zlib-deflated), uint32 byte length, then the bytes.
//
// ASCII: lines of `Name: value, value, ...` with an optional `{ ... }` of child records; `;` starts a comment
// to the end of the line; strings are in double quotes; a bare word that is not followed by a colon is a
// value. An array is written `Name: *count { a: value, value, ... }`: it is read as one array value of the
// record, as in the binary form.
//
// Bounds: the reader never throws and refuses, with a reason, a file whose records break off, overlap or point
// outside the file, that nests deeper than 64 records, or whose tree would take more memory than its budget:
// RecordLimits::MemoryBudget of the file's size, counted before anything of that size is made.
// Arrays are kept as doubles (64-bit integers above 2^53 lose their low bits).
//
// A binary record whose own values cannot be read (a type byte the format does not have, an array of an
// unknown encoding or one that does not inflate to its size, values that do not fill their length) is left out
// with its children, and the read goes on after it: its place in the file is known from its end offset. Each record left out gives a warning that
// names it by its path ("Objects/Pose") and, for an object, by its own name.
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
    // Of an array that the read was asked not to keep (RecordReadOptions): how many elements it has. `array`
    // is then empty.
    uint64_t skippedElements = 0;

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
    // The memory a read may take: a floor, and then a share proportional to the file's size, up to a cap.
    // Arrays inflate (a deflated array of bytes takes eight bytes an element here), hence the factor.
    static constexpr uint64_t kBudgetFloor = 64ull << 20;
    static constexpr uint64_t kBudgetPerFileByte = 16;
    static constexpr uint64_t kBudgetCap = 6ull << 30;
    static uint64_t MemoryBudget(uint64_t fileSize);
    // What the tree takes, as the budget counts it: each record, each value, each kept array element.
    static constexpr uint64_t kRecordCost = sizeof(Record) + 16;
    static constexpr uint64_t kValueCost = sizeof(RecordValue);
    static constexpr uint64_t kElementCost = sizeof(double);
};

struct RecordReadOptions
{
    // The arrays to keep, by the name of their record; all when empty. The others are checked as kept ones are
    // (a deflated one inflated a piece at a time) but not kept: their values have an empty array and
    // `skippedElements`.
    std::vector<std::string> keepArraysOf;
    // The budget; 0 for RecordLimits::MemoryBudget of the file's size.
    uint64_t memoryBudget = 0;
};

// True when the bytes start as a binary FBX file does.
bool IsBinaryFbx(const void* data, size_t size);
// True when the bytes look like an ASCII FBX file: its first non-blank, non-comment text is a record name
// followed by a colon, and the text holds a record "FBXHeaderExtension", "Objects" or "Connections".
bool LooksLikeAsciiFbx(const void* data, size_t size);

// Reads the records of a binary or ASCII FBX file. False, with the reason in `error`, when the bytes are
// neither or break a rule of their form or a bound; `top` then holds nothing.
// Records left out (see above) are named in `warnings` when given.
bool ReadFbxRecords(const void* data, size_t size, std::vector<Record>& top, std::string& error,
                    const RecordReadOptions& options = {}, std::vector<std::string>* warnings = nullptr);

// The name an object record gives itself, without its class: "Model::cube" (ASCII) and "cube\0\1Model"
// (binary) are both "cube".
std::string ObjectName(const std::string& text);
} // namespace orvel::fbx
