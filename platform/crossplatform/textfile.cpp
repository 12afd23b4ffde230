#include "platform/crossplatform/textfile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/base/fileloader.h"
#include "platform/base/runtimeerror.h"

namespace orvel::crossplatform
{
namespace
{
using Json = nlohmann::ordered_json;

// The texts that stand for floats JSON cannot spell.
constexpr const char* kNaN = "NaN";
constexpr const char* kInfinity = "Infinity";
constexpr const char* kMinusInfinity = "-Infinity";

Json NumberToJson(double v)
{
    if (std::isnan(v))
        return Json(kNaN);
    if (std::isinf(v))
        return Json(v > 0 ? kInfinity : kMinusInfinity);
    return Json(v);
}

// A value read as a number: numbers as they are, bools as 0 or 1, the three special texts.
std::optional<double> AsNumber(const Json& v)
{
    if (v.is_number())
        return v.get<double>();
    if (v.is_boolean())
        return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_string())
    {
        const std::string& s = v.get_ref<const std::string&>();
        if (s == kNaN)
            return std::numeric_limits<double>::quiet_NaN();
        if (s == kInfinity)
            return std::numeric_limits<double>::infinity();
        if (s == kMinusInfinity)
            return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

// An array of elements: empty, or with at least one object (entries that are not objects are skipped).
bool IsElementArray(const Json& v)
{
    if (!v.is_array())
        return false;
    if (v.empty())
        return true;
    for (const Json& e : v)
        if (e.is_object())
            return true;
    return false;
}

bool IsValue(const Json& v)
{
    return !v.is_object() && !IsElementArray(v) && !v.is_null() && !v.is_discarded();
}

class JsonInputElement;

// Owns every element wrapper handed out for one document. The wrappers only point at each other,
// so however deep the document nests, nothing is destroyed recursively.
using ElementPool = std::vector<std::unique_ptr<JsonInputElement>>;

// One element of a parsed document; the document outlives it and never changes while it exists.
class JsonInputElement : public TextInput
{
public:
    JsonInputElement(const Json* n, ElementPool* p) : node(n && n->is_object() ? n : nullptr), pool(p) {}

    // Points the (root) element at another node; the pool is emptied by its owner.
    void Reset(const Json* n)
    {
        node = n && n->is_object() ? n : nullptr;
        subElements.clear();
        arrays.clear();
        valueNames.clear();
        namesBuilt = false;
    }

    JsonInputElement* Make(const Json* n)
    {
        pool->push_back(std::make_unique<JsonInputElement>(n, pool));
        return pool->back().get();
    }

    const Json* Find(const char* name) const
    {
        if (!node || !name)
            return nullptr;
        auto it = node->find(name);
        return it == node->end() ? nullptr : &*it;
    }

    TextInput* GetSubElement(const char* name) override
    {
        const Json* v = Find(name);
        if (!v || !v->is_object())
            return nullptr;
        JsonInputElement*& slot = subElements[name];
        if (!slot)
            slot = Make(v);
        return slot;
    }

    bool HasArray(const char* name) const override
    {
        const Json* v = Find(name);
        return v && IsElementArray(*v);
    }

    std::vector<TextInput*> GetArray(const char* name) override
    {
        std::vector<TextInput*> result;
        const Json* v = Find(name);
        if (!v || !IsElementArray(*v))
            return result;
        auto& list = arrays[name];
        if (list.empty())
        {
            for (const Json& e : *v)
                if (e.is_object())
                    list.push_back(Make(&e));
        }
        result.assign(list.begin(), list.end());
        return result;
    }

    const char* GetValueName(int i) const override
    {
        if (!namesBuilt)
        {
            if (node)
                for (auto it = node->begin(); it != node->end(); ++it)
                    // A name holding a NUL character cannot be asked for by name: it is not listed.
                    if (IsValue(it.value()) && it.key().find('\0') == std::string::npos)
                        valueNames.push_back(it.key());
            namesBuilt = true;
        }
        if (i < 0 || size_t(i) >= valueNames.size())
            return nullptr;
        return valueNames[size_t(i)].c_str();
    }

    bool HasValue(const char* name) const override
    {
        const Json* v = Find(name);
        return v && IsValue(*v);
    }

    double GetDouble(const char* name, double defaultValue) const override
    {
        const Json* v = Find(name);
        if (!v)
            return defaultValue;
        auto n = AsNumber(*v);
        return n ? *n : defaultValue;
    }

    float GetFloat(const char* name, float defaultValue) const override
    {
        const Json* v = Find(name);
        if (!v)
            return defaultValue;
        auto n = AsNumber(*v);
        return n ? static_cast<float>(*n) : defaultValue;
    }

    int GetInt(const char* name, int defaultValue) const override
    {
        const Json* v = Find(name);
        if (!v)
            return defaultValue;
        if (v->is_number_integer() && !v->is_number_unsigned())
        {
            const int64_t i = v->get<int64_t>();
            if (i < std::numeric_limits<int>::min())
                return std::numeric_limits<int>::min();
            if (i > std::numeric_limits<int>::max())
                return std::numeric_limits<int>::max();
            return int(i);
        }
        if (v->is_number_unsigned())
        {
            const uint64_t u = v->get<uint64_t>();
            return u > uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(u);
        }
        auto n = AsNumber(*v);
        if (!n || std::isnan(*n))
            return defaultValue;
        const double t = std::trunc(*n);
        if (t <= double(std::numeric_limits<int>::min()))
            return std::numeric_limits<int>::min();
        if (t >= double(std::numeric_limits<int>::max()))
            return std::numeric_limits<int>::max();
        return int(t);
    }

    bool GetBool(const char* name, bool defaultValue) const override
    {
        const Json* v = Find(name);
        if (!v)
            return defaultValue;
        if (v->is_boolean())
            return v->get<bool>();
        auto n = AsNumber(*v);
        return n ? *n != 0.0 : defaultValue;
    }

    bool GetFloats(const char* name, float* values, int count) const override
    {
        const Json* v = Find(name);
        if (!v || !values || count <= 0 || !v->is_array() || v->empty())
            return false;
        float read[64];
        const size_t n = std::min<size_t>({v->size(), size_t(count), std::size(read)});
        for (size_t i = 0; i < n; ++i)
        {
            auto x = AsNumber((*v)[i]);
            if (!x)
                return false;
            read[i] = static_cast<float>(*x);
        }
        std::memcpy(values, read, n * sizeof(float));
        return true;
    }

private:
    const Json* node = nullptr;
    ElementPool* pool;
    std::map<std::string, JsonInputElement*> subElements;
    std::map<std::string, std::vector<JsonInputElement*>> arrays;
    mutable std::vector<std::string> valueNames;
    mutable bool namesBuilt = false;
};

// One element being written: its entries in the order they were first written.
class OutputElement : public TextOutput
{
public:
    struct Entry
    {
        std::string name;
        Json value;                                    // a plain value, when no element or array
        std::unique_ptr<OutputElement> element;        // a sub-element
        std::vector<std::unique_ptr<OutputElement>> array;
        bool isArray = false;
    };

    Entry* Slot(const char* name)
    {
        if (!name)
            return nullptr;
        for (Entry& e : entries)
            if (e.name == name)
            {
                e.value = Json();
                e.element.reset();
                e.array.clear();
                e.isArray = false;
                return &e;
            }
        entries.push_back(Entry{name, Json(), nullptr, {}, false});
        return &entries.back();
    }

    TextOutput* CreateSubElement(const char* name) override
    {
        Entry* e = Slot(name);
        if (!e)
            return nullptr;
        e->element = std::make_unique<OutputElement>();
        return e->element.get();
    }

    std::vector<TextOutput*> CreateArray(const char* name, int count) override
    {
        std::vector<TextOutput*> result;
        Entry* e = Slot(name);
        if (!e)
            return result;
        e->isArray = true;
        for (int i = 0; i < count; ++i)
        {
            e->array.push_back(std::make_unique<OutputElement>());
            result.push_back(e->array.back().get());
        }
        return result;
    }

    void SetFloat(const char* name, float value) override { SetDouble(name, double(value)); }
    void SetDouble(const char* name, double value) override
    {
        if (Entry* e = Slot(name))
            e->value = NumberToJson(value);
    }
    void SetInt(const char* name, int value) override
    {
        if (Entry* e = Slot(name))
            e->value = Json(value);
    }
    void SetBool(const char* name, bool value) override
    {
        if (Entry* e = Slot(name))
            e->value = Json(value);
    }
    void SetFloats(const char* name, const float* values, int count) override
    {
        Entry* e = Slot(name);
        if (!e)
            return;
        Json a = Json::array();
        for (int i = 0; values && i < count; ++i)
            a.push_back(NumberToJson(double(values[i])));
        e->value = std::move(a);
    }

    Json ToJson() const
    {
        Json j = Json::object();
        for (const Entry& e : entries)
        {
            if (e.element)
                j[e.name] = e.element->ToJson();
            else if (e.isArray)
            {
                Json a = Json::array();
                for (const auto& x : e.array)
                    a.push_back(x->ToJson());
                j[e.name] = std::move(a);
            }
            else
                j[e.name] = e.value;
        }
        return j;
    }

private:
    std::vector<Entry> entries;
};
} // namespace

// ---- TextFileInput ----

struct TextFileInput::Impl
{
    Json document;
    ElementPool pool;
    JsonInputElement root{nullptr, &pool};
    bool good = false;
    std::string error = "nothing loaded";
};

TextFileInput::TextFileInput(orvel::base::MemoryInterface*) : impl(std::make_unique<Impl>()) {}
TextFileInput::~TextFileInput() = default;

bool TextFileInput::Load(const char* filename)
{
    impl->root.Reset(nullptr);
    impl->pool.clear();
    impl->document = Json();
    impl->good = false;
    if (!filename || !*filename)
    {
        impl->error = "no file name given";
        ORVEL_WARN("TextFileInput: " << impl->error);
        return false;
    }
    std::string text;
    if (!orvel::base::FileLoader::GetFileLoader()->LoadText(filename, text))
    {
        impl->error = std::string(filename) + ": cannot be read";
        ORVEL_WARN("TextFileInput: " << impl->error);
        errno = 0;
        return false;
    }
    if (!LoadFromText(text))
    {
        impl->error = std::string(filename) + ": " + impl->error;
        return false;
    }
    return true;
}

bool TextFileInput::LoadFromText(const std::string& text)
{
    impl->root.Reset(nullptr);
    impl->pool.clear();
    impl->document = Json();
    impl->good = false;
    try
    {
        Json parsed = Json::parse(text);
        if (!parsed.is_object())
        {
            impl->error = "the text is not an element (the top level must be an object)";
            ORVEL_WARN("TextFileInput: " << impl->error);
            return false;
        }
        impl->document = std::move(parsed);
    }
    catch (const std::exception& e)
    {
        impl->error = e.what();
        ORVEL_WARN("TextFileInput: malformed text: " << impl->error);
        return false;
    }
    impl->root.Reset(&impl->document);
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
    OutputElement root;
};

TextFileOutput::TextFileOutput(orvel::base::MemoryInterface*) : impl(std::make_unique<Impl>()) {}
TextFileOutput::~TextFileOutput() = default;

std::string TextFileOutput::getText() const
{
    return impl->root.ToJson().dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool TextFileOutput::Save(const char* filename) const
{
    if (!filename || !*filename)
    {
        ORVEL_WARN("TextFileOutput: no file name given; nothing saved.");
        return false;
    }
    const std::string text = getText();
    if (!orvel::base::FileLoader::GetFileLoader()->Save(filename, text.data(), text.size()))
    {
        ORVEL_WARN("TextFileOutput: cannot write " << filename);
        errno = 0;
        return false;
    }
    return true;
}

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
