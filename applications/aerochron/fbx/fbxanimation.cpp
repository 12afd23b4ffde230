/*
 * Stacks, layers and curve nodes hold plain pointers to one another and delete none of them here;
 * lookups with a bad index give a null or default value. The curve code rests on one rule: keys
 * are sorted by time, with no two at the same time. KeyAdd and KeysAdd keep that rule, and
 * Evaluate needs it for its binary search and for a divisor that is not zero.
 */
#include "applications/aerochron/fbx/fbxanimation.h"
#include <algorithm>

namespace orvel::fbx
{
void AnimStack::AddLayer(AnimLayer* layer)
{
    // Null and a layer already in the list are ignored without a report.
    if (layer && std::find(layers.begin(), layers.end(), layer) == layers.end())
        layers.push_back(layer);
}

AnimLayer* AnimStack::GetLayer(int index) const
{
    return index >= 0 && index < (int)layers.size() ? layers[(size_t)index] : nullptr;
}

AnimCurveNode* AnimLayer::GetCurveNode(int index) const
{
    return index >= 0 && index < (int)curveNodes.size() ? curveNodes[(size_t)index] : nullptr;
}

const char* AnimCurveNode::GetChannelName(int channel) const
{
    // The pointer leads into the channel's own string, so it holds only while that channel and its
    // name stay unchanged.
    return channel >= 0 && channel < (int)channels.size() ? channels[(size_t)channel].name.c_str() : "";
}

int AnimCurveNode::GetChannelIndex(const char* channelName) const
{
    if (!channelName)
        return -1;
    for (size_t c = 0; c < channels.size(); ++c)
        if (channels[c].name == channelName)
            return (int)c;
    return -1;
}

AnimCurve* AnimCurveNode::GetCurve(int channel) const
{
    return channel >= 0 && channel < (int)channels.size() ? channels[(size_t)channel].curve : nullptr;
}

bool AnimCurveNode::ConnectToChannel(AnimCurve* curve, int channel)
{
    if (channel < 0 || channel >= (int)channels.size())
        return false;
    // The curve replaced is not deleted, and a null curve leaves the channel without one.
    channels[(size_t)channel].curve = curve;
    return true;
}

int AnimCurve::KeyAdd(const Time& t, float value, Interpolation interpolation)
{
    // Finds the first key not earlier than t. With keys at 0, 10 and 20, adding at 10 overwrites
    // index 1, while adding at 15 inserts at index 2.
    auto it = std::lower_bound(keys.begin(), keys.end(), t, [](const Key& k, const Time& x) { return k.time < x; });
    if (it != keys.end() && it->time == t)
    {
        it->value = value;
        it->interpolation = interpolation;
    }
    else
        it = keys.insert(it, Key{t, value, interpolation});
    return (int)(it - keys.begin());
}

void AnimCurve::KeysAdd(const std::vector<NewKey>& added)
{
    // New keys go behind the existing ones, so after the stable sort a new key also wins over an
    // old one at the same time.
    keys.reserve(keys.size() + added.size());
    for (const NewKey& k : added)
        keys.push_back(Key{k.time, k.value, k.interpolation});
    // In time order, and among keys at one time in the order they came; the last of each time stays.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    // Packs the survivors in place; out never passes i, so no unread key is overwritten. Times 5,
    // 5, 8 keep the second 5 and the 8, and out ends at 2.
    size_t out = 0;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (i + 1 < keys.size() && keys[i + 1].time == keys[i].time)
            continue;
        keys[out++] = keys[i];
    }
    keys.resize(out);
}

Time AnimCurve::KeyGetTime(int index) const
{
    return index >= 0 && index < (int)keys.size() ? keys[(size_t)index].time : Time();
}

float AnimCurve::KeyGetValue(int index) const
{
    return index >= 0 && index < (int)keys.size() ? keys[(size_t)index].value : 0.0f;
}

AnimCurve::Interpolation AnimCurve::KeyGetInterpolation(int index) const
{
    return index >= 0 && index < (int)keys.size() ? keys[(size_t)index].interpolation : Interpolation::Constant;
}

float AnimCurve::Evaluate(const Time& t) const
{
    if (keys.empty())
        return 0.0f;
    if (t <= keys.front().time)
        return keys.front().value;
    if (t >= keys.back().time)
        return keys.back().value;
    // The two returns above leave t strictly between the first and last times, so a later key
    // exists and has one before it. On an inner key's exact time, that key becomes a and its own
    // value results.
    auto next = std::upper_bound(keys.begin(), keys.end(), t, [](const Time& x, const Key& k) { return x < k.time; });
    const Key& b = *next;
    const Key& a = *(next - 1);
    if (a.interpolation == Interpolation::Constant)
        return a.value;
    // In doubles: the difference of two tick counts far apart does not fit in 64 bits.
    const double f = ((double)t.Get() - (double)a.time.Get()) / ((double)b.time.Get() - (double)a.time.Get());
    // With value 2 at tick 100 and 6 at tick 200, tick 125 gives f = 0.25 and the result 3.
    return (float)((double)a.value + ((double)b.value - (double)a.value) * f);
}
} // namespace orvel::fbx
