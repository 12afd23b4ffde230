#pragma once
// Animation: a scene has animation stacks (takes, named); a stack has layers; a layer holds curve nodes, one
// per animated property, with one curve per channel of the property (Property::GetCurve).
//
// A curve is a list of keys (time, value) sorted by time. Before the first key it gives the first value,
// after the last the last value; between two keys it interpolates as the earlier key says: Constant keeps the
// earlier value, Linear blends linearly. A curve without keys gives 0.
#include "applications/aerochron/fbx/fbxobject.h"
#include <string>
#include <vector>

namespace orvel::fbx
{
class AnimStack : public Object
{
    ORVEL_FBX_OBJECT(AnimStack)

public:
    // Appends a layer (each at most once).
    void AddLayer(AnimLayer* layer);
    int GetLayerCount() const { return (int)layers.size(); }
    // Null past the end.
    AnimLayer* GetLayer(int index) const;
    // The time span the stack plays.
    void SetLocalTimeSpan(const Time& start, const Time& stop)
    {
        spanStart = start;
        spanStop = stop;
    }
    Time GetLocalTimeSpanStart() const { return spanStart; }
    Time GetLocalTimeSpanStop() const { return spanStop; }

protected:
    AnimStack(Manager& m, const char* n) : Object(m, n) {}

private:
    std::vector<AnimLayer*> layers;
    Time spanStart, spanStop;
};

class AnimLayer : public Object
{
    ORVEL_FBX_OBJECT(AnimLayer)

public:
    int GetCurveNodeCount() const { return (int)curveNodes.size(); }
    // Null past the end.
    AnimCurveNode* GetCurveNode(int index) const;

protected:
    AnimLayer(Manager& m, const char* n) : Object(m, n) {}

private:
    friend class Property;
    std::vector<AnimCurveNode*> curveNodes;
};

// The animation of one property on one layer: a curve per channel (or none where a channel is not animated).
class AnimCurveNode : public Object
{
    ORVEL_FBX_OBJECT(AnimCurveNode)

public:
    Property* GetProperty() const { return property; }
    AnimLayer* GetLayer() const { return layer; }
    int GetChannelsCount() const { return (int)channels.size(); }
    // "" past the end.
    const char* GetChannelName(int channel) const;
    // -1 when there is no channel of that name.
    int GetChannelIndex(const char* channelName) const;
    // Null when the channel has no curve or does not exist.
    AnimCurve* GetCurve(int channel) const;
    AnimCurve* GetCurve(const char* channelName) const { return GetCurve(GetChannelIndex(channelName)); }
    // Gives a channel its curve (replacing any); false for a channel that does not exist.
    bool ConnectToChannel(AnimCurve* curve, int channel);

protected:
    AnimCurveNode(Manager& m, const char* n) : Object(m, n) {}

private:
    friend class Property;
    struct Channel
    {
        std::string name;
        AnimCurve* curve = nullptr;
    };
    Property* property = nullptr;
    AnimLayer* layer = nullptr;
    std::vector<Channel> channels;
};

class AnimCurve : public Object
{
    ORVEL_FBX_OBJECT(AnimCurve)

public:
    enum class Interpolation : int
    {
        Constant = 0,
        Linear = 1,
    };

    // Adds a key, keeping the keys sorted; a key at a time that already has one replaces it. Returns the key's
    // index.
    int KeyAdd(const Time& t, float value, Interpolation interpolation = Interpolation::Linear);
    // Adds many keys at once, in any order, as KeyAdd one after the other would (of the keys at one time, the
    // last given stays), sorting once.
    struct NewKey
    {
        Time time;
        float value;
        Interpolation interpolation;
    };
    void KeysAdd(const std::vector<NewKey>& added);
    void KeyClear() { keys.clear(); }
    int KeyGetCount() const { return (int)keys.size(); }
    // Key values; time 0, value 0 and Constant past the end.
    Time KeyGetTime(int index) const;
    float KeyGetValue(int index) const;
    Interpolation KeyGetInterpolation(int index) const;

    float Evaluate(const Time& t) const;

protected:
    AnimCurve(Manager& m, const char* n) : Object(m, n) {}

private:
    struct Key
    {
        Time time;
        float value;
        Interpolation interpolation;
    };
    std::vector<Key> keys;
};
} // namespace orvel::fbx
