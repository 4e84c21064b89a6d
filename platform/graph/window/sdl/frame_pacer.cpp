#include "platform/graph/window/sdl/frame_pacer.h"

#include <algorithm>

int FramePacer::WaitMilliseconds(Clock::time_point now) const {
    if (!pending_) return -1;
    if (now >= next_present_) return 0;
    return static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(next_present_ - now).count());
}

void FramePacer::Presented(Clock::time_point started, Clock::time_point ended) {
    // What a present shows is on the screen when it ends, and it takes its copy when it
    // starts. Starting the next one a frame less this one's length after it puts the
    // screen's updates a frame apart, so a change made just after a copy is shown within a
    // frame, not a frame plus a present. (A real vertical sync blocks inside the present and
    // sets the pace itself.)
    const auto took = std::min<Clock::duration>(ended - started, frame_ / 2);
    next_present_ = started + frame_ - took;
    pending_ = false;
}
