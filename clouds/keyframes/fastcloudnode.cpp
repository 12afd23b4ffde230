/*
 * Computes the density of a cloud cell on demand from noise, cloudiness and the registered
 * humidity callbacks. A position query finds its cell and passes it to the signed read, which
 * rejects or wraps the indices and hands them to the unsigned read, where the value is worked out.
 * The callback list is shared state: it is changed through the add, remove and clear methods and
 * walked on every evaluation, so a callback must outlive its registration.
 */
#include "clouds/keyframes/fastcloudnode.h"

#include "clouds/keyframes/timednoise3d.h"

#include <algorithm>
#include <cmath>

using orvel::math::Vector3;

namespace orvel::clouds
{
FastCloudNode::FastCloudNode(orvel::base::MemoryInterface* memory)
    : CellularCloudNode(memory), humidityCallbacks(CallbackList::allocator_type(memory))
{
    CellularCloudNode::InitializePropertiesDefinition();
}

FastCloudNode::~FastCloudNode() = default;

void FastCloudNode::PrepareToDestroy() { CellularCloudNode::PrepareToDestroy(); }

void FastCloudNode::AddHumidityCallback(HumidityCallbackInterface* callback)
{
    if (!callback)
        return;
    // Each listing multiplies the humidity once, so a callback of factor 0.7 listed twice would
    // scale by 0.49.
    if (std::find(humidityCallbacks.begin(), humidityCallbacks.end(), callback) != humidityCallbacks.end())
        return;
    humidityCallbacks.push_back(callback);
}

void FastCloudNode::RemoveHumidityCallback(HumidityCallbackInterface* callback)
{
    auto it = std::find(humidityCallbacks.begin(), humidityCallbacks.end(), callback);
    if (it != humidityCallbacks.end())
        humidityCallbacks.erase(it);
}

void FastCloudNode::ClearHumidityCallbacks() { humidityCallbacks.clear(); }

float FastCloudNode::GetCloud(unsigned int i, unsigned int j, unsigned int k, float time, float cloudiness, float,
                              float diffusivity) const
{
    // Tested while still signed: a negative size cast to unsigned would become huge and pass the
    // range check below.
    if (GridWidth <= 0 || GridLength <= 0 || GridHeight <= 0)
        return 0.0f;
    if (i >= static_cast<unsigned int>(GridWidth) || j >= static_cast<unsigned int>(GridLength) ||
        k >= static_cast<unsigned int>(GridHeight))
        return 0.0f;
    if (GridHeight > 2 && (k == 0 || k >= static_cast<unsigned int>(GridHeight - 1)))
        return 0.0f;
    const float w = static_cast<float>(GridWidth), l = static_cast<float>(GridLength),
                h = static_cast<float>(GridHeight);
    const float fi = static_cast<float>(i), fj = static_cast<float>(j), fk = static_cast<float>(k);
    // Sampled at the cell centre in grid fractions, so the noise lattice is spread over the grid
    // whatever its size.
    const float n = noise ? noise->PerlinNoise4D((fi + 0.5f) / w, (fj + 0.5f) / l, (fk + 0.5f) / h, time) : 0.0f;
    float humidity = cloudiness;
    // Callbacks get the cell's lower corner, not the centre used for the noise. With an empty
    // list, humidity stays equal to cloudiness.
    for (const HumidityCallbackInterface* callback : humidityCallbacks)
        humidity *= callback->GetHumidityMultiplier(fi / w, fj / l, fk / h);
    // For noise 0.1, humidity 0.6 and diffusivity 0.5 this gives (0.1 + 1.2 - 1) / 0.5 = 0.6.
    const float v = static_cast<float>((static_cast<double>(n) + 2.0 * static_cast<double>(humidity) - 1.0) /
                                       static_cast<double>(diffusivity));
    // The smaller of 1 and v (1 when v is not a number), then the larger of that and 0.
    return std::max(0.0f, std::min(1.0f, v));
}

float FastCloudNode::GetCloud(int i, int j, int k, float time, float cloudiness, float extinction,
                              float diffusivity) const
{
    if (!Wrap)
    {
        if (i <= 0 || j <= 0 || k < 0 || i >= GridWidth - 1 || j >= GridLength - 1 || k >= GridHeight)
            return 0.0f;
    }
    else
    {
        if (k < 0 || k >= GridHeight || GridWidth <= 0 || GridLength <= 0)
            return 0.0f;
        // The remainder keeps the sign of the index: with a width of 64, -1 gives -1, and adding
        // the width makes it 63.
        i %= GridWidth;
        if (i < 0)
            i += GridWidth;
        j %= GridLength;
        if (j < 0)
            j += GridLength;
    }
    // The casts select the unsigned overload; without them this function would call itself without
    // end.
    return GetCloud(static_cast<unsigned int>(i), static_cast<unsigned int>(j), static_cast<unsigned int>(k), time,
                    cloudiness, extinction, diffusivity);
}

float FastCloudNode::GetCloudDensity(float baseMetres, float widthMetres, float heightMetres,
                                     const Vector3& position, float time, float cloudiness, float extinction,
                                     float diffusivity) const
{
    // The bottom and top layers hold no cloud here.
    int i, j, k;
    // This holds whatever the grid height, so a grid 2 cells high gives 0 at every position here,
    // though the indexed reads can return cloud.
    if (!FindCell(baseMetres, widthMetres, heightMetres, position, i, j, k) || k <= 0 || k >= GridHeight - 1)
        return 0.0f;
    return GetCloud(i, j, k, time, cloudiness, extinction, diffusivity);
}
} // namespace orvel::clouds
