/*
 * Reads and writes trees of named values as JSON text. On loading, the parser's events go through
 * DocumentBuilder into the flat tables of a Document, and one InputElement per object then answers
 * reads by looking names up there. On writing, each OutputElement records its entries, with their
 * bulk data in a shared OutputDocument, and Print turns that into text when getText or Save asks
 * for it. The two public classes forward to a root element. A failed load leaves the input empty,
 * so that reads then give their defaults.
 */
#include "platform/crossplatform/textfile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/base/fileloader.h"
#include "platform/base/runtimeerror.h"

// The reader parses with the JSON library's event (SAX) interface straight into flat tables: every
// element, member and array entry of a document lives in a few vectors, and each element larger
// than a handful of members gets a hash index from name to member, so a named read costs the same
// whatever the element's size or the order of the reads. The writer keeps its elements flat in the
// same way and prints the JSON text itself, without building a JSON tree first. Neither side
// recurses over the document, so nesting depth is bounded by memory, not by the call stack.

namespace orvel::crossplatform
{
namespace
{
using Json = nlohmann::json;

// The texts that stand for floats JSON cannot spell.
constexpr const char* kNaN = "NaN";
constexpr const char* kInfinity = "Infinity";
constexpr const char* kMinusInfinity = "-Infinity";

// FNV-1a over the name's bytes. Names are compared byte for byte (case matters).
uint32_t HashName(const char* s, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i)
    {
        // The cast keeps bytes of 0x80 and above from sign-extending where char is signed, which
        // would flip the upper 24 bits as well.
        h ^= uint8_t(s[i]);
        h *= 16777619u;
    }
    return h;
}

// Elements up to this many members are searched one by one (comparing hashes first); larger ones
// get an open-addressing index.
constexpr uint32_t kLinearLimit = 8;
// Marks no element, an empty index slot and a name not found, so real positions have to stay below
// it; end_object and end_array refuse documents that would reach it.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// ---- Parsed documents ----

enum class Kind : uint8_t
{
    Null,
    Bool,
    Int,
    UInt,
    Float,
    String,
    Array,
    Object
};

// What a string value means to the number reads.
enum class Special : uint8_t
{
    None,
    NaN,
    Infinity,
    MinusInfinity
};

// A parsed JSON value. The kind tells which union member may be read: b, i, u or d for scalars,
// range for an Array, element for an Object. A String keeps only what special says, since its text
// is not stored, and a Null uses none of them.
struct Value
{
    Kind kind = Kind::Null;
    bool elementArray = false; // an array that is empty or holds at least one object
    Special special = Special::None;
    union
    {
        bool b;
        int64_t i;
        uint64_t u;
        double d;
        struct
        {
            uint32_t first;
            uint32_t count;
        } range; // an array's entries in Document::items
        uint32_t element; // an object's index in Document::elements
    };
    Value() : i(0) {}
};

struct Member
{
    uint32_t nameOffset; // into Document::names, NUL-terminated there
    uint32_t nameLength;
    uint32_t hash;
    Value value;
};

// One object's slice of Document::members, in the order its names first appeared. The slice is
// contiguous because an object's members are moved there only when it closes, after those of the
// objects inside it.
struct ElementData
{
    uint32_t firstMember = 0;
    uint32_t memberCount = 0;
    uint32_t tableOffset = 0; // into Document::table; tableSize 0 means no index
    uint32_t tableSize = 0;
    bool plainValues = true; // every member is a value with a name free of NUL characters
};

// All of one parsed text, in tables that refer to each other by index. Objects are added as they
// close, so inner ones come before outer ones: {"a":{"b":1}} gives element 0 for the inner object
// and element 1 for the root.
struct Document
{
    std::string names;
    std::vector<Member> members;
    std::vector<Value> items;
    std::vector<ElementData> elements;
    std::vector<uint32_t> table; // member positions relative to the element, kNone when empty
    uint32_t root = kNone;

    void Clear()
    {
        names.clear();
        members.clear();
        items.clear();
        elements.clear();
        table.clear();
        root = kNone;
    }

    const char* NameOf(const Member& m) const { return names.data() + m.nameOffset; }

    bool SameName(const Member& m, const char* name, size_t length, uint32_t hash) const
    {
        return m.hash == hash && m.nameLength == length && std::memcmp(NameOf(m), name, length) == 0;
    }

    // Gives the value of that name in the element, or null for kNone, a null name or an absent
    // name. A small element is scanned; an indexed one is probed from hash & mask onwards. The
    // pointer is into members and lasts until the document is cleared or filled again.
    const Value* Find(uint32_t element, const char* name) const
    {
        if (element == kNone || !name)
            return nullptr;
        const ElementData& e = elements[element];
        const size_t length = std::strlen(name);
        const uint32_t hash = HashName(name, length);
        const Member* m = members.data() + e.firstMember;
        if (e.tableSize == 0)
        {
            for (uint32_t i = 0; i < e.memberCount; ++i)
                if (SameName(m[i], name, length, hash))
                    return &m[i].value;
            return nullptr;
        }
        const uint32_t mask = e.tableSize - 1;
        const uint32_t* t = table.data() + e.tableOffset;
        // The loop has no bound of its own: it ends because FinishElement leaves at least half of
        // the slots empty. The table size is a power of two, which lets the mask wrap the slot
        // around.
        for (uint32_t slot = hash & mask;; slot = (slot + 1) & mask)
        {
            const uint32_t at = t[slot];
            if (at == kNone)
                return nullptr;
            if (SameName(m[at], name, length, hash))
                return &m[at].value;
        }
    }
};

// Tells what HasValue and GetValueName count as a value: scalars, strings and arrays without
// objects. Nulls, objects and element arrays do not count, and since an empty array is an element
// array, [] is not a value either.
bool IsValue(const Value& v)
{
    return v.kind != Kind::Null && v.kind != Kind::Object && !(v.kind == Kind::Array && v.elementArray);
}

// Builds a Document from the parser's events. Open containers keep their members and entries on
// two stacks; a closing bracket moves them into the document's flat tables.
class DocumentBuilder
{
public:
    explicit DocumentBuilder(Document& d) : doc(d) {}

    std::string error;

    bool null() { return Add(Value()); }
    bool boolean(bool b)
    {
        Value v;
        v.kind = Kind::Bool;
        v.b = b;
        return Add(v);
    }
    bool number_integer(Json::number_integer_t i)
    {
        Value v;
        v.kind = Kind::Int;
        v.i = i;
        return Add(v);
    }
    bool number_unsigned(Json::number_unsigned_t u)
    {
        Value v;
        v.kind = Kind::UInt;
        v.u = u;
        return Add(v);
    }
    bool number_float(Json::number_float_t d, const Json::string_t&)
    {
        Value v;
        v.kind = Kind::Float;
        v.d = d;
        return Add(v);
    }
    // Only the three special texts matter later, so another string is kept as a String without its
    // content: it counts as a value, but number reads give their default for it.
    bool string(Json::string_t& s)
    {
        Value v;
        v.kind = Kind::String;
        if (s == kNaN)
            v.special = Special::NaN;
        else if (s == kInfinity)
            v.special = Special::Infinity;
        else if (s == kMinusInfinity)
            v.special = Special::MinusInfinity;
        return Add(v);
    }
    bool binary(Json::binary_t&) { return Add(Value()); }
    bool start_object(std::size_t)
    {
        frames.push_back(Frame{true, uint32_t(pendingMembers.size())});
        return true;
    }
    bool key(Json::string_t& name)
    {
        if (name.size() > TextFileInput::kMaxNameBytes)
        {
            error = "a name of " + std::to_string(name.size()) + " bytes is longer than names may be (" +
                    std::to_string(TextFileInput::kMaxNameBytes) + " bytes)";
            return false;
        }
        // Offsets are 32 bits, so the name and its NUL must fit below that limit. The name is
        // stored even when it turns out to be a repeat.
        if (doc.names.size() + name.size() + 1 > std::numeric_limits<uint32_t>::max())
            return TooLarge();
        Member m;
        m.nameOffset = uint32_t(doc.names.size());
        m.nameLength = uint32_t(name.size());
        m.hash = HashName(name.data(), name.size());
        doc.names.append(name.data(), name.size());
        doc.names.push_back('\0');
        pendingMembers.push_back(m);
        return true;
    }
    bool end_object()
    {
        const uint32_t start = frames.back().start;
        frames.pop_back();
        if (doc.elements.size() >= kNone - 1 || doc.members.size() + (pendingMembers.size() - start) >= kNone)
            return TooLarge();
        const uint32_t index = uint32_t(doc.elements.size());
        doc.elements.push_back(FinishElement(start));
        // Both the frame and the members have to be gone before Add, which writes to the top of
        // the stack. For {"a":{"b":1}} the inner object starts at 1; cutting back to size 1 leaves
        // a on top, so that a receives the object and not b.
        pendingMembers.resize(start);
        Value v;
        v.kind = Kind::Object;
        v.element = index;
        return Add(v);
    }
    bool start_array(std::size_t)
    {
        frames.push_back(Frame{false, uint32_t(pendingItems.size())});
        return true;
    }
    bool end_array()
    {
        const uint32_t start = frames.back().start;
        frames.pop_back();
        const size_t count = pendingItems.size() - start;
        if (doc.items.size() + count >= kNone)
            return TooLarge();
        Value v;
        v.kind = Kind::Array;
        v.range.first = uint32_t(doc.items.size());
        v.range.count = uint32_t(count);
        // An empty array could be meant either way and counts as an array of elements; otherwise
        // one object is enough. [1, {}] is an element array, [1, [2]] is not.
        v.elementArray = count == 0;
        for (size_t i = start; i < pendingItems.size(); ++i)
            v.elementArray |= pendingItems[i].kind == Kind::Object;
        doc.items.insert(doc.items.end(), pendingItems.begin() + start, pendingItems.end());
        pendingItems.resize(start);
        return Add(v);
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        error = e.what();
        return false;
    }

    Value rootValue;

private:
    struct Frame
    {
        bool object;
        uint32_t start;
    };

    // Hands a finished value to whatever is open: the root when nothing is, else the newest member
    // or a new array entry.
    bool Add(const Value& v)
    {
        if (frames.empty())
            rootValue = v;
        else if (frames.back().object)
            pendingMembers.back().value = v; // the parser always gives a key before a member's value
        else
            pendingItems.push_back(v);
        return true;
    }

    bool TooLarge()
    {
        error = "the text is too large";
        return false;
    }

    // Moves the open element's members into the document. A name given twice keeps its first
    // position and takes the last value given to it.
    ElementData FinishElement(uint32_t start)
    {
        ElementData e;
        e.firstMember = uint32_t(doc.members.size());
        const uint32_t n = uint32_t(pendingMembers.size() - start);
        const Member* in = pendingMembers.data() + start;
        if (n > kLinearLimit)
        {
            uint32_t size = 16;
            // At least twice as many slots as members: 9 members need 18 and get 32, 20 need 40
            // and get 64. Repeated names only leave more slots empty.
            while (size < 2 * n)
                size *= 2;
            e.tableOffset = uint32_t(doc.table.size());
            e.tableSize = size;
            doc.table.resize(doc.table.size() + size, kNone);
        }
        uint32_t count = 0;
        for (uint32_t j = 0; j < n; ++j)
        {
            const Member& m = in[j];
            const char* name = doc.NameOf(m);
            // Taken anew in each round, since the push_back below may move the members; the
            // pointer in stays valid because pendingMembers does not change here.
            Member* out = doc.members.data() + e.firstMember;
            uint32_t found = kNone;
            if (e.tableSize == 0)
            {
                for (uint32_t k = 0; k < count && found == kNone; ++k)
                    if (doc.SameName(out[k], name, m.nameLength, m.hash))
                        found = k;
            }
            else
            {
                const uint32_t mask = e.tableSize - 1;
                uint32_t* t = doc.table.data() + e.tableOffset;
                uint32_t slot = m.hash & mask;
                for (; t[slot] != kNone; slot = (slot + 1) & mask)
                    if (doc.SameName(out[t[slot]], name, m.nameLength, m.hash))
                    {
                        found = t[slot];
                        break;
                    }
                // The probe stopped at an empty slot, where the name belongs. The count is the
                // position it gets from the push_back below, so the two must stay in step.
                if (found == kNone)
                    t[slot] = count;
            }
            if (found != kNone)
            {
                // A repeat: with {"a":1,"b":2,"a":3} the third member overwrites the first, giving
                // a = 3, then b = 2, and a memberCount of 2.
                doc.members[e.firstMember + found].value = m.value;
                continue;
            }
            doc.members.push_back(m);
            ++count;
        }
        e.memberCount = count;
        // With plainValues left true, GetValueName can use member positions directly; one null,
        // object, element array or name with a NUL makes it build a filtered list instead.
        for (uint32_t k = 0; k < count; ++k)
        {
            const Member& m = doc.members[e.firstMember + k];
            if (!IsValue(m.value) || std::memchr(doc.NameOf(m), 0, m.nameLength))
                e.plainValues = false;
        }
        return e;
    }

    Document& doc;
    std::vector<Frame> frames;
    std::vector<Member> pendingMembers;
    std::vector<Value> pendingItems;
};

// A value read as a number: numbers as they are, bools as 0 or 1, the three special texts.
std::optional<double> AsNumber(const Value& v)
{
    // Nulls, objects, arrays and other strings give nothing, which the callers turn into their
    // default or a failure. Integers beyond 2^53 in size may lose their lowest bits.
    switch (v.kind)
    {
    case Kind::Int:
        return double(v.i);
    case Kind::UInt:
        return double(v.u);
    case Kind::Float:
        return v.d;
    case Kind::Bool:
        return v.b ? 1.0 : 0.0;
    case Kind::String:
        switch (v.special)
        {
        case Special::NaN:
            return std::numeric_limits<double>::quiet_NaN();
        case Special::Infinity:
            return std::numeric_limits<double>::infinity();
        case Special::MinusInfinity:
            return -std::numeric_limits<double>::infinity();
        default:
            return std::nullopt;
        }
    default:
        return std::nullopt;
    }
}

// One element of a parsed document. The file object keeps one of these per element of the
// document in a flat vector, so handing out an element never allocates and nothing is destroyed
// recursively.
class InputElement : public TextInput
{
public:
    InputElement(const Document* d, uint32_t e, std::vector<InputElement>* all) : doc(d), element(e), wrappers(all) {}

    // Points the root at another element (kNone for an empty input).
    void Reset(uint32_t e)
    {
        // The cached list is dropped because its positions belong to the previous document.
        element = e;
        valueNames.clear();
        namesBuilt = false;
    }

    TextInput* GetSubElement(const char* name) override
    {
        const Value* v = doc->Find(element, name);
        if (!v || v->kind != Kind::Object)
            return nullptr;
        // Wrappers are stored by element index, so the value's index finds its wrapper. The
        // pointer stays valid until the next load or the end of the file object.
        return &(*wrappers)[v->element];
    }

    bool HasArray(const char* name) const override
    {
        const Value* v = doc->Find(element, name);
        return v && v->kind == Kind::Array && v->elementArray;
    }

    std::vector<TextInput*> GetArray(const char* name) override
    {
        std::vector<TextInput*> result;
        const Value* v = doc->Find(element, name);
        if (!v || v->kind != Kind::Array || !v->elementArray)
            return result;
        const Value* items = doc->items.data() + v->range.first;
        result.reserve(v->range.count);
        // Entries that are not objects are left out, so the result can be shorter than the array:
        // [{}, 3, {}] gives two elements.
        for (uint32_t i = 0; i < v->range.count; ++i)
            if (items[i].kind == Kind::Object)
                result.push_back(&(*wrappers)[items[i].element]);
        return result;
    }

    // Lists the names of values by position from 0, with null past the end, so a caller can count
    // up until null. For {"a":1,"b":{},"c":2} position 1 gives c, as b holds an object.
    const char* GetValueName(int i) const override
    {
        if (element == kNone || i < 0)
            return nullptr;
        const ElementData& e = doc->elements[element];
        if (e.plainValues)
            return uint32_t(i) < e.memberCount ? doc->NameOf(doc->members[e.firstMember + uint32_t(i)]) : nullptr;
        if (!namesBuilt)
        {
            // A name holding a NUL character cannot be asked for by name: it is not listed.
            for (uint32_t k = 0; k < e.memberCount; ++k)
            {
                const Member& m = doc->members[e.firstMember + k];
                if (IsValue(m.value) && !std::memchr(doc->NameOf(m), 0, m.nameLength))
                    valueNames.push_back(e.firstMember + k);
            }
            namesBuilt = true;
        }
        return size_t(i) < valueNames.size() ? doc->NameOf(doc->members[valueNames[size_t(i)]]) : nullptr;
    }

    bool HasValue(const char* name) const override
    {
        const Value* v = doc->Find(element, name);
        return v && IsValue(*v);
    }

    // The default stands both for a missing name and for a value that is no number; HasValue can
    // still be true for the latter, such as a plain string.
    double GetDouble(const char* name, double defaultValue) const override
    {
        const Value* v = doc->Find(element, name);
        if (!v)
            return defaultValue;
        auto n = AsNumber(*v);
        return n ? *n : defaultValue;
    }

    float GetFloat(const char* name, float defaultValue) const override
    {
        const Value* v = doc->Find(element, name);
        if (!v)
            return defaultValue;
        auto n = AsNumber(*v);
        return n ? static_cast<float>(*n) : defaultValue;
    }

    int GetInt(const char* name, int defaultValue) const override
    {
        const Value* v = doc->Find(element, name);
        if (!v)
            return defaultValue;
        constexpr int lo = std::numeric_limits<int>::min();
        constexpr int hi = std::numeric_limits<int>::max();
        // Integers are clamped to the range of int before the cast: 5000000000 gives 2147483647.
        // The library reports negative integers as Int and the others as UInt, so both kinds need
        // a branch.
        if (v->kind == Kind::Int)
            return v->i < lo ? lo : v->i > hi ? hi : int(v->i);
        if (v->kind == Kind::UInt)
            return v->u > uint64_t(hi) ? hi : int(v->u);
        auto n = AsNumber(*v);
        if (!n || std::isnan(*n))
            return defaultValue;
        // Fractions are cut towards zero, 2.9 to 2 and -2.9 to -2. The limits are tested before
        // the cast because converting a double outside int's range is undefined; Infinity gives
        // the highest int, while NaN has already returned the default.
        const double t = std::trunc(*n);
        if (t <= double(lo))
            return lo;
        if (t >= double(hi))
            return hi;
        return int(t);
    }

    bool GetBool(const char* name, bool defaultValue) const override
    {
        const Value* v = doc->Find(element, name);
        if (!v)
            return defaultValue;
        if (v->kind == Kind::Bool)
            return v->b;
        auto n = AsNumber(*v);
        // A number is true unless it is zero. NaN compares unequal to 0.0 and so reads as true.
        return n ? *n != 0.0 : defaultValue;
    }

    bool GetFloats(const char* name, float* values, int count) const override
    {
        const Value* v = doc->Find(element, name);
        if (!v || !values || count <= 0 || v->kind != Kind::Array || v->range.count == 0)
            return false;
        // Entries are converted into a local array first, so a bad one leaves values untouched.
        // Three entries with a count of 4 write three floats, and the fourth keeps what it held.
        float read[64];
        const size_t n = std::min<size_t>({size_t(v->range.count), size_t(count), std::size(read)});
        const Value* items = doc->items.data() + v->range.first;
        for (size_t i = 0; i < n; ++i)
        {
            auto x = AsNumber(items[i]);
            if (!x)
                return false;
            read[i] = static_cast<float>(*x);
        }
        std::memcpy(values, read, n * sizeof(float));
        return true;
    }

private:
    const Document* doc;
    uint32_t element;
    std::vector<InputElement>* wrappers;
    mutable std::vector<uint32_t> valueNames; // member positions, built on the first call when needed
    mutable bool namesBuilt = false;
};

// ---- Documents being written ----

class OutputElement;

enum class OutKind : uint8_t
{
    None, // a name whose value is being replaced
    Double,
    Int,
    Bool,
    Floats,
    Element,
    Array
};

// A name with the value last given to it; kind tells which union member is set. Float arrays,
// element lists and elements live in the document's tables, so an entry holds only positions into
// them.
struct OutEntry
{
    uint32_t nameOffset; // into OutputDocument::names
    uint32_t nameLength;
    uint32_t hash;
    OutKind kind = OutKind::None;
    union
    {
        double d;
        int i;
        bool b;
        struct
        {
            uint32_t first;
            uint32_t count;
        } range; // floats in OutputDocument::floats, or elements in OutputDocument::arrayItems
        uint32_t element; // index in OutputDocument::elements
    };
    OutEntry() : d(0.0) {}
};

// Everything one output file holds. Elements are owned here, flat; an element replaced by writing
// its name again stays allocated (unreferenced) until the file object goes.
struct OutputDocument
{
    std::string names;
    std::vector<float> floats;
    std::vector<uint32_t> arrayItems;
    std::vector<std::unique_ptr<OutputElement>> elements;

    uint32_t NewElement();
};

// One element being written: its entries in the order their names were first written.
class OutputElement : public TextOutput
{
public:
    explicit OutputElement(OutputDocument* d) : doc(d) {}

    // Writing a name that exists starts an empty element in its place; one handed out earlier
    // under that name can still be filled but is not printed.
    TextOutput* CreateSubElement(const char* name) override
    {
        OutEntry* e = Slot(name);
        if (!e)
            return nullptr;
        const uint32_t index = doc->NewElement();
        e->kind = OutKind::Element;
        e->element = index;
        return doc->elements[index].get();
    }

    std::vector<TextOutput*> CreateArray(const char* name, int count) override
    {
        std::vector<TextOutput*> result;
        OutEntry* e = Slot(name);
        if (!e)
            return result;
        const size_t at = size_t(e - entries.data());
        // A count of zero or less still writes the name, with an empty array.
        const uint32_t n = count > 0 ? uint32_t(count) : 0;
        std::vector<uint32_t> made(n);
        for (uint32_t i = 0; i < n; ++i)
            made[i] = doc->NewElement();
        entries[at].kind = OutKind::Array;
        entries[at].range.first = uint32_t(doc->arrayItems.size());
        entries[at].range.count = n;
        doc->arrayItems.insert(doc->arrayItems.end(), made.begin(), made.end());
        result.reserve(n);
        for (uint32_t i : made)
            result.push_back(doc->elements[i].get());
        return result;
    }

    // The float is widened exactly and printed as that double, so 0.1f appears as
    // 0.10000000149011612 and reads back to the same float.
    void SetFloat(const char* name, float value) override { SetDouble(name, double(value)); }
    void SetDouble(const char* name, double value) override
    {
        if (OutEntry* e = Slot(name))
        {
            e->kind = OutKind::Double;
            e->d = value;
        }
    }
    void SetInt(const char* name, int value) override
    {
        if (OutEntry* e = Slot(name))
        {
            e->kind = OutKind::Int;
            e->i = value;
        }
    }
    void SetBool(const char* name, bool value) override
    {
        if (OutEntry* e = Slot(name))
        {
            e->kind = OutKind::Bool;
            e->b = value;
        }
    }
    void SetFloats(const char* name, const float* values, int count) override
    {
        OutEntry* e = Slot(name);
        if (!e)
            return;
        // Null values or a count of zero or less give an empty array, printed as []. Read back,
        // that counts as an element array, so HasArray is true and GetFloats returns false.
        const uint32_t n = values && count > 0 ? uint32_t(count) : 0;
        e->kind = OutKind::Floats;
        e->range.first = uint32_t(doc->floats.size());
        e->range.count = n;
        doc->floats.insert(doc->floats.end(), values, values + n);
    }

    const std::vector<OutEntry>& Entries() const { return entries; }

private:
    // The entry of that name, emptied for a new value; a new entry at the end for a new name.
    OutEntry* Slot(const char* name)
    {
        if (!name)
            return nullptr;
        const size_t length = std::strlen(name);
        const uint32_t hash = HashName(name, length);
        const uint32_t found = Lookup(name, length, hash);
        if (found != kNone)
        {
            // The entry keeps its place in the output order; only its value is replaced. Floats
            // and elements it referred to stay in the document's tables, unprinted.
            entries[found].kind = OutKind::None;
            return &entries[found];
        }
        OutEntry e;
        e.nameOffset = uint32_t(doc->names.size());
        e.nameLength = uint32_t(length);
        e.hash = hash;
        doc->names.append(name, length);
        entries.push_back(e);
        // The first 8 entries are found by scanning; the ninth builds the index, and from then on
        // each new entry joins it. The returned pointer is good until the next new name, which may
        // move the entries.
        if (!table.empty() || entries.size() > kLinearLimit)
            Index(uint32_t(entries.size() - 1));
        return &entries.back();
    }

    bool Same(const OutEntry& e, const char* name, size_t length, uint32_t hash) const
    {
        return e.hash == hash && e.nameLength == length &&
               std::memcmp(doc->names.data() + e.nameOffset, name, length) == 0;
    }

    uint32_t Lookup(const char* name, size_t length, uint32_t hash) const
    {
        if (table.empty())
        {
            for (uint32_t k = 0; k < entries.size(); ++k)
                if (Same(entries[k], name, length, hash))
                    return k;
            return kNone;
        }
        const uint32_t mask = uint32_t(table.size() - 1);
        for (uint32_t slot = hash & mask; table[slot] != kNone; slot = (slot + 1) & mask)
            if (Same(entries[table[slot]], name, length, hash))
                return table[slot];
        return kNone;
    }

    // Adds the newest entry to the index, growing it (and indexing every entry) when it fills.
    void Index(uint32_t newest)
    {
        // Keeps at least two slots per entry, so that probes meet an empty one. The ninth entry
        // makes 64 slots, as 32 is below 4 x 9; at 33 entries 64 is below 66 and 256 are made. A
        // rebuild inserts the newest entry too, hence the return.
        if (table.size() < 2 * entries.size())
        {
            size_t size = 32;
            while (size < 4 * entries.size())
                size *= 2;
            table.assign(size, kNone);
            for (uint32_t k = 0; k < entries.size(); ++k)
                Insert(k);
            return;
        }
        Insert(newest);
    }

    void Insert(uint32_t k)
    {
        // Does not look for an equal name, as Slot adds an entry only after Lookup has found none.
        const uint32_t mask = uint32_t(table.size() - 1);
        uint32_t slot = entries[k].hash & mask;
        while (table[slot] != kNone)
            slot = (slot + 1) & mask;
        table[slot] = k;
    }

    OutputDocument* doc;
    std::vector<OutEntry> entries;
    std::vector<uint32_t> table; // entry positions by name hash, kNone when empty; none while small
};

uint32_t OutputDocument::NewElement()
{
    // The element's address does not change later, as growing the vector moves only the owning
    // pointers; that keeps the pointers given to callers valid.
    elements.push_back(std::make_unique<OutputElement>(this));
    return uint32_t(elements.size() - 1);
}

// ---- Printing ----

// Indentation stops growing past this depth, so a deeply nested document stays linear in size.
constexpr size_t kMaxIndentDepth = 64;

void Indent(std::string& out, size_t depth)
{
    // Depth 3 gives 6 spaces, while depth 100 gives 128, the same as depth 64.
    out.append(2 * std::min(depth, kMaxIndentDepth), ' ');
}

// A name as a JSON string. Plain names are copied; others go through the JSON library, which
// escapes them and replaces bytes that are not UTF-8.
void AppendName(std::string& out, const char* name, size_t length)
{
    bool plain = true;
    for (size_t i = 0; i < length && plain; ++i)
    {
        // Plain means printable ASCII without the quote and the backslash; a control character,
        // DEL or a byte from 0x80 up takes the slower path.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        plain = c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    }
    if (plain)
    {
        out.push_back('"');
        out.append(name, length);
        out.push_back('"');
    }
    else
        out += Json(std::string(name, length)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A double in the shortest form that reads back to the same double. Floats keep a decimal point
// or an exponent so they stay floats in the file: "1.0", "0.25", "1e-05", "1.5e+20". Non-finite
// values are written as the special texts.
void AppendDouble(std::string& out, double v)
{
    // These spellings have to match kNaN, kInfinity and kMinusInfinity, or the reader would treat
    // them as ordinary strings. NaN is tested first, so its sign is not written.
    if (std::isnan(v))
    {
        out += "\"NaN\"";
        return;
    }
    if (std::isinf(v))
    {
        out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        return;
    }
    // The sign bit also catches negative zero, which a comparison with 0 would miss; it is written
    // as -0.0.
    if (std::signbit(v))
    {
        out.push_back('-');
        v = -v;
    }
    if (v == 0.0)
    {
        out += "0.0";
        return;
    }
    // Shortest digits d1.d2d3...e±x, then laid out with a plain decimal point for exponents from
    // -5 to 14 and in exponent form otherwise.
    char sci[32];
    // Without a precision, to_chars gives the fewest digits that identify the double, at most 17,
    // so both buffers suffice.
    const auto r = std::to_chars(sci, sci + sizeof(sci), v, std::chars_format::scientific);
    const char* e = std::find(sci, r.ptr, 'e');
    char digits[24];
    int length = 0;
    for (const char* p = sci; p < e; ++p)
        if (*p != '.')
            digits[length++] = *p;
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so a plus is stepped over.
    std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
    const int n = exponent + 1; // digits before the decimal point
    if (length <= n && n <= 15)
    {
        // A whole number: 1500 has the digits 15 and n = 4, so two zeros and .0 follow.
        out.append(digits, size_t(length));
        out.append(size_t(n - length), '0');
        out += ".0";
    }
    else if (0 < n && n <= 15)
    {
        // The point falls among the digits: 12.5 has the digits 125 and n = 2.
        out.append(digits, size_t(n));
        out.push_back('.');
        out.append(digits + n, size_t(length - n));
    }
    else if (-4 < n && n <= 0)
    {
        // Smaller than 1: 0.00025 has the digits 25 and n = -3, so three zeros follow the point.
        // With n = -4, as in 1e-05, the exponent form is already used.
        out += "0.";
        out.append(size_t(-n), '0');
        out.append(digits, size_t(length));
    }
    else
    {
        // One digit stands before the point: 1.5e+20 has n = 21 and x = 20. The exponent gets at
        // least two digits, so 5 is written as 05.
        out.push_back(digits[0]);
        if (length > 1)
        {
            out.push_back('.');
            out.append(digits + 1, size_t(length - 1));
        }
        out.push_back('e');
        const int x = n - 1;
        out.push_back(x < 0 ? '-' : '+');
        const int a = x < 0 ? -x : x;
        if (a < 10)
            out.push_back('0');
        char buffer[8];
        const auto q = std::to_chars(buffer, buffer + sizeof(buffer), a);
        out.append(buffer, q.ptr);
    }
}

void AppendInt(std::string& out, int v)
{
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof(buffer), v);
    out.append(buffer, r.ptr);
}

// Prints the document as JSON, two spaces of indentation per level, one entry a line, without
// recursion: an explicit stack holds the open elements and arrays.
std::string Print(const OutputDocument& doc, const OutputElement& root)
{
    struct Frame
    {
        const OutputElement* element; // null for an array
        uint32_t first;               // an array's entries in arrayItems
        uint32_t count;
        uint32_t next = 0;
    };
    std::string out;
    out.reserve(4096 + doc.elements.size() * 256);
    std::vector<Frame> stack;

    // Writes "{}" or opens the element.
    auto open = [&](const OutputElement* e) {
        // An empty element is finished at once and never pushed, so each frame on the stack has an
        // entry to print before its closing bracket.
        if (e->Entries().empty())
            out += "{}";
        else
        {
            out += "{\n";
            stack.push_back(Frame{e, 0, uint32_t(e->Entries().size())});
        }
    };

    open(&root);
    while (!stack.empty())
    {
        const size_t depth = stack.size();
        // This refers into stack, which open and the Array case may reallocate. What is needed
        // from f is therefore read, and next advanced, before anything is pushed, and f is not
        // used afterwards.
        Frame& f = stack.back();
        if (f.next == f.count)
        {
            // The bracket goes on its own line, one level out from the entries, since depth still
            // counts the frame being closed.
            out.push_back('\n');
            Indent(out, depth - 1);
            out.push_back(f.element ? '}' : ']');
            stack.pop_back();
            continue;
        }
        // The comma is written before each later entry, so none trails the last one.
        if (f.next > 0)
            out += ",\n";
        Indent(out, depth);
        const uint32_t at = f.next++;
        if (!f.element)
        {
            open(doc.elements[doc.arrayItems[f.first + at]].get());
            continue;
        }
        const OutEntry& entry = f.element->Entries()[at];
        AppendName(out, doc.names.data() + entry.nameOffset, entry.nameLength);
        out += ": ";
        switch (entry.kind)
        {
        // Left only when storing the new value was cut short, for instance by a failed allocation;
        // the name then reads back as a null, which is not a value.
        case OutKind::None:
            out += "null";
            break;
        case OutKind::Double:
            AppendDouble(out, entry.d);
            break;
        case OutKind::Int:
            AppendInt(out, entry.i);
            break;
        case OutKind::Bool:
            out += entry.b ? "true" : "false";
            break;
        case OutKind::Floats:
            if (entry.range.count == 0)
                out += "[]";
            else
            {
                out += "[\n";
                for (uint32_t k = 0; k < entry.range.count; ++k)
                {
                    if (k > 0)
                        out += ",\n";
                    Indent(out, depth + 1);
                    AppendDouble(out, double(doc.floats[entry.range.first + k]));
                }
                out.push_back('\n');
                Indent(out, depth);
                out.push_back(']');
            }
            break;
        case OutKind::Element:
            open(doc.elements[entry.element].get());
            break;
        case OutKind::Array:
            if (entry.range.count == 0)
                out += "[]";
            else
            {
                out += "[\n";
                // The elements are not printed here: the following rounds of the loop write them
                // and the closing bracket, and then come back to this element's next entry.
                stack.push_back(Frame{nullptr, entry.range.first, entry.range.count});
            }
            break;
        }
    }
    out.push_back('\n');
    return out;
}
} // namespace

// ---- TextFileInput ----

struct TextFileInput::Impl
{
    // The document and the wrapper list must keep their addresses, as the wrappers and root point
    // at them; this struct sits on the heap, behind the unique_ptr, for as long as the file object
    // lives.
    Document document;
    std::vector<InputElement> elements; // one per element of the document, by index
    InputElement root{&document, kNone, &elements};
    bool good = false;
    std::string error = "nothing loaded";

    void Clear()
    {
        // The error text is left as it was, so callers that fail set it afterwards. Elements
        // handed out from the previous load are invalid from here on.
        root.Reset(kNone);
        elements.clear();
        document.Clear();
        good = false;
    }
};

TextFileInput::TextFileInput(orvel::base::MemoryInterface*) : impl(std::make_unique<Impl>()) {}
TextFileInput::~TextFileInput() = default;

bool TextFileInput::Load(const char* filename)
{
    // The old content goes first, so a failed load never leaves the previous document readable.
    impl->Clear();
    if (!filename || !*filename)
    {
        impl->error = "no file name given";
        ORVEL_WARN("TextFileInput: " << impl->error);
        return false;
    }
    std::string text;
    std::string why;
    if (!orvel::base::FileLoader::GetFileLoader()->LoadText(filename, text, kMaxFileBytes, &why))
    {
        impl->error = std::string(filename) + ": cannot be read (" + why + ")";
        ORVEL_WARN("TextFileInput: " << impl->error);
        // The failure has been reported, so errno is reset rather than left for a later check to
        // misread.
        errno = 0;
        return false;
    }
    if (!LoadFromText(text))
    {
        // LoadFromText has set the error and logged it; the stored text gains the file name here.
        impl->error = std::string(filename) + ": " + impl->error;
        return false;
    }
    return true;
}

bool TextFileInput::LoadFromText(const std::string& text)
{
    impl->Clear();
    try
    {
        // The builder fills the document directly, so a parse that stops halfway leaves partial
        // tables, which the Clear below drops. Text after the first complete value is a parse
        // error as well.
        DocumentBuilder builder(impl->document);
        if (!Json::sax_parse(text, &builder))
        {
            impl->Clear();
            impl->error = builder.error.empty() ? std::string("the text could not be parsed") : builder.error;
            ORVEL_WARN("TextFileInput: malformed text: " << impl->error);
            return false;
        }
        // An array or a bare number parses, but has no names to read by.
        if (builder.rootValue.kind != Kind::Object)
        {
            impl->Clear();
            impl->error = "the text is not an element (the top level must be an object)";
            ORVEL_WARN("TextFileInput: " << impl->error);
            return false;
        }
        Document& d = impl->document;
        d.root = builder.rootValue.element;
        // Wrapper i stands for element i, which GetSubElement and GetArray rely on.
        impl->elements.reserve(d.elements.size());
        for (uint32_t i = 0; i < d.elements.size(); ++i)
            impl->elements.emplace_back(&d, i, &impl->elements);
    }
    catch (const std::exception& e)
    {
        // Reached when memory runs out, for example; syntax errors come through parse_error
        // instead.
        impl->Clear();
        impl->error = e.what();
        ORVEL_WARN("TextFileInput: malformed text: " << impl->error);
        return false;
    }
    impl->root.Reset(impl->document.root);
    // Set only once the tables and wrappers are complete, so an exception on the way leaves Good
    // false.
    impl->good = true;
    impl->error.clear();
    return true;
}

bool TextFileInput::Good() const
{
    return impl->good;
}

const std::string& TextFileInput::GetErrorText() const
{
    return impl->error;
}

// The reads on the file object go to the root element. Until a load succeeds its element is kNone,
// for which Find gives null, so reads return null, false, empty lists or the given defaults.
TextInput* TextFileInput::GetSubElement(const char* name)
{
    return impl->root.GetSubElement(name);
}
bool TextFileInput::HasArray(const char* name) const
{
    return impl->root.HasArray(name);
}
std::vector<TextInput*> TextFileInput::GetArray(const char* name)
{
    return impl->root.GetArray(name);
}
const char* TextFileInput::GetValueName(int i) const
{
    return impl->root.GetValueName(i);
}
bool TextFileInput::HasValue(const char* name) const
{
    return impl->root.HasValue(name);
}
float TextFileInput::GetFloat(const char* name, float defaultValue) const
{
    return impl->root.GetFloat(name, defaultValue);
}
double TextFileInput::GetDouble(const char* name, double defaultValue) const
{
    return impl->root.GetDouble(name, defaultValue);
}
int TextFileInput::GetInt(const char* name, int defaultValue) const
{
    return impl->root.GetInt(name, defaultValue);
}
bool TextFileInput::GetBool(const char* name, bool defaultValue) const
{
    return impl->root.GetBool(name, defaultValue);
}
bool TextFileInput::GetFloats(const char* name, float* values, int count) const
{
    return impl->root.GetFloats(name, values, count);
}

// ---- TextFileOutput ----

struct TextFileOutput::Impl
{
    // The root is held apart from document.elements and is where Print starts. The elements below
    // it are owned by the document in one flat list, so they are destroyed without recursion.
    OutputDocument document;
    OutputElement root{&document};
};

TextFileOutput::TextFileOutput(orvel::base::MemoryInterface*) : impl(std::make_unique<Impl>()) {}
TextFileOutput::~TextFileOutput() = default;

std::string TextFileOutput::getText() const
{
    // Only reads the document, so it can be called midway and again after further writes.
    return Print(impl->document, impl->root);
}

bool TextFileOutput::Save(const char* filename) const
{
    if (!filename || !*filename)
    {
        ORVEL_WARN("TextFileOutput: no file name given; nothing saved.");
        return false;
    }
    std::string text;
    try
    {
        // Building the text can run out of memory; catching that here makes it a false return,
        // before the file is touched.
        text = getText();
    }
    catch (const std::exception& e)
    {
        ORVEL_WARN("TextFileOutput: cannot write " << filename << ": " << e.what());
        return false;
    }
    std::string why;
    if (!orvel::base::FileLoader::GetFileLoader()->Save(filename, text.data(), text.size(), &why))
    {
        ORVEL_WARN("TextFileOutput: cannot write " << filename << ": " << why);
        errno = 0;
        return false;
    }
    return true;
}

// The writes on the file object go to the root element. Pointers returned here and by nested
// elements stay valid until the file object is destroyed.
TextOutput* TextFileOutput::CreateSubElement(const char* name)
{
    return impl->root.CreateSubElement(name);
}
std::vector<TextOutput*> TextFileOutput::CreateArray(const char* name, int count)
{
    return impl->root.CreateArray(name, count);
}
void TextFileOutput::SetFloat(const char* name, float value)
{
    impl->root.SetFloat(name, value);
}
void TextFileOutput::SetDouble(const char* name, double value)
{
    impl->root.SetDouble(name, value);
}
void TextFileOutput::SetInt(const char* name, int value)
{
    impl->root.SetInt(name, value);
}
void TextFileOutput::SetBool(const char* name, bool value)
{
    impl->root.SetBool(name, value);
}
void TextFileOutput::SetFloats(const char* name, const float* values, int count)
{
    impl->root.SetFloats(name, values, count);
}
} // namespace orvel::crossplatform
