#pragma once
// The key of one selected element of a sequence: a type and three signed indices. The editor's time line
// builds a set of them from what the user selected and hands it to the frame renderer, which draws the
// selected storms.
//
//   std::set<SelectionIdentifier> selection;
//   selection.insert(SelectionIdentifier(SelectionIdentifier::STORM, stormIndex));
//
// What the indices mean, by type (-1 where an index is not used; `SKY` is the sky row of the time line):
//
// | type | value | first index | second index |
// |---|---|---|---|
// | `SKY` | 0 | -1 | -1 |
// | `SKY_KEYFRAME` | 1 | -1 | the sky keyframe's unique id |
// | `CLOUD_LAYER` | 2 | the layer: 0 volumetric, 1 2D | -1 |
// | `CLOUD_KEYFRAME` | 3 | the layer: 0 volumetric, 1 2D | the cloud keyframe's unique id |
// | `TERRAIN` | 4 | -1 | -1 |
// | `STORM` | 5 | the storm's index in the volumetric cloud keyframer's storm list | -1 |
// | `WATER` | 6 | -1 | -1 |
//
// The third index is free for the builder of the selection; it takes no part in comparisons.
#include <cstdint>
#include <tuple>

namespace orvel::clouds
{
struct SelectionIdentifier
{
    enum Type : int32_t
    {
        SKY = 0,
        SKY_KEYFRAME = 1,
        CLOUD_LAYER = 2,
        CLOUD_KEYFRAME = 3,
        TERRAIN = 4,
        STORM = 5,
        WATER = 6,
    };

    Type type;
    int32_t index1;
    int32_t index2;
    int32_t index3;

    // The indices not given are -1.
    explicit SelectionIdentifier(Type t, int32_t i1 = -1, int32_t i2 = -1, int32_t i3 = -1)
        : type(t), index1(i1), index2(i2), index3(i3)
    {
    }

    // Type, first and second index; the third does not take part.
    bool operator==(const SelectionIdentifier& o) const
    {
        return type == o.type && index1 == o.index1 && index2 == o.index2;
    }
    bool operator!=(const SelectionIdentifier& o) const { return !(*this == o); }
};

// The order of a selection set: by type, then the first index, then the second. The third index takes no
// part, as in operator==, so keys that compare equal are equivalent and a set keeps one of them.
inline bool operator<(const SelectionIdentifier& a, const SelectionIdentifier& b)
{
    return std::tie(a.type, a.index1, a.index2) < std::tie(b.type, b.index1, b.index2);
}
} // namespace orvel::clouds
