// The program's window read back from the X server and compared with the tests' model of
// its picture, waiting for the window to catch up: it presents at the display's pace.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/graph/core/surface.h"
#include "tests/support/picture_model.h"
#include "tests/support/wait.h"
#include "tests/support/xserver.h"

// What differs between the window's pixels and `expected` (index 15 white, the rest
// black); empty when nothing does.
inline std::string Difference(const Screenshot& shot, const Surface& expected) {
    if (shot.width != expected.width || shot.height != expected.height)
        return "the window is " + std::to_string(shot.width) + "x" + std::to_string(shot.height);
    return PictureDifference(
        shot.width, shot.height, [&](int x, int y) { return static_cast<int>(shot.At(x, y)); },
        [&](int x, int y) { return expected.At(x, y) == 15 ? 0xFCFCFC : 0; });
}

// Waits until the window shows `expected` (`shown` true) or anything else (`shown` false).
inline ::testing::AssertionResult WaitForPicture(const std::string& display,
                                                 const std::string& title, const Surface& expected,
                                                 bool shown, std::chrono::milliseconds timeout) {
    std::string difference = "no window";
    const bool seen = WaitUntil(
        [&] {
            const auto shot = Capture(display, title);
            if (shot) difference = Difference(*shot, expected);
            return shot && difference.empty() == shown;
        },
        timeout);
    if (seen) return ::testing::AssertionSuccess();
    if (shown) return ::testing::AssertionFailure() << difference;
    return ::testing::AssertionFailure() << "the window still shows the picture";
}

inline ::testing::AssertionResult WindowShows(
    const std::string& display, const std::string& title, const Surface& expected,
    std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return WaitForPicture(display, title, expected, true, timeout);
}

inline ::testing::AssertionResult WindowLeaves(
    const std::string& display, const std::string& title, const Surface& before,
    std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return WaitForPicture(display, title, before, false, timeout);
}
