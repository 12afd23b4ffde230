/*
 * Stores typed property values, ties them to animation curves per layer, and leaves the lifetime
 * of objects to a manager. Numbers are converted to the property's own type on the way in and to
 * the requested type on the way out, while strings stay apart from numbers. Curve nodes and curves
 * are made on demand by GetCurve; evaluation looks for a curve in the layers of a stack and falls
 * back to the static value. Destroying the manager frees the objects registered with it, so
 * pointers to them end there.
 */
#include "applications/aerochron/fbx/fbxobject.h"
#include "applications/aerochron/fbx/fbxanimation.h"
#include "applications/aerochron/fbx/fbxscene.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace orvel::fbx
{
namespace
{
const char* const kXYZ[3] = {"X", "Y", "Z"};

// The value a number gets in a property of type `type`.
std::variant<bool, int, double, Double3, std::string> Convert(PropertyType type, double x, const Double3& v)
{
    // Callers pass the number both as a scalar and as a triple, and the type picks which one is
    // used.
    switch (type)
    {
    case PropertyType::Bool: return x != 0.0;
    case PropertyType::Int:
        // Casting NaN or an out-of-range double to int is undefined in C++, hence the three
        // guards. NaN would slip past both comparisons. 3e9 becomes 2147483647, and -2.7 is cut to
        // -2.
        if (std::isnan(x))
            return 0;
        if (x >= 2147483647.0)
            return INT32_MAX;
        if (x <= -2147483648.0)
            return INT32_MIN;
        return (int)x;
    case PropertyType::Double: return x;
    case PropertyType::Double3: return v;
    case PropertyType::String: break;
    }
    return std::string();
}
} // namespace

// ---- Property ----

Property::Property(Object* o, const char* n, PropertyType t) : owner(o), name(n ? n : ""), type(t)
{
    // From here on the variant holds the alternative that the type names. The setters keep it so,
    // and the std::get calls in the getters would throw otherwise.
    switch (type)
    {
    case PropertyType::Bool: value = false; break;
    case PropertyType::Int: value = 0; break;
    case PropertyType::Double: value = 0.0; break;
    case PropertyType::Double3: value = Double3(); break;
    case PropertyType::String: value = std::string(); break;
    }
}

void Property::Set(bool v)
{
    Set(v ? 1.0 : 0.0);
}

void Property::Set(int v)
{
    // A double holds every 32-bit int exactly, so the detour loses nothing.
    Set((double)v);
}

void Property::Set(double v)
{
    // A string property ignores numbers. A Double3 property gets the number in all three
    // components.
    if (type != PropertyType::String)
        value = Convert(type, v, Double3(v, v, v));
}

void Property::Set(const Double3& v)
{
    // Scalar types take the first component only: (0.5, 1, 1) gives 0.5 in a Double property and 0
    // in an Int one.
    if (type != PropertyType::String)
        value = Convert(type, v[0], v);
}

void Property::Set(const char* v)
{
    if (type == PropertyType::String)
        value = std::string(v ? v : "");
}

double Property::GetDouble() const
{
    switch (type)
    {
    case PropertyType::Bool: return std::get<bool>(value) ? 1.0 : 0.0;
    case PropertyType::Int: return std::get<int>(value);
    case PropertyType::Double: return std::get<double>(value);
    case PropertyType::Double3: return std::get<Double3>(value)[0];
    case PropertyType::String: break;
    }
    return 0.0;
}

bool Property::GetBool() const
{
    return GetDouble() != 0.0;
}

int Property::GetInt() const
{
    // Uses the same clamping as the setters, so a Double property holding 3e9 reads as 2147483647.
    return std::get<int>(Convert(PropertyType::Int, GetDouble(), Double3()));
}

Double3 Property::GetDouble3() const
{
    if (type == PropertyType::Double3)
        return std::get<Double3>(value);
    const double x = GetDouble();
    return Double3(x, x, x);
}

std::string Property::GetString() const
{
    return type == PropertyType::String ? std::get<std::string>(value) : std::string();
}

int Property::GetChannelCount() const
{
    switch (type)
    {
    case PropertyType::Double3: return 3;
    case PropertyType::String: return 0;
    default: return 1;
    }
}

const char* Property::GetChannelName(int channel) const
{
    if (channel < 0 || channel >= GetChannelCount())
        return "";
    // A single-channel property names its channel after itself. The pointer is into the property's
    // own string and must not outlive it.
    return type == PropertyType::Double3 ? kXYZ[channel] : name.c_str();
}

double Property::GetChannelValue(int channel) const
{
    if (channel < 0 || channel >= GetChannelCount())
        return 0.0;
    return type == PropertyType::Double3 ? std::get<Double3>(value)[channel] : GetDouble();
}

int Property::GetChannelIndex(const char* channelName) const
{
    if (!channelName)
        return -1;
    // The match is exact and case-sensitive: on a Double3 property "Y" gives 1 and "y" gives -1.
    for (int c = 0; c < GetChannelCount(); ++c)
        if (std::string(GetChannelName(c)) == channelName)
            return c;
    return -1;
}

AnimCurveNode* Property::GetCurveNode(AnimLayer* layer, bool create)
{
    // String properties have no channels, so they cannot be animated.
    if (!layer || GetChannelCount() == 0)
        return nullptr;
    // A property has at most one curve node per layer, and an existing one is returned whatever
    // `create` says.
    auto it = curveNodes.find(layer);
    if (it != curveNodes.end())
        return it->second;
    if (!create)
        return nullptr;
    AnimCurveNode* node = layer->GetScene() ? AnimCurveNode::Create(layer->GetScene(), name.c_str())
                                            : AnimCurveNode::Create(layer->GetManager(), name.c_str());
    if (!node)
        return nullptr;
    node->property = this;
    node->layer = layer;
    // Channels start without curves, so a fresh curve node leaves evaluation unchanged until
    // GetCurve connects one.
    for (int c = 0; c < GetChannelCount(); ++c)
        node->channels.push_back(AnimCurveNode::Channel{GetChannelName(c), nullptr});
    // The layer's list and this map must both know the node: evaluation finds it through the map
    // alone.
    layer->curveNodes.push_back(node);
    curveNodes[layer] = node;
    return node;
}

AnimCurve* Property::GetCurve(AnimLayer* layer, const char* channel, bool create)
{
    // A null channel name means the first channel.
    const int c = channel ? GetChannelIndex(channel) : 0;
    if (c < 0)
        return nullptr;
    AnimCurveNode* node = GetCurveNode(layer, create);
    if (!node)
        return nullptr;
    AnimCurve* curve = node->GetCurve(c);
    if (!curve && create)
    {
        // The layer cannot be null here, since GetCurveNode returns null for a null layer.
        curve = layer->GetScene() ? AnimCurve::Create(layer->GetScene(), "") : AnimCurve::Create(layer->GetManager(), "");
        node->ConnectToChannel(curve, c);
    }
    return curve;
}

double Property::EvaluateChannel(int channel, const Time& t, const AnimStack* stack) const
{
    // The first layer with a curve for the channel wins; layers are not blended. If layer 0 has a
    // curve for X only and layer 1 for X and Y, then X comes from layer 0, Y from layer 1 and Z
    // from the static value.
    if (stack)
        for (int l = 0; l < stack->GetLayerCount(); ++l)
        {
            auto it = curveNodes.find(stack->GetLayer(l));
            if (it == curveNodes.end())
                continue;
            if (AnimCurve* curve = it->second->GetCurve(channel))
                return curve->Evaluate(t);
        }
    return GetChannelValue(channel);
}

Double3 Property::EvaluateDouble3(const Time& t, const AnimStack* stack) const
{
    if (type != PropertyType::Double3)
    {
        const double x = EvaluateChannel(0, t, stack);
        return Double3(x, x, x);
    }
    return Double3(EvaluateChannel(0, t, stack), EvaluateChannel(1, t, stack), EvaluateChannel(2, t, stack));
}

void Property::ConnectSrcObject(Object* o)
{
    // Connecting an object twice keeps a single entry at its first position.
    if (o && std::find(sources.begin(), sources.end(), o) == sources.end())
        sources.push_back(o);
}

bool Property::DisconnectSrcObject(Object* o)
{
    auto it = std::find(sources.begin(), sources.end(), o);
    if (it == sources.end())
        return false;
    sources.erase(it);
    return true;
}

Object* Property::GetSrcObject(int index) const
{
    return index >= 0 && index < (int)sources.size() ? sources[(size_t)index] : nullptr;
}

// ---- Object ----

Object::Object(Manager& m, const char* n) : name(n ? n : ""), manager(&m) {}

Object::~Object() = default;

Property* Object::FindProperty(const char* propertyName) const
{
    if (!propertyName)
        return nullptr;
    for (const auto& p : properties)
        if (p->name == propertyName)
            return p.get();
    return nullptr;
}

Property* Object::AddProperty(const char* propertyName, PropertyType type)
{
    // An existing property is returned with its own type and value, even when another type is
    // asked for.
    if (Property* p = FindProperty(propertyName))
        return p;
    properties.push_back(std::unique_ptr<Property>(new Property(this, propertyName, type)));
    return properties.back().get();
}

Property* Object::GetProperty(int index) const
{
    return index >= 0 && index < (int)properties.size() ? properties[(size_t)index].get() : nullptr;
}

Manager* Object::ManagerOf(Scene* s)
{
    return s ? s->GetManager() : nullptr;
}

void Object::Register(Object* o, Manager* m, Scene* s)
{
    // The manager takes ownership whether or not there is a scene. `m` must not be null, and
    // ManagerOf gives null for a null scene.
    m->objects.push_back(std::unique_ptr<Object>(o));
    if (s)
        s->AddMember(o);
}

// ---- Manager ----

Manager* Manager::Create()
{
    // Gives null instead of throwing when the manager itself cannot be allocated.
    return new (std::nothrow) Manager();
}

void Manager::Destroy()
{
    // Ends a manager made by Create; neither it nor its objects may be used afterwards.
    delete this;
}

Manager::~Manager()
{
    // No destructor of an object touches another object, so the order does not matter.
    objects.clear();
}

// ---- IOSettings ----

void IOSettings::SetBoolProp(const char* settingName, bool v)
{
    // Makes the setting on first use. One that exists with another numeric type keeps it, so true
    // is stored as 1 in an Int property.
    if (Property* p = AddProperty(settingName, PropertyType::Bool))
        p->Set(v);
}

bool IOSettings::GetBoolProp(const char* settingName, bool defaultValue) const
{
    const Property* p = FindProperty(settingName);
    // The default stands in only for an absent setting. A present string property reads as false,
    // whatever the default.
    return p ? p->GetBool() : defaultValue;
}
} // namespace orvel::fbx
