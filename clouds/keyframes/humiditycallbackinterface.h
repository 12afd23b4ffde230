#pragma once
// A factor that scales a cloud cell's humidity by where the cell lies in the cloud grid.

namespace orvel::clouds
{
class HumidityCallbackInterface
{
public:
    // x, y and z are the cell's indices divided by the grid width, length and height (each from 0
    // up to just below 1); the result multiplies the cell's cloudiness.
    virtual float GetHumidityMultiplier(float x, float y, float z) const = 0;

protected:
    constexpr HumidityCallbackInterface() = default;
    constexpr HumidityCallbackInterface(const HumidityCallbackInterface&) = default;
    HumidityCallbackInterface& operator=(const HumidityCallbackInterface&) = default;
    // Callbacks are registered by pointer and owned elsewhere; they are never deleted through this.
    ~HumidityCallbackInterface() = default;
};
} // namespace orvel::clouds
