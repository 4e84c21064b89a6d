// The built program started as a user at a UTF-8 terminal would start it, with its window
// on the given X display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"

// `options` may add to the environment and set the rest of the start.
inline std::unique_ptr<PtySession> StartOnDisplay(const std::string& program,
                                                  const std::string& display,
                                                  PtyOptions options = {}) {
    options.env.insert(options.env.begin(), {"DISPLAY=" + display, "LC_ALL=C.UTF-8"});
    return std::make_unique<PtySession>(program, std::vector<std::string>{}, options);
}
