/*
 * Converts between seconds, clock times, frame numbers and ticks. Clock times become seconds first
 * and then pass through SetSecondDouble, so rounding and saturation happen in one place. Frame
 * counts go the other way, from ticks through seconds, and both directions take their rate from
 * GetFrameRate.
 */
#include "applications/aerochron/fbx/fbxtime.h"
#include <cmath>

namespace orvel::fbx
{
void Time::SetSecondDouble(double seconds)
{
    const double t = std::round(seconds * (double)kTicksPerSecond);
    // NaN fails both comparisons below and would reach the integer cast, which is undefined for
    // it. The limits lie just under 2^63, so the cast stays in range.
    if (std::isnan(t))
        ticks = 0;
    else if (t >= 9.2e18)
        ticks = INT64_MAX;
    else if (t <= -9.2e18)
        ticks = INT64_MIN;
    else
        ticks = (int64_t)t;
}

double Time::GetSecondDouble() const
{
    return (double)ticks / (double)kTicksPerSecond;
}

double Time::GetFrameRate(TimeMode mode, double customFrameRate)
{
    switch (mode)
    {
    case TimeMode::Default: return 30.0;
    case TimeMode::Frames120: return 120.0;
    case TimeMode::Frames100: return 100.0;
    case TimeMode::Frames60: return 60.0;
    case TimeMode::Frames50: return 50.0;
    case TimeMode::Frames48: return 48.0;
    case TimeMode::Frames30: return 30.0;
    case TimeMode::Frames30Drop: return 30.0;
    case TimeMode::NTSCDropFrame: return 30000.0 / 1001.0;
    case TimeMode::NTSCFullFrame: return 30000.0 / 1001.0;
    case TimeMode::PAL: return 25.0;
    case TimeMode::Frames24: return 24.0;
    case TimeMode::Frames1000: return 1000.0;
    case TimeMode::FilmFullFrame: return 24000.0 / 1001.0;
    // Infinity would pass the test for a positive rate, hence the second test. SetTime divides by
    // the result, which must never be zero.
    case TimeMode::Custom: return customFrameRate > 0.0 && std::isfinite(customFrameRate) ? customFrameRate : 30.0;
    case TimeMode::Frames96: return 96.0;
    case TimeMode::Frames72: return 72.0;
    case TimeMode::Frames59dot94: return 60000.0 / 1001.0;
    case TimeMode::Frames119dot88: return 120000.0 / 1001.0;
    }
    return 30.0;
}

void Time::SetTime(int hours, int minutes, int seconds, int frames, int fields, TimeMode mode, double customFrameRate)
{
    const double rate = GetFrameRate(mode, customFrameRate);
    // In PAL, 1 minute, 2 seconds, 12 frames and 1 field give 62 + 12.5 / 25 = 62.5 seconds.
    const double s = hours * 3600.0 + minutes * 60.0 + seconds + (frames + fields * 0.5) / rate;
    SetSecondDouble(s);
}

int64_t Time::GetFrameCount(TimeMode mode, double customFrameRate) const
{
    // The small addend keeps a time that lies on a frame from falling to the previous one through
    // division error. Half a frame before zero gives -1.
    const double frames = std::floor(GetSecondDouble() * GetFrameRate(mode, customFrameRate) + 1e-9);
    if (frames >= 9.2e18)
        return INT64_MAX;
    if (frames <= -9.2e18)
        return INT64_MIN;
    return (int64_t)frames;
}
} // namespace orvel::fbx
