// The window tests' small program (tests/graph/window_probe.cpp) started on a display of
// the test's choosing, its off-screen copy read back, and the window's pixels compared
// with it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/graph/core/surface.h"
#include "tests/support/child_process.h"
#include "tests/support/palette.h"
#include "tests/support/wait.h"
#include "tests/support/xserver.h"

inline const std::string kProbe =
    std::string(SPOKES_BINARY_DIR) + "/tests/graph/graph_window_probe";
inline constexpr auto kPatience =
    std::chrono::seconds(20);  // only a bound for a failing test; passing runs take far less

// Where the probe finds its display: an X display, or a Wayland socket in a runtime folder
// with no X display; nothing at all when both are empty.
struct DisplayName {
    std::string x;
    std::string wayland_runtime_dir, wayland_socket;
    std::vector<std::pair<std::string, std::string>> environment{};  // more variables to set
};

// The probe, with its stdin, stdout and stderr on pipes.
class Probe {
  public:
    Probe(const std::string& display, const std::string& dump_path)
        : Probe(DisplayName{display, "", ""}, dump_path) {}
    // With `errors_path`, stderr goes to that file instead (for a log longer than a pipe
    // holds, such as WAYLAND_DEBUG's), and ReadAllErrors reads nothing.
    Probe(const DisplayName& display, const std::string& dump_path,
          const std::string& errors_path = "") {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        // Its caches (Mesa's shaders) in its own folder, not the user's home.
        const auto folders = PrivateSettingsFolders(folder_.Path());
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            const int errors =
                errors_path.empty()
                    ? err[1]
                    : open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            dup2(errors, STDERR_FILENO);
            for (const auto& [name, value] : folders) setenv(name.c_str(), value.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("DISPLAY");
            if (!display.x.empty()) setenv("DISPLAY", display.x.c_str(), 1);
            if (!display.wayland_socket.empty()) {
                setenv("WAYLAND_DISPLAY", display.wayland_socket.c_str(), 1);
                setenv("XDG_RUNTIME_DIR", display.wayland_runtime_dir.c_str(), 1);
            }
            for (const auto& [name, value] : display.environment)
                setenv(name.c_str(), value.c_str(), 1);
            execl(kProbe.c_str(), kProbe.c_str(), dump_path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        to_ = in[1];
        from_ = out[0];
        errors_ = err[0];
    }
    ~Probe() {
        CloseInput();
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) close(from_);
        if (errors_ >= 0) close(errors_);
    }

    void Send(const std::string& text) {
        ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void CloseInput() {
        if (to_ >= 0) close(to_);
        to_ = -1;
    }

    // The next line of stdout, without its end; nothing when stdout ends or time runs out.
    std::optional<std::string> ReadLine() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            const auto end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            pollfd ready{from_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char chunk[256];
            const ssize_t n = read(from_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Everything written on stderr until it closes (the process has ended).
    std::string ReadAllErrors() {
        std::string text;
        char chunk[256];
        ssize_t n;
        while ((n = read(errors_, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }

    // The exit code, or -1 when it did not exit normally.
    int Wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        if (WIFSIGNALED(status)) ending_signal_ = WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The signal that ended it, once Wait has returned -1; else 0.
    int EndingSignal() const { return ending_signal_; }
    void Signal(int number) { kill(pid_, number); }
    // Left unreaped, for the destructor's kill.
    bool Running() const { return !ChildEnded(pid_); }

  private:
    const TestFolder folder_{"spokes-probe-"};  // removed after the probe has ended
    pid_t pid_ = -1;
    bool exited_ = false;
    int ending_signal_ = 0;
    int to_ = -1, from_ = -1, errors_ = -1;
    std::string buffered_;
};

inline std::string dump_path(const std::string& name) {
    return ProcessFolder() + "/graph_window_" + name;
}

// The off-screen copy as the probe dumped it.
inline std::optional<Surface> read_dump(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    int width = 0, height = 0;
    if (!(file >> width >> height) || file.get() != '\n') return std::nullopt;
    Surface surface(width, height);
    file.read(reinterpret_cast<char*>(surface.pixels.data()),
              static_cast<std::streamsize>(surface.pixels.size()));
    if (!file) return std::nullopt;
    return surface;
}

// A probe whose window could not be opened: InitGraph returns with nothing open, the first
// drawing call halts with 1, and standard error holds `why` then the graphics layer's line.
inline void expect_refused(Probe& probe, const std::string& why) {
    probe.CloseInput();                      // lets the stop sequence run through
    EXPECT_EQ(probe.ReadLine(), "0 0 0 0");  // InitGraph returned, the sizes read 0
    EXPECT_EQ(probe.ReadLine(), "held");     // the first drawing call halted: no "ready"
    EXPECT_EQ(
        probe.ReadAllErrors(),
        why + "Error: Not in graphics mode (use InitGraph and test GraphResult afterwards)\n");
    EXPECT_EQ(probe.Wait(), 1);
}

// Waits until `check` accepts a capture of the window `title` (or of the whole screen when
// title is empty); the last capture's verdict, empty when accepted.
template <class Check>
inline std::string wait_for_capture(const std::string& display, const std::string& title,
                                    Check&& check) {
    std::string verdict = "no capture";
    WaitUntil(
        [&] {
            const std::optional<Screenshot> shot = Capture(display, title);
            if (shot) verdict = check(*shot);
            return shot && verdict.empty();
        },
        kPatience);
    return verdict;
}

// The first of `shot`'s pixels (from the offset on) that differs from `expected`'s colour
// through the palette; empty when they all agree.
inline std::string compare(const Screenshot& shot, int left, int top, const Surface& expected) {
    const auto& palette = kPaletteRgb;
    int differing = 0;
    std::ostringstream first;
    for (int y = 0; y < expected.height; y++)
        for (int x = 0; x < expected.width; x++) {
            if (shot.At(left + x, top + y) == palette[expected.At(x, y)]) continue;
            if (differing++ == 0)
                first << "first at (" << x << ", " << y << "): window " << std::hex
                      << shot.At(left + x, top + y) << ", expected " << palette[expected.At(x, y)]
                      << std::dec;
        }
    if (differing == 0) return "";
    return std::to_string(differing) + " pixels differ, " + first.str();
}

// How many of `shot`'s pixels (from the offset on) differ from `expected`'s colour through
// the palette, counted up to `limit`.
inline long count_differences(const Screenshot& shot, int left, int top, const Surface& expected,
                              long limit, const Rect& ignored = {}) {
    long differing = 0;
    for (int y = 0; y < expected.height; y++)
        for (int x = 0; x < expected.width; x++)
            if (shot.At(left + x, top + y) != kPaletteRgb[expected.At(x, y)] &&
                !(left + x >= ignored.left && left + x < ignored.right && top + y >= ignored.top &&
                  top + y < ignored.bottom) &&
                ++differing >= limit)
                return differing;
    return differing;
}

// Where `expected` is on the screen pixel for pixel (a compositor's output shows the window
// somewhere in it): empty when it is, else how near it came. Its place is looked for where
// the rarest colour of the picture is. The screen's pixels in `ignored` are not compared
// (where a compositor draws its pointer).
inline std::string FindOnScreen(const Screenshot& shot, const Surface& expected,
                                const Rect& ignored = {}) {
    int count[256] = {};
    for (const std::uint8_t index : expected.pixels) count[index]++;
    int rarest = -1;
    for (int i = 1; i < 256; i++)
        if (count[i] > 0 && (rarest < 0 || count[i] < count[rarest])) rarest = i;
    if (rarest < 0) return "the picture is black";
    int anchor_x = -1, anchor_y = -1;
    for (int y = 0; y < expected.height && anchor_x < 0; y++)
        for (int x = 0; x < expected.width && anchor_x < 0; x++)
            if (expected.At(x, y) == rarest) anchor_x = x, anchor_y = y;
    const std::uint32_t anchor_colour = kPaletteRgb[rarest];
    // Each place is counted only as far as the closest so far: the search stays quick, and
    // a failure says how near the picture came.
    long closest = static_cast<long>(expected.pixels.size()) + 1;
    int places = 0, closest_left = -1, closest_top = -1;
    for (int y = anchor_y; y < shot.height; y++)
        for (int x = anchor_x; x < shot.width; x++) {
            if (shot.At(x, y) != anchor_colour) continue;
            const int left = x - anchor_x, top = y - anchor_y;
            if (left + expected.width > shot.width || top + expected.height > shot.height) continue;
            places++;
            const long differing = count_differences(shot, left, top, expected, closest, ignored);
            if (differing == 0) return std::string();
            if (differing < closest) closest = differing, closest_left = left, closest_top = top;
        }
    if (places == 0) return std::string("no place on the screen");
    return "not on the screen; of " + std::to_string(places) + " places the closest, at (" +
           std::to_string(closest_left) + ", " + std::to_string(closest_top) + "), " +
           compare(shot, closest_left, closest_top, expected);
}

// The surface as a window of width x height that is smaller shows it: the largest picture
// of the surface's aspect that fits, centred between black bars, where every surface pixel
// lights the window pixel holding its top-left corner and the brightest colour falling in a
// window pixel wins.
inline Surface ShownReduced(const Surface& surface, int width, int height) {
    int shown_width = width, shown_height = height;
    if (static_cast<long>(width) * surface.height > static_cast<long>(height) * surface.width)
        shown_width = static_cast<int>(static_cast<long>(height) * surface.width / surface.height);
    else
        shown_height = static_cast<int>(static_cast<long>(width) * surface.height / surface.width);
    const int left = (width - shown_width) / 2, top = (height - shown_height) / 2;
    Surface window(width, height);
    for (int y = 0; y < surface.height; y++)
        for (int x = 0; x < surface.width; x++) {
            const int wx =
                left + static_cast<int>(static_cast<long>(x) * shown_width / surface.width);
            const int wy =
                top + static_cast<int>(static_cast<long>(y) * shown_height / surface.height);
            std::uint8_t& target = window.pixels[static_cast<std::size_t>(wy) * width + wx];
            if (BrightnessKey(surface.At(x, y)) > BrightnessKey(target)) target = surface.At(x, y);
        }
    return window;
}
