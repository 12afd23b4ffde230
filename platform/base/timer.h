#pragma once
#include <chrono>

namespace orvel::base
{
// A wall-clock stopwatch on the steady clock.
class Timer
{
public:
    Timer() { StartTime(); }
    void StartTime() { start = last = Clock::now(); }
    // Milliseconds since StartTime.
    double GetTime() const { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }
    // Milliseconds since the previous call (or StartTime), restarting the lap.
    double UpdateTime()
    {
        auto now = Clock::now();
        double ms = std::chrono::duration<double, std::milli>(now - last).count();
        last = now;
        return ms;
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start, last;
};
} // namespace orvel::base
