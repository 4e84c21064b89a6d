// The Wayland compositors the tests nest in a private Xvfb, and the probe's picture found on
// its screen, for the tests of the window and of a person's first minute there.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graph/core/surface.h"
#include "tests/support/probe_session.h"
#include "tests/support/xserver.h"

// The off-screen copy the probe dumped, after it answered with the sizes and "ready".
struct Opened {
    std::optional<std::string> info;
    std::optional<Surface> copy;
};

inline Opened open_probe(Probe& probe, const std::string& path) {
    Opened opened;
    opened.info = probe.ReadLine();
    if (probe.ReadLine() == std::optional<std::string>("ready")) opened.copy = read_dump(path);
    return opened;
}

// Waits until the picture is on the X screen (`shown`) or gone from it, the pixels in
// `ignored` aside.
inline std::string wait_for_picture(const std::string& display, const Surface& picture, bool shown,
                                    const Rect& ignored = {}) {
    return wait_for_capture(display, "", [&](const Screenshot& shot) {
        const std::string found = FindOnScreen(shot, picture, ignored);
        if (found.empty() == shown) return std::string();
        return shown ? found : std::string("the picture is still on the screen");
    });
}

// Takes the pointer out of the compositor's output over its top-left corner (weston's
// panel), where weston's own pointer then stays: the window sets the cursor's arrow when it
// is given the pointer as it maps, and that arrow is to lie off the picture.
inline bool park_pointer(const std::string& display) {
    return MovePointer(display, 1, 1) && MovePointer(display, 1200, 1000);
}

enum class Desktop { Weston, Sway, Mutter, Kwin };

// One of the compositors, its 1024 x 768 output in an Xvfb with room beside it for the
// pointer, which a compositor draws into its output while the pointer is over it.
struct NestedDesktop {
    explicit NestedDesktop(Desktop desktop) : x(1280, 1024) {
        if (!x.Ok()) return;
        if (desktop == Desktop::Weston) {
            weston = std::make_unique<WaylandCompositor>(WaylandCompositor::Backend::X11,
                                                         x.Display(), 1024, 768);
        } else if (desktop == Desktop::Kwin) {
            other = std::make_unique<NestedCompositor>(x.Display(), NestedCompositor::KwinOutput{});
        } else {
            other = std::make_unique<NestedCompositor>(desktop == Desktop::Sway
                                                           ? NestedCompositor::Kind::Sway
                                                           : NestedCompositor::Kind::Mutter,
                                                       x.Display());
        }
    }
    bool Ok() const { return x.Ok() && (weston ? weston->Ok() : other && other->Ok()); }
    DisplayName Name() const {
        return weston ? DisplayName{"", weston->RuntimeDir(), weston->Socket()}
                      : DisplayName{"", other->RuntimeDir(), other->Socket()};
    }

    XvfbServer x;
    std::unique_ptr<WaylandCompositor> weston;
    std::unique_ptr<NestedCompositor> other;
};

inline const char* desktop_name(Desktop desktop) {
    switch (desktop) {
        case Desktop::Weston:
            return "weston";
        case Desktop::Sway:
            return "sway";
        case Desktop::Mutter:
            return "mutter";
        case Desktop::Kwin:
            return "kwin";
    }
    return "";
}
