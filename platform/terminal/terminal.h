// The terminal the program runs in, as the console layer's device.
#pragma once

#include "runtime/console/console.h"

// Binds to the terminal once, after InitRuntime(): raw keyboard mode when `input_fd` is a
// terminal (restored on every way out through AtStop), the window size taken now and again
// after each resize, and the output encoding chosen from the locale. Returns the device for
// BindConsole.
ConsoleDevice& OpenTerminal(int input_fd, int output_fd);
