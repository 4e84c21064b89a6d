// The X servers, window managers and compositors bench/run measures on, started by the
// tests' own helpers (tests/support/xserver.h) and kept until standard input ends:
//   spokes_bench_servers xvfb WIDTH HEIGHT
//   spokes_bench_servers wm NAME WIDTH HEIGHT    (a private Xvfb and that window manager)
//   spokes_bench_servers weston DISPLAY WIDTH HEIGHT
//   spokes_bench_servers sway|mutter|kwin DISPLAY    (mutter and kwin under a session bus)
// Once they are ready it prints what a client needs, a "key value" line each (display, pid:
// the process whose processor time counts, runtime_dir, socket), then "ready".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tests/support/xserver.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: spokes_bench_servers xvfb W H | wm NAME W H | weston DISPLAY W H | "
                 "sway|mutter|kwin DISPLAY\n");
    return 2;
}

int ready(const std::map<std::string, std::string>& values) {
    for (const auto& [key, value] : values) std::printf("%s %s\n", key.c_str(), value.c_str());
    std::printf("ready\n");
    std::fflush(stdout);
    // The servers last until the caller closes our standard input (or ends).
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

int failed(const std::string& what) {
    std::fprintf(stderr, "spokes_bench_servers: %s did not start\n", what.c_str());
    return 1;
}

int nested_ready(const NestedCompositor& nested, const std::string& name) {
    if (!nested.Ok()) return failed(name);
    return ready({{"pid", std::to_string(nested.Pid())},
                  {"runtime_dir", nested.RuntimeDir()},
                  {"socket", nested.Socket()}});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string kind = argv[1];
    if (kind == "xvfb" && argc == 4) {
        const XvfbServer server(std::atoi(argv[2]), std::atoi(argv[3]));
        if (!server.Ok()) return failed("Xvfb");
        return ready({{"display", server.Display()}, {"pid", std::to_string(server.Pid())}});
    }
    if (kind == "wm" && argc == 5) {
        const std::map<std::string, WindowManager::Kind> kinds = {
            {"openbox", WindowManager::Kind::Openbox},
            {"mutter", WindowManager::Kind::Mutter},
            {"xfwm4", WindowManager::Kind::Xfwm4},
            {"i3", WindowManager::Kind::I3},
            {"kwin", WindowManager::Kind::Kwin}};
        const auto found = kinds.find(argv[2]);
        if (found == kinds.end()) return usage();
        const XvfbServer server(std::atoi(argv[3]), std::atoi(argv[4]));
        if (!server.Ok()) return failed("Xvfb");
        const WindowManager manager(server.Display(), found->second);
        if (!manager.Ok()) return failed(argv[2]);
        return ready({{"display", server.Display()}, {"pid", std::to_string(manager.Pid())}});
    }
    if (kind == "weston" && argc == 5) {
        const WaylandCompositor weston(WaylandCompositor::Backend::X11, argv[2], std::atoi(argv[3]),
                                       std::atoi(argv[4]), WaylandCompositor::XWayland::No, 1,
                                       WaylandCompositor::Renderer::Pixman);
        if (!weston.Ok()) return failed("weston");
        return ready({{"pid", std::to_string(weston.Pid())},
                      {"runtime_dir", weston.RuntimeDir()},
                      {"socket", weston.Socket()}});
    }
    if ((kind == "sway" || kind == "mutter") && argc == 3) {
        const NestedCompositor nested(
            kind == "sway" ? NestedCompositor::Kind::Sway : NestedCompositor::Kind::Mutter,
            argv[2]);
        return nested_ready(nested, kind);
    }
    if (kind == "kwin" && argc == 3) {
        const NestedCompositor kwin(argv[2], NestedCompositor::KwinOutput{});
        return nested_ready(kwin, kind);
    }
    return usage();
}
