#include "runtime/console.h"

#include <string>

#include "runtime/errors.h"

namespace {
ConsoleDevice* device = nullptr;
}

void BindConsole(ConsoleDevice& d) { device = &d; }

void ClrScr() { device->Clear(); }

void WriteText(std::string_view text) {
    if (Errors.InOutRes != 0) return;
    device->Write(text);
}

void WriteLine(std::string_view text) {
    if (Errors.InOutRes != 0) return;
    std::string line(text);
    line += "\r\n";
    device->Write(line);
}
