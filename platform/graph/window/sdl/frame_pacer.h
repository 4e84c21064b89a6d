// The SDL window's pace: SDL says nothing of when the screen shows a present, so the window
// spaces its presents a frame apart itself.
#pragma once

#include <chrono>

// A window's pace: presents a frame apart, and a wake-up's change shown within a frame.
class FramePacer {
  public:
    using Clock = std::chrono::steady_clock;

    void SetFrame(std::chrono::microseconds frame) { frame_ = frame; }

    // Something waits to be shown.
    void Request() { pending_ = true; }

    // Milliseconds to wait for events before the next present is due: -1 when nothing is
    // pending (wait for an event), 0 when a present is due now.
    int WaitMilliseconds(Clock::time_point now) const;

    // A present started at `started` and ended at `ended`: nothing is pending.
    void Presented(Clock::time_point started, Clock::time_point ended);

  private:
    std::chrono::microseconds frame_{16667};  // 60 Hz when the display does not say
    bool pending_ = true;                     // the first picture
    Clock::time_point next_present_{};
};
