#pragma once
// The object system of the scene model: the manager that owns every object, objects with a name and named
// properties, connections of objects to properties (a texture on a material's colour), the animation of
// properties, and the I/O settings.
//
// Ownership: every object is created in a manager (`T::Create(manager, name)`) or in a scene
// (`T::Create(scene, name)`, which also makes it a member of the scene) and belongs to the manager until the
// manager is destroyed; nothing destroys objects one by one. Objects point at each other with plain
// pointers that stay valid as long as the manager.
//
// Properties are found by name, case-sensitively. A property has one type; setting a value of another
// numeric type converts it (see Property). Numeric properties are animatable: per animation layer a curve
// node with one curve per channel ("X", "Y", "Z" for three doubles; one channel named after the property
// for a single value).
#include "applications/aerochron/fbx/fbxmath.h"
#include "applications/aerochron/fbx/fbxtime.h"
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace orvel::fbx
{
class Manager;
class Scene;
class Object;
class AnimLayer;
class AnimStack;
class AnimCurve;
class AnimCurveNode;
class IOSettings;

enum class PropertyType : int
{
    Bool,
    Int,
    Double,
    Double3,
    String,
};

class Property
{
public:
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;

    const std::string& GetName() const { return name; }
    PropertyType GetType() const { return type; }
    Object* GetOwner() const { return owner; }

    // A value is converted to the property's type: numbers to numbers (a double to an int or bool is
    // truncated or compared with 0), a single number to three equal components, three components to a single
    // number by their first. A string sets only a String property and a String property takes only a
    // string.
    void Set(bool v);
    void Set(int v);
    void Set(double v);
    void Set(const Double3& v);
    void Set(const char* v);
    void Set(const std::string& v) { Set(v.c_str()); }
    // Read with the same conversions ("" or 0 where none applies).
    bool GetBool() const;
    int GetInt() const;
    double GetDouble() const;
    Double3 GetDouble3() const;
    std::string GetString() const;

    // Animation channels: three ("X", "Y", "Z") for Double3, one named after the property for Bool, Int and
    // Double, none for String.
    int GetChannelCount() const;
    const char* GetChannelName(int channel) const;
    // The static value of a channel (Bool and Int as 0 or 1 and as a double).
    double GetChannelValue(int channel) const;
    // -1 when the property has no channel of that name.
    int GetChannelIndex(const char* channelName) const;

    // The property's curve node on a layer; with `create`, one is made (in the layer's scene) when there is
    // none. Null for a String property or a null layer.
    AnimCurveNode* GetCurveNode(AnimLayer* layer, bool create = false);
    // The curve of a channel (null: the first channel) on a layer, made when missing with `create`.
    AnimCurve* GetCurve(AnimLayer* layer, const char* channel = nullptr, bool create = false);
    // A channel's value at a time: the curve of the first layer of `stack` that animates the channel, else
    // the static value (also when `stack` is null).
    double EvaluateChannel(int channel, const Time& t, const AnimStack* stack) const;
    Double3 EvaluateDouble3(const Time& t, const AnimStack* stack) const;

    // Objects connected to the property as sources, in the order they were connected (each at most once).
    void ConnectSrcObject(Object* o);
    bool DisconnectSrcObject(Object* o);
    int GetSrcObjectCount() const { return (int)sources.size(); }
    Object* GetSrcObject(int index) const;
    // The same, counting only objects of type T.
    template <class T> int GetSrcObjectCount() const
    {
        int n = 0;
        for (Object* o : sources)
            if (dynamic_cast<T*>(o))
                ++n;
        return n;
    }
    template <class T> T* GetSrcObject(int index = 0) const
    {
        for (Object* o : sources)
            if (T* t = dynamic_cast<T*>(o))
                if (index-- == 0)
                    return t;
        return nullptr;
    }

private:
    friend class Object;
    Property(Object* owner, const char* name, PropertyType type);

    Object* owner;
    std::string name;
    PropertyType type;
    std::variant<bool, int, double, Double3, std::string> value;
    std::vector<Object*> sources;
    std::map<const AnimLayer*, AnimCurveNode*> curveNodes;
};

class Object
{
public:
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const char* GetName() const { return name.c_str(); }
    void SetName(const char* n) { name = n ? n : ""; }
    Manager* GetManager() const { return manager; }
    // The scene the object is a member of, or null.
    Scene* GetScene() const { return scene; }

    // Case-sensitive; null when the object has no property of that name.
    Property* FindProperty(const char* propertyName) const;
    // Adds a property (value: false, 0, 0.0, (0, 0, 0) or ""); an existing one of that name is returned as
    // it is.
    Property* AddProperty(const char* propertyName, PropertyType type);
    int GetPropertyCount() const { return (int)properties.size(); }
    Property* GetProperty(int index) const;

protected:
    Object(Manager& manager, const char* name);

    // Makes a T in the manager (or in the scene's manager, as a member of the scene); null without either.
    template <class T> static T* CreateIn(Manager* m, Scene* s, const char* objectName)
    {
        if (s)
            m = ManagerOf(s);
        if (!m)
            return nullptr;
        T* o = new T(*m, objectName ? objectName : "");
        Register(o, m, s);
        return o;
    }

private:
    friend class Scene;
    static Manager* ManagerOf(Scene* s);
    static void Register(Object* o, Manager* m, Scene* s);

    std::string name;
    Manager* manager;
    Scene* scene = nullptr;
    std::vector<std::unique_ptr<Property>> properties;
};

// Declares `Class::Create(Manager*, name)` and `Class::Create(Scene*, name)`. The class's constructor takes
// (Manager&, const char* name).
#define ORVEL_FBX_OBJECT(Class)                                                                                   \
public:                                                                                                           \
    static Class* Create(Manager* manager, const char* objectName)                                                \
    {                                                                                                             \
        return Object::CreateIn<Class>(manager, nullptr, objectName);                                             \
    }                                                                                                             \
    static Class* Create(Scene* owningScene, const char* objectName)                                              \
    {                                                                                                             \
        return Object::CreateIn<Class>(nullptr, owningScene, objectName);                                         \
    }                                                                                                             \
                                                                                                                  \
private:                                                                                                          \
    friend class Object;

// Owns every object made in it.
class Manager
{
public:
    // Null when the manager cannot be made.
    static Manager* Create();
    // Destroys every object of the manager, then the manager.
    void Destroy();

    void SetIOSettings(IOSettings* settings) { ioSettings = settings; }
    IOSettings* GetIOSettings() const { return ioSettings; }
    int GetObjectCount() const { return (int)objects.size(); }

private:
    friend class Object;
    Manager() = default;
    ~Manager();

    std::vector<std::unique_ptr<Object>> objects;
    IOSettings* ioSettings = nullptr;
};

// Named on-off settings of reading and writing files, such as "Export|AdvOptGrp|Fbx|Material".
class IOSettings : public Object
{
    ORVEL_FBX_OBJECT(IOSettings)

public:
    void SetBoolProp(const char* settingName, bool value);
    // `defaultValue` when the setting was never set.
    bool GetBoolProp(const char* settingName, bool defaultValue) const;

protected:
    IOSettings(Manager& m, const char* n) : Object(m, n) {}
};
} // namespace orvel::fbx
