// The built program started as a user at a UTF-8 terminal would start it, with its window
// on the given X display, and the steps up to its key wait that the tests of the whole
// program share.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graph/core/surface.h"
#include "tests/support/picture_model.h"
#include "tests/support/pty_session.h"
#include "tests/support/window_name.h"
#include "tests/support/window_picture.h"
#include "tests/support/xserver.h"

inline const std::string kSpokesProgram = SPOKES_BINARY_DIR "/animation/spokes";

// The program's three prompts as the screen shows them (rows are read without trailing
// blanks).
inline const char kCountPrompt[] = "Введите кол во базовых точек";
inline const char kDistancePrompt[] = "Расстояние от центра";
inline const char kDelayPrompt[] = "delay -";

// The executable the program's tests run: this build's, or another build standing in for it
// (SPOKES_TEST_PROGRAM: one for arm64, say), then run under the emulator SPOKES_TEST_EMULATOR
// names (qemu-aarch64).
inline std::string SpokesExecutable() {
    const char* stand_in = std::getenv("SPOKES_TEST_PROGRAM");
    return stand_in != nullptr && *stand_in != '\0' ? std::string(stand_in) : kSpokesProgram;
}

// `options` may add to the environment and set the rest of the start.
inline std::unique_ptr<PtySession> StartOnDisplay(const std::string& program,
                                                  const std::string& display,
                                                  PtyOptions options = {}) {
    options.env.insert(options.env.begin(), {"DISPLAY=" + display, "LC_ALL=C.UTF-8"});
    if (program == kSpokesProgram && !SpokesExecutable().empty() && SpokesExecutable() != program) {
        const char* emulator = std::getenv("SPOKES_TEST_EMULATOR");
        if (emulator != nullptr && *emulator != '\0')
            return std::make_unique<PtySession>(
                emulator, std::vector<std::string>{SpokesExecutable()}, options);
        return std::make_unique<PtySession>(SpokesExecutable(), std::vector<std::string>{},
                                            options);
    }
    return std::make_unique<PtySession>(program, std::vector<std::string>{}, options);
}

// Types an answer at `prompt` once it is on the screen.
inline void Answer(PtySession& session, const char* prompt, const std::string& text) {
    ASSERT_TRUE(session.WaitForText(prompt)) << session.Screen();
    session.Send(text + "\r");
}

// The model's count and distance, then `pause`, typed at the three prompts; then the key
// wait reached: the window on `display` shows the first picture, whose circle is the last
// thing drawn before the wait. `model` then holds that picture.
inline void UpToTheKey(PtySession& session, const std::string& display, SpokeModel& model,
                       const std::string& pause) {
    char distance[32];
    std::snprintf(distance, sizeof distance, "%.17g", model.distance());  // reads back the same
    Answer(session, kCountPrompt, std::to_string(model.count()));
    Answer(session, kDistancePrompt, distance);
    Answer(session, kDelayPrompt, pause);
    model.circle();
    ASSERT_TRUE(WindowShows(display, kWindowTitle, model.surface()));
}

// The key, then the turns seen going: the window leaves the first picture, `first`.
inline void StartTurning(PtySession& session, const std::string& display, const Surface& first) {
    session.Send(" ");
    ASSERT_TRUE(WindowLeaves(display, kWindowTitle, first));
}

// The program on a private X server of the given size, for tests that start it there one
// or more times and take it up to its key wait.
class ProgramOnX : public ::testing::Test {
  protected:
    ProgramOnX(int width, int height) : width_(width), height_(height), xvfb_(width, height) {}

    void SetUp() override { ASSERT_TRUE(xvfb_.Ok()); }

    std::unique_ptr<PtySession> start(PtyOptions options = {}) {
        return StartOnDisplay(kSpokesProgram, xvfb_.Display(), std::move(options));
    }

    // The answers `count`, `distance` and `pause`, then the key wait reached; model_ then
    // holds the window's first picture.
    void up_to_the_key(PtySession& session, int count, const std::string& pause,
                       double distance = 100) {
        model_.emplace(width_, height_, count, distance);
        UpToTheKey(session, xvfb_.Display(), *model_, pause);
    }

    // The key, then the turns seen going.
    void start_turning(PtySession& session) {
        StartTurning(session, xvfb_.Display(), model_->surface());
    }

    ::testing::AssertionResult window_shows(const Surface& expected) {
        return WindowShows(xvfb_.Display(), kWindowTitle, expected);
    }

    const int width_, height_;
    XvfbServer xvfb_;
    std::optional<SpokeModel> model_;
};
