// The window through SDL, for the window thread.
#pragma once

#include <memory>
#include <string_view>

#include "platform/graph/window/window_backend.h"

// The SDL window's backend, made on the window thread.
std::unique_ptr<WindowBackend> MakeSdlWindow();

// The video driver the user chose for SDL in SDL_VIDEODRIVER: "x11", "wayland", or empty
// when none (any other value is ignored: only desktop windows are wanted).
std::string_view ChosenSdlDriver();
