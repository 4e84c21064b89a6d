// The graphics layer as the user meets it: a real window on a private X server, read back
// pixel by pixel, driven through a small program (window_probe.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/graph/surface.h"
#include "tests/support/xserver.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProbe = std::string(SPOKES_BINARY_DIR) + "/tests/graph/graph_window_probe";
constexpr auto kPatience = 20s;  // only a bound for a failing test; passing runs take far less

// The probe, with its stdin, stdout and stderr on pipes.
class Probe {
  public:
    // `display` empty: started with no display at all.
    Probe(const std::string& display, const std::string& dump_path) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            unsetenv("WAYLAND_DISPLAY");
            if (display.empty())
                unsetenv("DISPLAY");
            else
                setenv("DISPLAY", display.c_str(), 1);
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
        const auto deadline = Clock::now() + kPatience;
        for (;;) {
            const auto end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            if (Clock::now() >= deadline) return std::nullopt;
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
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool Running() const {
        int status;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int to_ = -1, from_ = -1, errors_ = -1;
    std::string buffered_;
};

std::string dump_path(const std::string& name) {
    return ::testing::TempDir() + "graph_window_" + name + "_" + std::to_string(getpid());
}

// The off-screen copy as the probe dumped it.
std::optional<Surface> read_dump(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    int width = 0, height = 0;
    if (!(file >> width >> height) || file.get() != '\n') return std::nullopt;
    Surface surface(width, height);
    file.read(reinterpret_cast<char*>(surface.pixels.data()),
              static_cast<std::streamsize>(surface.pixels.size()));
    if (!file) return std::nullopt;
    return surface;
}

// Waits until the window's pixels match `expected` (a frame or two after the change that
// made them); the number of differing pixels and the first of them when they never do.
template <class Expected>
std::pair<int, std::string> wait_for_pixels(const std::string& display, int width, int height,
                                            Expected&& expected) {
    int differing = -1;
    std::ostringstream first;
    const auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
        const std::optional<Screenshot> shot = Capture(display, "spokes");
        if (shot && shot->width == width && shot->height == height) {
            differing = 0;
            first.str("");
            for (int y = 0; y < height; y++) {
                for (int x = 0; x < width; x++) {
                    if (shot->At(x, y) == expected(x, y)) continue;
                    if (differing++ == 0)
                        first << "first at (" << x << ", " << y << "): window " << std::hex
                              << shot->At(x, y) << ", expected " << expected(x, y) << std::dec;
                }
            }
            if (differing == 0) break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return {differing, first.str()};
}

// A started probe whose window is on the screen, its picture drawn.
struct Session {
    explicit Session(const XvfbServer& server, const std::string& name)
        : path(dump_path(name)), probe(server.Display(), path) {
        info = probe.ReadLine();
        ready = probe.ReadLine() == std::optional<std::string>("ready");
        shown = ready && WaitForWindow(server.Display(), "spokes", kPatience);
    }
    ~Session() { std::remove(path.c_str()); }
    std::string path;
    Probe probe;
    std::optional<std::string> info;
    bool ready = false, shown = false;
};

struct ScreenSize {
    int width, height;
};

class WindowOnScreen : public ::testing::TestWithParam<ScreenSize> {};

// The surface takes the size of the screen, and what the window shows is the copy.
TEST_P(WindowOnScreen, ShowsTheOffscreenCopyAtTheScreenSize) {
    const ScreenSize size = GetParam();
    XvfbServer server(size.width, size.height);
    ASSERT_TRUE(server.Ok());
    Session session(server, "copy");
    ASSERT_TRUE(session.ready);
    ASSERT_TRUE(session.shown);
    EXPECT_EQ(session.info,
              "9 2 " + std::to_string(size.width - 1) + " " + std::to_string(size.height - 1));

    const std::optional<Surface> copy = read_dump(session.path);
    ASSERT_TRUE(copy.has_value());
    ASSERT_EQ(copy->width, size.width);
    ASSERT_EQ(copy->height, size.height);

    const auto& palette = DefaultPalette();
    auto [differing, detail] =
        wait_for_pixels(server.Display(), size.width, size.height,
                        [&](int x, int y) { return palette[copy->At(x, y)]; });
    EXPECT_EQ(differing, 0) << detail;

    // A change drawn while the window is up reaches it too.
    session.probe.Send("draw\n");
    ASSERT_EQ(session.probe.ReadLine(), "drawn");
    const std::optional<Surface> changed = read_dump(session.path);
    ASSERT_TRUE(changed.has_value());
    ASSERT_NE(changed->pixels, copy->pixels);
    std::tie(differing, detail) =
        wait_for_pixels(server.Display(), size.width, size.height,
                        [&](int x, int y) { return palette[changed->At(x, y)]; });
    EXPECT_EQ(differing, 0) << detail;
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowOnScreen,
                         ::testing::Values(ScreenSize{320, 200}, ScreenSize{640, 480}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

TEST(Window, ResizedShowsTheWholeSurfaceScaledWithItsAspect) {
    XvfbServer server(320, 200);
    ASSERT_TRUE(server.Ok());
    Session session(server, "resize");
    ASSERT_TRUE(session.shown);
    const std::optional<Surface> copy = read_dump(session.path);
    ASSERT_TRUE(copy.has_value());

    // Half the height and a little more than half the width (a window must stay on the
    // screen to be read back): every other surface pixel in each direction, centred between
    // black bars 20 pixels wide.
    ASSERT_TRUE(ResizeWindow(server.Display(), "spokes", 200, 100));
    const auto& palette = DefaultPalette();
    auto [differing, detail] = wait_for_pixels(server.Display(), 200, 100, [&](int x, int y) {
        if (x < 20 || x >= 180) return 0u;
        return palette[copy->At((x - 20) * 2, y * 2)];
    });
    EXPECT_EQ(differing, 0) << detail;
}

TEST(Window, ClosedByTheUserLeavesTheProgramRunning) {
    XvfbServer server(320, 200);
    ASSERT_TRUE(server.Ok());
    Session session(server, "close");
    ASSERT_TRUE(session.shown);

    ASSERT_TRUE(CloseWindow(server.Display(), "spokes"));
    const auto deadline = Clock::now() + kPatience;
    while (WindowExists(server.Display(), "spokes") && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(WindowExists(server.Display(), "spokes"));

    // Drawing goes on, without a window and without stopping.
    session.probe.Send("draw\n");
    EXPECT_EQ(session.probe.ReadLine(), "drawn");
    EXPECT_TRUE(session.probe.Running());
    EXPECT_FALSE(WindowExists(server.Display(), "spokes"));
    session.probe.CloseInput();
    EXPECT_EQ(session.probe.Wait(), 0);
}

// The stop sequence closes the window before the report only when an error is pending.
struct StopCase {
    const char* command;
    int exit_code;
    bool report;
    bool window_during_stop;
};

class WindowAtStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(WindowAtStop, ClosesOnlyForARunTimeError) {
    const StopCase stop = GetParam();
    XvfbServer server(320, 200);
    ASSERT_TRUE(server.Ok());
    Session session(server, "stop");
    ASSERT_TRUE(session.shown);

    session.probe.Send(std::string(stop.command) + "\n");
    // Everything written on the way out, up to where the probe holds the stop sequence.
    std::vector<std::string> lines;
    bool held = false;
    while (const std::optional<std::string> line = session.probe.ReadLine()) {
        held = *line == "held";
        if (held) break;
        lines.push_back(*line);
    }
    ASSERT_TRUE(held);
    ASSERT_EQ(lines.empty(), !stop.report);
    if (stop.report) {
        EXPECT_EQ(lines[0].rfind("Runtime error 201 at $", 0), 0u) << lines[0];
    }
    EXPECT_TRUE(session.probe.Running());
    EXPECT_EQ(WindowExists(server.Display(), "spokes"), stop.window_during_stop);
    session.probe.CloseInput();
    EXPECT_EQ(session.probe.Wait(), stop.exit_code);
}

INSTANTIATE_TEST_SUITE_P(Commands, WindowAtStop,
                         ::testing::Values(StopCase{"fault", 201, true, false},
                                           StopCase{"halt", 0, false, true}),
                         [](const auto& info) { return std::string(info.param.command); });

TEST(Window, WithoutADisplayTheFirstDrawingCallHalts) {
    const std::string path = dump_path("none");
    Probe probe("", path);
    probe.CloseInput();                      // lets the stop sequence run through
    EXPECT_EQ(probe.ReadLine(), "0 0 0 0");  // InitGraph returned, the sizes read 0
    EXPECT_EQ(probe.ReadLine(), "held");     // the first drawing call halted: no "ready"
    EXPECT_EQ(probe.ReadAllErrors(),
              "Window registration failed\n"
              "Error: Not in graphics mode (use InitGraph and test GraphResult afterwards)\n");
    EXPECT_EQ(probe.Wait(), 1);
    std::remove(path.c_str());
}

}  // namespace
