// The native Wayland window, for the window thread.
#pragma once

#include <memory>

#include "platform/graph/window/window_backend.h"

// The native Wayland window's backend, made on the window thread. It paces its presents by
// the compositor's frame callbacks instead of the SDL window's FramePacer, and offers its
// client area in device pixels (the logical size times the output's scale).
std::unique_ptr<WindowBackend> MakeWaylandWindow();
