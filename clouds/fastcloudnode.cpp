/*
 * Evaluates cloud density as noise biased by humidity, cell by cell. A world position is turned
 * into a signed cell, which is wrapped or bounds-checked and then handed to the unsigned overload,
 * where the density is computed. The registered humidity callbacks are shared state: they scale
 * the cloudiness in each evaluation that reaches the formula, so adding or removing one changes
 * later results.
 */
#include "clouds/fastcloudnode.h"

#include "clouds/timednoise3d.h"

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

// Stores the bare pointer, so the callback must stay alive until it is removed or the list is
// cleared. Null is ignored, and a duplicate is refused because its multiplier would otherwise be
// applied twice.
void FastCloudNode::AddHumidityCallback(HumidityCallbackInterface* callback)
{
    if (!callback)
        return;
    if (std::find(humidityCallbacks.begin(), humidityCallbacks.end(), callback) != humidityCallbacks.end())
        return;
    humidityCallbacks.push_back(callback);
}

void FastCloudNode::RemoveHumidityCallback(HumidityCallbackInterface* callback)
{
    // A callback that was never added, or null, finds no match and leaves the list as it is.
    auto it = std::find(humidityCallbacks.begin(), humidityCallbacks.end(), callback);
    if (it != humidityCallbacks.end())
        humidityCallbacks.erase(it);
}

void FastCloudNode::ClearHumidityCallbacks() { humidityCallbacks.clear(); }

float FastCloudNode::GetCloud(unsigned int i, unsigned int j, unsigned int k, float time, float cloudiness, float,
                              float diffusivity) const
{
    // Tested while still signed: cast to unsigned, a negative size would become huge and pass the
    // range test below.
    if (GridWidth <= 0 || GridLength <= 0 || GridHeight <= 0)
        return 0.0f;
    if (i >= static_cast<unsigned int>(GridWidth) || j >= static_cast<unsigned int>(GridLength) ||
        k >= static_cast<unsigned int>(GridHeight))
        return 0.0f;
    // The bottom and top layers stay empty, except in a grid of one or two layers, which has no
    // interior.
    if (GridHeight > 2 && (k == 0 || k >= static_cast<unsigned int>(GridHeight - 1)))
        return 0.0f;
    const float w = static_cast<float>(GridWidth), l = static_cast<float>(GridLength),
                h = static_cast<float>(GridHeight);
    const float fi = static_cast<float>(i), fj = static_cast<float>(j), fk = static_cast<float>(k);
    // Sampled at the cell centre in grid fractions, so the noise lattice is spread over the grid
    // whatever its size.
    const float n = noise ? noise->PerlinNoise4D((fi + 0.5f) / w, (fj + 0.5f) / l, (fk + 0.5f) / h, time) : 0.0f;
    // Each callback multiplies the running value and is asked at the cell's lower corner, not the
    // centre used for the noise.
    float humidity = cloudiness;
    for (const HumidityCallbackInterface* callback : humidityCallbacks)
        humidity *= callback->GetHumidityMultiplier(fi / w, fj / l, fk / h);
    // With noise 0.2, humidity 0.6 and diffusivity 0.5 this gives (0.2 + 1.2 - 1) / 0.5 = 0.8.
    // Humidity 0.5 leaves the noise unshifted, and a smaller positive diffusivity steepens the
    // change from clear to full.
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
        // Without wrapping the outer ring of cells is empty too: for a width of 8 only i from 1 to
        // 6 passes. For k only the range is tested, as the unsigned overload handles the end
        // layers.
        if (i <= 0 || j <= 0 || k < 0 || i >= GridWidth - 1 || j >= GridLength - 1 || k >= GridHeight)
            return 0.0f;
    }
    else
    {
        // Height never wraps, and the size tests keep the modulo below from dividing by zero.
        if (k < 0 || k >= GridHeight || GridWidth <= 0 || GridLength <= 0)
            return 0.0f;
        i %= GridWidth;
        // The remainder keeps the sign of i: with a width of 8, -1 stays -1 and becomes 7 here.
        if (i < 0)
            i += GridWidth;
        j %= GridLength;
        if (j < 0)
            j += GridLength;
    }
    // The casts select the unsigned overload; with plain ints this function would call itself.
    return GetCloud(static_cast<unsigned int>(i), static_cast<unsigned int>(j), static_cast<unsigned int>(k), time,
                    cloudiness, extinction, diffusivity);
}

float FastCloudNode::GetCloudDensity(float baseMetres, float widthMetres, float heightMetres,
                                     const Vector3& position, float time, float cloudiness, float extinction,
                                     float diffusivity) const
{
    Vector3 lower, upper;
    GetExtents(lower, upper, baseMetres, widthMetres, heightMetres);
    const Vector3 size = upper - lower;
    const double cx = static_cast<double>((position.x - lower.x) / size.x) * GridWidth;
    const double cy = static_cast<double>((position.y - lower.y) / size.y) * GridLength;
    const double cz = static_cast<double>((position.z - lower.z) / size.z) * GridHeight;
    // An extent of zero gives an infinity or NaN here, which must not reach the integer casts.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(cz))
        return 0.0f;
    // Cells by rounding down: a point outside the box never lands in an edge cell, and a wrapped
    // volume repeats with its full period on both sides of the origin.
    double fi = std::floor(cx), fj = std::floor(cy);
    const double fk = std::floor(cz);
    if (fk <= 0.0 || fk >= GridHeight - 1)
        return 0.0f;
    if (!Wrap)
    {
        // Done before the cast, since a distant point may not fit in an int.
        if (fi < 0.0 || fi >= GridWidth || fj < 0.0 || fj >= GridLength)
            return 0.0f;
    }
    else
    {
        if (GridWidth <= 0 || GridLength <= 0)
            return 0.0f;
        // A modulo, however far the point is.
        fi = std::fmod(fi, static_cast<double>(GridWidth));
        if (fi < 0.0)
            fi += GridWidth;
        fj = std::fmod(fj, static_cast<double>(GridLength));
        if (fj < 0.0)
            fj += GridLength;
    }
    return GetCloud(static_cast<int>(fi), static_cast<int>(fj), static_cast<int>(fk), time, cloudiness, extinction,
                    diffusivity);
}
} // namespace orvel::clouds
