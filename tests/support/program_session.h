// The built program started as a user at a UTF-8 terminal would start it, with its window
// on the given X display.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"

// The program's three prompts as the screen shows them (rows are read without trailing
// blanks).
inline const char kCountPrompt[] = "Введите кол во базовых точек";
inline const char kDistancePrompt[] = "Расстояние от центра";
inline const char kDelayPrompt[] = "delay -";

// `options` may add to the environment and set the rest of the start.
inline std::unique_ptr<PtySession> StartOnDisplay(const std::string& program,
                                                  const std::string& display,
                                                  PtyOptions options = {}) {
    options.env.insert(options.env.begin(), {"DISPLAY=" + display, "LC_ALL=C.UTF-8"});
    return std::make_unique<PtySession>(program, std::vector<std::string>{}, options);
}

// Types an answer at `prompt` once it is on the screen.
inline void Answer(PtySession& session, const char* prompt, const std::string& text) {
    ASSERT_TRUE(session.WaitForText(prompt)) << session.Screen();
    session.Send(text + "\r");
}
