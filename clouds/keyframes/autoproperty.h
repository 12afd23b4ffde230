#pragma once
/*
  Auto-properties: named, ranged, described and streamable settings declared in one list per class.

  ---- Declaring a class's list -------------------------------------------------------------------

  Write the list as a macro with two parameters, one line per entry, and expand it inside the class
  with ORVEL_AUTO_PROPERTIES(Class, ListName, FirstOrdinal, LIST):

    class Example
    {
    public:
        Example() { InitializePropertiesDefinition(); }
        void SizeChanged();                 // change hooks are ordinary (possibly virtual) members

    #define ORVEL_EXAMPLE_PROPERTIES(P, C)                                                        \
        P(float, Speed, 1.0f, NO_DEFAULT, NO_RANGE, "Speed in metres per second.", NO_HOOK)         \
        C(Begin, Detail)                                                                          \
        P(int, Size, 32, DEFAULT(64), RANGE(8, 1024), "Texture size.", HOOK(SizeChanged))        \
        P(RenderingMode, Mode, RenderingMode(0), NO_DEFAULT, NO_RANGE, "Render mode.", NO_HOOK)    \
        C(End, Detail)
        ORVEL_AUTO_PROPERTIES(Example, Definition, 340, ORVEL_EXAMPLE_PROPERTIES)
    #undef ORVEL_EXAMPLE_PROPERTIES
    };

  A property entry is P(type, Name, initial, default, range, help, hook):
    type     bool, int, unsigned int, float, a 4-byte enumeration, vec3 or orvel::math::Vector3
    Name     the property's name; the value member is called exactly that
    initial  the member's value before any constructor code runs (`{}` zero-fills)
    default  DEFAULT(value) or NO_DEFAULT: what InitializeProperties<ListName>() passes to Init<Name>
    range    RANGE(min, max) or NO_RANGE: the closed interval Set<Name> clamps to (min is tested first)
    help     the text GetInfoFor<Name>() returns
    hook     HOOK(MemberFunction) or NO_HOOK: called after Set<Name> changes the value and after
             every Init<Name>; a virtual hook runs the most derived override
  A category entry is C(Begin, Name) or C(End, Name); the properties between belong to it.
  vec3 and Vector3 properties take neither range nor hook (and a Vector3 no default).

  The expansion declares the value members protected and leaves the access at public.
  FirstOrdinal is the ordinal of the first entry; each following entry, categories included, is 7
  higher. ListName is Definition for every class but the lightning renderer (State); an empty
  list is written ORVEL_AUTO_PROPERTIES(Class, State, 0, ORVEL_NO_AUTO_PROPERTIES).

  ---- What a class receives ------------------------------------------------------------------------

  For each property Name of type T (T is passed by value; a Vector3 by const reference):
    T Name;                                 the value member (protected), initialised to `initial`
    T GetName() const                       the value (a const reference for a Vector3); const for
                                            every type, enumerations and vec3 included, so that
                                            const objects can be read too
    void SetName(T)                         clamp to the range, return if unchanged (only when a range
                                            or a hook is declared), assign, call the hook. Floats
                                            compare with ==: -0.0 equals +0.0, a NaN always changes.
                                            vec3 and Vector3 assign without test or hook.
    void InitName(T)                        assign without range or test, then call the hook
                                            (a Vector3 property has none: it takes no default)
    static const char* GetInfoForName()
    static unsigned GetOrdinalOfName()
    static T GetMinimumOfName(), GetMaximumOfName()      only with a range
  For each category Name: static unsigned BeginOrdinalOfCategoryName(), EndOrdinalOfCategoryName().
  Once per list:
    void InitializePropertiesDefinition()                   Init<P>(default) for each declared default
    void StreamOutAutoPropertiesDefinition(std::ostream&) const   writes the binary property block
    void StreamInAutoPropertiesDefinition(std::istream&)    reads it, passing each value to Set<P>
  The walks visit the entries of this class's list in declaration order; a derived class with its
  own list has its own walks, and the base's stay reachable as Base::StreamOutAutoProperties...().

  The binary property block is the values in declaration order and nothing else: bool 1 byte (0 or
  1), int, unsigned int, float and enumerations 4 bytes, vec3 12 bytes, Vector3 its 16 bytes, all as
  held in memory (little-endian). On reading, a value whose bytes cannot all be read (end of stream,
  short read, a stream already failed) leaves that property unchanged; a non-zero byte for a bool
  reads as true.

  Interface properties (an abstract interface declaring what implementing classes provide):
    ORVEL_INTERFACE_PROPERTY(int, GridLength, "help")
  declares a pure virtual GetGridLength() const, a pure virtual SetGridLength(int) and a static
  GetInfoForGridLength(). A class whose list has a property of that name overrides both.
*/
#include "clouds/keyframes/shaderrecords.h"
#include "platform/math/vector3.h"

#include <bit>
#include <cstring>
#include <istream>
#include <ostream>
#include <type_traits>

namespace orvel::clouds
{
static_assert(std::endian::native == std::endian::little, "property blocks are little-endian as held in memory");

namespace autoproperty
{
// Types that a setter copies as they are: no range, no change test, no hook.
template <typename T> inline constexpr bool kPlainCopy = std::is_same_v<T, vec3> || std::is_same_v<T, orvel::math::Vector3>;

template <typename T> inline constexpr bool kIsVector3 = std::is_same_v<T, orvel::math::Vector3>;

// How a value is passed to a setter and returned by a getter: a Vector3 by const reference,
// everything else (vec3 included) by value.
template <typename T> using Param = std::conditional_t<kIsVector3<T>, const T&, T>;
template <typename T>
using Result = std::conditional_t<std::is_same_v<T, orvel::math::Vector3>, const orvel::math::Vector3&, T>;

struct NoRange
{
};
template <typename Lo, typename Hi> struct Range
{
    Lo lo;
    Hi hi;
};
template <typename Lo, typename Hi> constexpr Range<Lo, Hi> MakeRange(Lo lo, Hi hi) { return {lo, hi}; }

struct NoDefault
{
};
template <typename D> struct Default
{
    D value;
};
template <typename D> constexpr Default<D> MakeDefault(D value) { return {value}; }

struct NoHook
{
};

// The setter's algorithm: clamp (min first, then max), test for a change, assign, call the hook.
template <typename T, typename R, typename H> inline void SetValue(T& member, Param<T> value, const R& range, H&& hook)
{
    if constexpr (kPlainCopy<T>)
    {
        static_assert(std::is_same_v<R, NoRange> && std::is_same_v<std::decay_t<H>, NoHook>,
                      "vec3 and Vector3 properties take no range and no hook");
        member = value;
    }
    else
    {
        T v = value;
        if constexpr (!std::is_same_v<R, NoRange>)
        {
            const T lo = static_cast<T>(range.lo);
            const T hi = static_cast<T>(range.hi);
            if (lo > v)
                v = lo;
            if (v > hi)
                v = hi;
        }
        constexpr bool hasHook = !std::is_same_v<std::decay_t<H>, NoHook>;
        if constexpr (!std::is_same_v<R, NoRange> || hasHook)
        {
            if (v == member)
                return;
        }
        member = v;
        if constexpr (hasHook)
            hook();
    }
}

template <typename T, typename H> inline void InitValue(T& member, Param<T> value, H&& hook)
{
    member = value;
    if constexpr (!std::is_same_v<std::decay_t<H>, NoHook>)
    {
        static_assert(!kPlainCopy<T>, "vec3 and Vector3 properties take no hook");
        hook();
    }
}

// The declared default, when there is one, converted to the property's type.
template <typename T, typename D, typename F> inline void ApplyDefault(const Default<D>& d, F&& init)
{
    static_assert(!std::is_same_v<T, orvel::math::Vector3>, "Vector3 properties take no declared default");
    init(static_cast<T>(d.value));
}
template <typename T, typename F> inline void ApplyDefault(const NoDefault&, F&&) {}

// The value a read starts from: zero, or the zero vector.
template <typename T> inline T ReadTemporary()
{
    if constexpr (std::is_same_v<T, vec3>)
        return vec3(0.0f, 0.0f, 0.0f);
    else
        return T{};
}

// Reads exactly `size` bytes into `out`; false (and `out` untouched) when they cannot all be read.
inline bool ReadBytes(std::istream& is, void* out, std::streamsize size)
{
    unsigned char buffer[16];
    if (size < 0 || size > static_cast<std::streamsize>(sizeof(buffer)))
        return false;
    is.read(reinterpret_cast<char*>(buffer), size);
    if (!is || is.gcount() != size)
        return false;
    std::memcpy(out, buffer, static_cast<size_t>(size));
    return true;
}

template <typename T> inline constexpr bool kFourByteValue =
    std::is_same_v<T, int> || std::is_same_v<T, unsigned int> || std::is_same_v<T, float> || std::is_enum_v<T>;
} // namespace autoproperty

// ---- Value streaming, one form per property type ----

// Reads one value of the property block. The value is changed only when all its bytes were read;
// for a bool any non-zero byte is true.
inline bool ReadPropertyValue(std::istream& is, bool& value)
{
    unsigned char c = 0;
    if (!autoproperty::ReadBytes(is, &c, 1))
        return false;
    value = (c != 0);
    return true;
}
template <typename T> inline bool ReadPropertyValue(std::istream& is, T& value)
    requires(autoproperty::kFourByteValue<T> || autoproperty::kPlainCopy<T>)
{
    static_assert(!autoproperty::kFourByteValue<T> || sizeof(T) == 4, "a property value of this kind is 4 bytes");
    static_assert(!std::is_same_v<T, vec3> || sizeof(T) == 12);
    static_assert(!std::is_same_v<T, orvel::math::Vector3> || sizeof(T) == 16);
    return autoproperty::ReadBytes(is, &value, sizeof(T));
}

inline std::istream& StreamInValue(std::istream& is, bool& value)
{
    ReadPropertyValue(is, value);
    return is;
}
template <typename T> inline std::istream& StreamInValue(std::istream& is, T& value)
    requires(autoproperty::kFourByteValue<T> || autoproperty::kPlainCopy<T>)
{
    ReadPropertyValue(is, value);
    return is;
}

inline std::ostream& StreamOutValue(std::ostream& os, const bool& value)
{
    const char c = value ? 1 : 0;
    os.write(&c, 1);
    return os;
}
template <typename T> inline std::ostream& StreamOutValue(std::ostream& os, const T& value)
    requires(autoproperty::kFourByteValue<T> || autoproperty::kPlainCopy<T>)
{
    static_assert(!autoproperty::kFourByteValue<T> || sizeof(T) == 4, "a property value of this kind is 4 bytes");
    os.write(reinterpret_cast<const char*>(&value), sizeof(T));
    return os;
}
} // namespace orvel::clouds

// ==== The generator macros ==========================================================================

// An empty list.
#define ORVEL_NO_AUTO_PROPERTIES(P, C)

// ---- the optional parts of an entry, turned into values the templates above take ----
#define ORVEL_AP_RANGE_NO_RANGE ::orvel::clouds::autoproperty::NoRange{}
#define ORVEL_AP_RANGE_RANGE(lo, hi) ::orvel::clouds::autoproperty::MakeRange(lo, hi)
#define ORVEL_AP_DEFAULT_NO_DEFAULT ::orvel::clouds::autoproperty::NoDefault{}
#define ORVEL_AP_DEFAULT_DEFAULT(value) ::orvel::clouds::autoproperty::MakeDefault(value)
#define ORVEL_AP_HOOK_NO_HOOK ::orvel::clouds::autoproperty::NoHook{}
#define ORVEL_AP_HOOK_HOOK(function) [this] { this->function(); }

// ---- the bound accessors exist only for a ranged property ----
#define ORVEL_AP_BOUNDS_ARGS_NO_RANGE 0, 0, 0
#define ORVEL_AP_BOUNDS_ARGS_RANGE(lo, hi) 1, lo, hi
#define ORVEL_AP_BOUNDS(T, Name, ...) ORVEL_AP_BOUNDS_SELECT(T, Name, __VA_ARGS__)
#define ORVEL_AP_BOUNDS_SELECT(T, Name, ranged, lo, hi) ORVEL_AP_BOUNDS_##ranged(T, Name, lo, hi)
#define ORVEL_AP_BOUNDS_0(T, Name, lo, hi)
#define ORVEL_AP_BOUNDS_1(T, Name, lo, hi)                                                                       \
    static T GetMinimumOf##Name() { return static_cast<T>(lo); }                                                 \
    static T GetMaximumOf##Name() { return static_cast<T>(hi); }

// ---- one pass over the list per generated piece ----
#define ORVEL_AP_INDEX_PROPERTY(T, Name, Initial, Default, Range, Help, Hook) OrvelAutoPropertyIndex_##Name,
#define ORVEL_AP_INDEX_CATEGORY(Which, Name) OrvelAutoPropertyIndex_##Which##_##Name,

#define ORVEL_AP_MEMBERS_PROPERTY(T, Name, Initial, Default, Range, Help, Hook)                                  \
public:                                                                                                          \
    ::orvel::clouds::autoproperty::Result<T> Get##Name() const { return Name; }                                 \
    void Set##Name(::orvel::clouds::autoproperty::Param<T> value)                                                \
    {                                                                                                            \
        ::orvel::clouds::autoproperty::SetValue<T>(Name, value, ORVEL_AP_RANGE_##Range, ORVEL_AP_HOOK_##Hook);   \
    }                                                                                                            \
    /* A template only so that a Vector3 property has no initialiser at all. */                                \
    template <typename OrvelApType_ = T>                                                                         \
        requires(!::orvel::clouds::autoproperty::kIsVector3<OrvelApType_>)                                      \
    void Init##Name(::orvel::clouds::autoproperty::Param<T> value)                                               \
    {                                                                                                            \
        ::orvel::clouds::autoproperty::InitValue<T>(Name, value, ORVEL_AP_HOOK_##Hook);                           \
    }                                                                                                            \
    static const char* GetInfoFor##Name() { return Help; }                                                       \
    static unsigned int GetOrdinalOf##Name()                                                                     \
    {                                                                                                            \
        return OrvelAutoPropertyFirstOrdinal + 7u * OrvelAutoPropertyIndex_##Name;                               \
    }                                                                                                            \
    ORVEL_AP_BOUNDS(T, Name, ORVEL_AP_BOUNDS_ARGS_##Range)                                                       \
                                                                                                                 \
protected:                                                                                                       \
    T Name = Initial;

#define ORVEL_AP_MEMBERS_CATEGORY(Which, Name)                                                                   \
public:                                                                                                          \
    static unsigned int Which##OrdinalOfCategory##Name()                                                         \
    {                                                                                                            \
        return OrvelAutoPropertyFirstOrdinal + 7u * OrvelAutoPropertyIndex_##Which##_##Name;                     \
    }

// The lambda is generic so that its call of Init<Name> is only compiled for a declared default
// (a Vector3 property has no Init<Name>).
#define ORVEL_AP_DEFAULT_STEP(T, Name, Initial, Default, Range, Help, Hook)                                     \
    ::orvel::clouds::autoproperty::ApplyDefault<T>(ORVEL_AP_DEFAULT_##Default,                                   \
                                                   [this](const auto& v) { this->Init##Name(v); });
#define ORVEL_AP_WRITE_STEP(T, Name, Initial, Default, Range, Help, Hook)                                       \
    ::orvel::clouds::StreamOutValue(orvel_ap_stream_, Name);
#define ORVEL_AP_READ_STEP(T, Name, Initial, Default, Range, Help, Hook)                                        \
    {                                                                                                            \
        T orvel_ap_value_ = ::orvel::clouds::autoproperty::ReadTemporary<T>();                                  \
        if (::orvel::clouds::ReadPropertyValue(orvel_ap_stream_, orvel_ap_value_))                                \
            Set##Name(orvel_ap_value_);                                                                          \
    }
#define ORVEL_AP_NO_STEP(Which, Name)

// Expands a class's list inside the class definition. Leaves the access at public.
#define ORVEL_AUTO_PROPERTIES(Class, ListName, FirstOrdinal, LIST)                                               \
private:                                                                                                         \
    static constexpr unsigned int OrvelAutoPropertyFirstOrdinal = FirstOrdinal;                                  \
    enum : unsigned int                                                                                          \
    {                                                                                                            \
        LIST(ORVEL_AP_INDEX_PROPERTY, ORVEL_AP_INDEX_CATEGORY) OrvelAutoPropertyEntryCount                       \
    };                                                                                                           \
    LIST(ORVEL_AP_MEMBERS_PROPERTY, ORVEL_AP_MEMBERS_CATEGORY)                                                   \
                                                                                                                 \
public:                                                                                                          \
    /* Applies every declared default through Init<P>, in declaration order. */                                  \
    void InitializeProperties##ListName() { LIST(ORVEL_AP_DEFAULT_STEP, ORVEL_AP_NO_STEP) }                      \
    /* Writes the binary property block of this class's list. */                                                 \
    void StreamOutAutoProperties##ListName(std::ostream& orvel_ap_stream_) const                                 \
    {                                                                                                            \
        (void)orvel_ap_stream_;                                                                                  \
        LIST(ORVEL_AP_WRITE_STEP, ORVEL_AP_NO_STEP)                                                              \
    }                                                                                                            \
    /* Reads the binary property block, passing each value to its setter. */                                     \
    void StreamInAutoProperties##ListName(std::istream& orvel_ap_stream_)                                        \
    {                                                                                                            \
        (void)orvel_ap_stream_;                                                                                  \
        LIST(ORVEL_AP_READ_STEP, ORVEL_AP_NO_STEP)                                                               \
    }                                                                                                            \
    using OrvelAutoPropertyClass = Class;

// A pure virtual getter and setter pair with a help text, for an abstract interface.
#define ORVEL_INTERFACE_PROPERTY(T, Name, Help)                                                                  \
    virtual ::orvel::clouds::autoproperty::Result<T> Get##Name() const = 0;                                      \
    virtual void Set##Name(::orvel::clouds::autoproperty::Param<T> value) = 0;                                  \
    static const char* GetInfoFor##Name() { return Help; }
