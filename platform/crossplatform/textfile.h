#pragma once
// Element-and-value text files: the text sequences, the recovery copy and the clipboard text.
//
// A text file is a tree of elements. An element holds named values (floats, ints, bools and short
// float vectors), named sub-elements and named arrays of sub-elements. The file syntax is JSON:
// an element is an object, a float or int is a number, a bool is true/false, a vector is an array
// of numbers and an array of elements is an array of objects. Values keep the order they were
// written in.
//
// Reading never fails on a missing or mistyped name: every Get takes the default that is returned
// when the name is absent or its value cannot be converted. Typed reads convert between kinds:
// a bool reads as 0 or 1 through GetInt and GetFloat, a number reads as true through GetBool when
// it is not 0, and a float reads through GetInt truncated towards zero (clamped to the int range).
// A float that is not finite is written as the string "NaN", "Infinity" or "-Infinity", which the
// reader turns back into that float.
//
// Element objects handed out (GetSubElement, GetArray, CreateSubElement, CreateArray) belong to
// the file object and stay valid until it is destroyed, loaded again or, for an output, until the
// same name is created again in the same element.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvel::base
{
class MemoryInterface;
}

namespace orvel::crossplatform
{
// One element being read.
class TextInput
{
public:
    virtual ~TextInput() = default;

    // The named sub-element, or null when there is none (or the name holds something else).
    virtual TextInput* GetSubElement(const char* name) = 0;
    // True when the name holds an array of elements (also an empty one).
    virtual bool HasArray(const char* name) const = 0;
    // The elements of the named array in order; empty when there is no such array. Entries of the
    // array that are not elements are skipped.
    virtual std::vector<TextInput*> GetArray(const char* name) = 0;

    // The name of the i-th value of this element in file order, or null past the last (and for a
    // negative i). Sub-elements and arrays of elements are not values; vectors are. Names that hold
    // a NUL character (possible in the file, not in a C string) are not listed.
    virtual const char* GetValueName(int i) const = 0;
    // True when the element holds a value of that name.
    virtual bool HasValue(const char* name) const = 0;

    virtual float GetFloat(const char* name, float defaultValue) const = 0;
    virtual double GetDouble(const char* name, double defaultValue) const = 0;
    virtual int GetInt(const char* name, int defaultValue) const = 0;
    virtual bool GetBool(const char* name, bool defaultValue) const = 0;
    // Reads up to `count` floats of a vector value into `values`. When the name is missing or is not
    // a vector of numbers, `values` keeps what it held (the defaults) and the result is false. A
    // shorter vector fills only its own entries.
    virtual bool GetFloats(const char* name, float* values, int count) const = 0;

    // Vectors for any record with float members x, y (z, w): the default is returned for a missing name.
    template <typename V> V GetVec2(const char* name, const V& defaultValue) const
    {
        float v[2] = {defaultValue.x, defaultValue.y};
        GetFloats(name, v, 2);
        V r = defaultValue;
        r.x = v[0];
        r.y = v[1];
        return r;
    }
    template <typename V> V GetVec3(const char* name, const V& defaultValue) const
    {
        float v[3] = {defaultValue.x, defaultValue.y, defaultValue.z};
        GetFloats(name, v, 3);
        V r = defaultValue;
        r.x = v[0];
        r.y = v[1];
        r.z = v[2];
        return r;
    }
    template <typename V> V GetVec4(const char* name, const V& defaultValue) const
    {
        float v[4] = {defaultValue.x, defaultValue.y, defaultValue.z, defaultValue.w};
        GetFloats(name, v, 4);
        V r = defaultValue;
        r.x = v[0];
        r.y = v[1];
        r.z = v[2];
        r.w = v[3];
        return r;
    }
};

// One element being written. Writing a name that the element already holds replaces that value
// in place (its position in the order stays).
class TextOutput
{
public:
    virtual ~TextOutput() = default;

    // A new empty sub-element of that name (replacing whatever the name held).
    virtual TextOutput* CreateSubElement(const char* name) = 0;
    // A new array of `count` empty elements (none for a count of 0 or less); the array is written
    // also when it is empty.
    virtual std::vector<TextOutput*> CreateArray(const char* name, int count) = 0;

    // A float is stored as a double.
    virtual void SetFloat(const char* name, float value) = 0;
    virtual void SetDouble(const char* name, double value) = 0;
    virtual void SetInt(const char* name, int value) = 0;
    virtual void SetBool(const char* name, bool value) = 0;
    virtual void SetFloats(const char* name, const float* values, int count) = 0;

    template <typename V> void SetVec2(const char* name, const V& v)
    {
        const float f[2] = {v.x, v.y};
        SetFloats(name, f, 2);
    }
    template <typename V> void SetVec3(const char* name, const V& v)
    {
        const float f[3] = {v.x, v.y, v.z};
        SetFloats(name, f, 3);
    }
    template <typename V> void SetVec4(const char* name, const V& v)
    {
        const float f[4] = {v.x, v.y, v.z, v.w};
        SetFloats(name, f, 4);
    }
};

// A whole text file read into memory; it is itself the top-level element.
class TextFileInput : public TextInput
{
public:
    explicit TextFileInput(orvel::base::MemoryInterface* memoryInterface = nullptr);
    ~TextFileInput() override;
    TextFileInput(const TextFileInput&) = delete;
    TextFileInput& operator=(const TextFileInput&) = delete;

    // The longest name of a value or an element that a file may hold; a longer one fails the load.
    static constexpr size_t kMaxNameBytes = 1024;
    // The largest file that Load reads (far beyond any sequence; a larger file is refused unread).
    static constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;

    // Reads and parses the file (name in UTF-8). On failure the input is empty, Good() is false,
    // GetErrorText() says why and a warning is printed. Returns Good().
    bool Load(const char* filename);
    // Parses text already in memory, with the same failure behaviour.
    bool LoadFromText(const std::string& text);
    // True after a successful load.
    bool Good() const;
    // Empty after a successful load; otherwise the file name (if any) and the reason.
    const std::string& GetErrorText() const;

    TextInput* GetSubElement(const char* name) override;
    bool HasArray(const char* name) const override;
    std::vector<TextInput*> GetArray(const char* name) override;
    const char* GetValueName(int i) const override;
    bool HasValue(const char* name) const override;
    float GetFloat(const char* name, float defaultValue) const override;
    double GetDouble(const char* name, double defaultValue) const override;
    int GetInt(const char* name, int defaultValue) const override;
    bool GetBool(const char* name, bool defaultValue) const override;
    bool GetFloats(const char* name, float* values, int count) const override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};

// A text file built in memory and then saved or taken as text; it is itself the top-level element.
class TextFileOutput : public TextOutput
{
public:
    explicit TextFileOutput(orvel::base::MemoryInterface* memoryInterface = nullptr);
    ~TextFileOutput() override;
    TextFileOutput(const TextFileOutput&) = delete;
    TextFileOutput& operator=(const TextFileOutput&) = delete;

    // The whole file as UTF-8 text.
    std::string getText() const;
    // Writes the text to the file (name in UTF-8) through a temporary file, so a failed save leaves
    // an existing file as it was. Prints a warning and returns false on failure.
    bool Save(const char* filename) const;

    TextOutput* CreateSubElement(const char* name) override;
    std::vector<TextOutput*> CreateArray(const char* name, int count) override;
    void SetFloat(const char* name, float value) override;
    void SetDouble(const char* name, double value) override;
    void SetInt(const char* name, int value) override;
    void SetBool(const char* name, bool value) override;
    void SetFloats(const char* name, const float* values, int count) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl;
};
} // namespace orvel::crossplatform
