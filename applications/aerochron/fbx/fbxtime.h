#pragma once
// Time in scene files: a count of ticks, 46,186,158,000 per second (divisible by every frame rate of the
// time modes below), and the time modes of a scene with their frame rates.
#include <cstdint>

namespace orvel::fbx
{
// Time modes in the file numbering. Default is 30 frames per second; Custom uses the scene's custom rate.
enum class TimeMode : int
{
    Default = 0,
    Frames120 = 1,
    Frames100 = 2,
    Frames60 = 3,
    Frames50 = 4,
    Frames48 = 5,
    Frames30 = 6,
    Frames30Drop = 7,
    NTSCDropFrame = 8,
    NTSCFullFrame = 9,
    PAL = 10,
    Frames24 = 11,
    Frames1000 = 12,
    FilmFullFrame = 13,
    Custom = 14,
    Frames96 = 15,
    Frames72 = 16,
    Frames59dot94 = 17,
    Frames119dot88 = 18,
};

class Time
{
public:
    static constexpr int64_t kTicksPerSecond = 46186158000LL;

    Time() = default;
    explicit Time(int64_t t) : ticks(t) {}

    int64_t Get() const { return ticks; }
    void Set(int64_t t) { ticks = t; }

    // Seconds to ticks, rounded to the nearest tick (times beyond about 199 million seconds saturate).
    void SetSecondDouble(double seconds);
    double GetSecondDouble() const;

    // hours:minutes:seconds, plus whole frames and fields (two fields per frame) in the time mode.
    // `customFrameRate` serves the Custom mode; a rate that is not positive counts as 30.
    void SetTime(int hours, int minutes, int seconds, int frames, int fields, TimeMode mode,
                 double customFrameRate = 0.0);
    // The whole frames from time 0 in the mode, rounded toward minus infinity.
    int64_t GetFrameCount(TimeMode mode, double customFrameRate = 0.0) const;

    // Frames per second of a mode; Custom gives `customFrameRate` (30 when it is not positive), and a number
    // outside the table gives 30.
    static double GetFrameRate(TimeMode mode, double customFrameRate = 0.0);

    bool operator==(const Time& o) const { return ticks == o.ticks; }
    bool operator!=(const Time& o) const { return ticks != o.ticks; }
    bool operator<(const Time& o) const { return ticks < o.ticks; }
    bool operator<=(const Time& o) const { return ticks <= o.ticks; }
    bool operator>(const Time& o) const { return ticks > o.ticks; }
    bool operator>=(const Time& o) const { return ticks >= o.ticks; }
    Time operator+(const Time& o) const { return Time(ticks + o.ticks); }
    Time operator-(const Time& o) const { return Time(ticks - o.ticks); }

private:
    int64_t ticks = 0;
};
} // namespace orvel::fbx
