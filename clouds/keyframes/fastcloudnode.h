#pragma once
// FastCloudNode: the cloud volume the library uses. It stores no cell values: the density of a cell
// is computed when asked for, from the node's time-animated noise and a list of humidity callbacks,
// each scaling the keyframe's cloudiness by a factor that depends on the cell's place in the grid.
//
//   value = clamp((noise + 2 * cloudiness * product of callback factors - 1) / diffusivity, 0, 1)
//
// with the noise sampled at the cell centre in grid fractions ((i + 0.5) / width, ...). The bottom
// and top layers (when the grid is more than 2 cells high) stay empty, and with Wrap clear so do the
// outermost cells of the four side faces.
#include "clouds/keyframes/cellularcloudnode.h"
#include "clouds/keyframes/humiditycallbackinterface.h"
#include "platform/base/memoryinterface.h"

#include <istream>
#include <ostream>
#include <vector>

namespace orvel::clouds
{
class FastCloudNode : public CellularCloudNode
{
public:
    using CallbackList = std::vector<HumidityCallbackInterface*, orvel::base::MemoryInterfaceAllocator<HumidityCallbackInterface*>>;

    explicit FastCloudNode(orvel::base::MemoryInterface* memoryInterface = nullptr);
    FastCloudNode(const FastCloudNode&) = default;
    FastCloudNode& operator=(const FastCloudNode&) = default;
    ~FastCloudNode() override;

    using CellularCloudNode::GetCloud;

    // The signed read: with Wrap clear, 0 for i <= 0, j <= 0, k < 0, i >= GridWidth - 1,
    // j >= GridLength - 1 or k >= GridHeight; with Wrap set, 0 for k outside the grid and i, j wrapped.
    float GetCloud(int i, int j, int k, float time, float cloudiness, float extinction,
                   float diffusivity) const override;
    // The value of one cell; 0 outside the grid and in the bottom and top layers of a grid more than
    // 2 cells high. extinction is not used.
    float GetCloud(unsigned int i, unsigned int j, unsigned int k, float time, float cloudiness, float extinction,
                   float diffusivity) const override;
    // The value of the cell holding `position`: 0 in the bottom and top layers and outside the box
    // (horizontally only with Wrap clear), or for a non-finite position.
    float GetCloudDensity(float baseMetres, float widthMetres, float heightMetres,
                          const orvel::math::Vector3& position, float time, float cloudiness, float extinction,
                          float diffusivity) const override;

    // Appends the callback unless it is null or already listed. The node does not own it.
    void AddHumidityCallback(HumidityCallbackInterface* callback);
    // Removes the callback if listed; the others keep their order.
    void RemoveHumidityCallback(HumidityCallbackInterface* callback);
    void ClearHumidityCallbacks();
    const CallbackList& GetHumidityCallbacks() const { return humidityCallbacks; }

    // Through a FastCloudNode nothing is streamed: these write and read nothing.
    std::ostream& StreamOut(std::ostream& s) const { return s; }
    std::istream& StreamIn(std::istream& s) { return s; }
    std::ostream& StateStreamOut(std::ostream& s) const { return s; }
    std::istream& StateStreamIn(std::istream& s) { return s; }

protected:
    void PrepareToDestroy() override;

private:
    CallbackList humidityCallbacks;
};
} // namespace orvel::clouds
