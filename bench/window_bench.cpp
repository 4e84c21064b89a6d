// Measurements that need the real window (run under the X server named by DISPLAY; bench/run
// starts a private Xvfb). Each mode prints "name=value" pairs on one line.
//
//   passes window|headless COUNT DISTANCE SECONDS WIDTH HEIGHT
//       animation passes with the pause at 0 for SECONDS: passes per second and the CPU
//       time of the process. "window" opens the window with InitGraph and then measures how
//       long a change takes to show in it; "headless" draws on a WIDTH x HEIGHT surface.
//   startup
//       InitGraph as a whole, then the first picture appearing in the window.
//   to-picture
//       the window opened and hidden, as while the questions are asked; then from the moment
//       the answers are in (the third Enter) until the window shows the first picture, under
//       whatever desktop manages DISPLAY: its decision of the window's size included.
//   to-picture OUTER_DISPLAY
//       the same on Wayland (WAYLAND_DISPLAY, DISPLAY unset), the compositor nested in a
//       window of the X server OUTER_DISPLAY: until that window shows the whole picture.
//   sdl-parts
//       the SDL calls the window thread makes to open its window, timed one by one in a
//       fresh process: video start, window and its surface, first full present.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "animation/program.h"
#include "platform/graph/graph.h"
#include "runtime/console/console.h"
#include "runtime/errors/checks.h"
#include "runtime/errors/errors.h"
#include "tests/support/headless.h"
#include "tests/support/wait.h"
#include "tests/support/window_name.h"
#include "tests/support/xserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double thread_cpu_seconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

KeyAtOnce keys;

// A connection of our own to the X server, to read the window's pixels as a user sees them.
class WindowReader {
  public:
    WindowReader() : display_(XOpenDisplay(nullptr)) {}
    ~WindowReader() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    // Waits (at most `timeout`) for the mapped top-level window named `title`, among the
    // root's children or two levels below (a window manager puts it into a frame, kwin into
    // a frame and a wrapper).
    bool find(const std::string& title, std::chrono::milliseconds timeout) {
        return display_ != nullptr && WaitUntil(
                                          [&] {
                                              window_ = FindWindow(display_, title);
                                              return window_ != None;
                                          },
                                          timeout, 1ms);
    }

    // The pixel at (x, y) of the window, as 0xRRGGBB; -1 when it cannot be read.
    long pixel(int x, int y) {
        XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return -1;
        const long value = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return value;
    }

    // Polls the pixel until it is `rgb`; the seconds it took, or -1 after `timeout`.
    double wait_for(int x, int y, long rgb, std::chrono::milliseconds timeout) {
        const Clock::time_point start = Clock::now();
        while (Clock::now() - start < timeout) {
            if (pixel(x, y) == rgb) return seconds_since(start);
            std::this_thread::sleep_for(200us);
        }
        return -1;
    }

  private:
    ::Display* display_;
    Window window_ = None;
};

// The window of a compositor nested in an X server, read whole: its pixels are those of the
// compositor's output at scale 1, with the program's window somewhere on it.
class NestedOutputReader {
  public:
    explicit NestedOutputReader(const std::string& display)
        : display_(XOpenDisplay(display.c_str())) {
        if (display_ == nullptr) return;
        // The compositor's output is the largest mapped window on the root.
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) ==
            0)
            return;
        long largest = 0;
        for (unsigned i = 0; i < count; i++) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable)
                continue;
            const long area = static_cast<long>(attributes.width) * attributes.height;
            if (area > largest) {
                largest = area;
                window_ = children[i];
                width_ = attributes.width;
                height_ = attributes.height;
            }
        }
        if (children != nullptr) XFree(children);
        // The compositor draws its pointer into its output; keep it in the corner, off the
        // picture.
        if (window_ != None) {
            XWarpPointer(display_, None, window_, 0, 0, 0, 0, 0, 0);
            XSync(display_, False);
            attach_shared();
        }
    }
    ~NestedOutputReader() {
        if (shared_ != nullptr) {
            XShmDetach(display_, &segment_);
            XSync(display_, False);
            XDestroyImage(shared_);
            shmdt(segment_.shmaddr);
        }
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    NestedOutputReader(const NestedOutputReader&) = delete;
    NestedOutputReader& operator=(const NestedOutputReader&) = delete;

    // Polls the output until the drawn pixels of `picture` (index 0 is the background) all
    // show at one place on it, white as white and the rest not black; the seconds from
    // `since`, or -1 after `timeout`.
    double wait_for(const Surface& picture, Clock::time_point since,
                    std::chrono::milliseconds timeout) {
        if (window_ == None) return -1;
        std::vector<std::pair<int, int>> drawn;
        for (int y = 0; y < picture.height; y++)
            for (int x = 0; x < picture.width; x++)
                if (picture.At(x, y) != 0) drawn.emplace_back(x, y);
        if (drawn.empty()) return -1;
        // A whole output takes milliseconds to read: the time counted is when the read that
        // found the picture was asked for, the server's copy being taken after it.
        const Clock::time_point start = Clock::now();
        while (Clock::now() - start < timeout) {
            const Clock::time_point asked = Clock::now();
            const bool shown = shows(picture, drawn);
            reads_++;
            last_read_ = seconds_since(asked);
            if (shown) return std::chrono::duration<double>(asked - since).count();
            std::this_thread::sleep_for(200us);
        }
        return -1;
    }

    // How many reads the last wait made, and how long its last one took (seconds): the
    // resolution of its figure.
    int reads() const { return reads_; }
    double last_read() const { return last_read_; }

  private:
    bool shows(const Surface& picture, const std::vector<std::pair<int, int>>& drawn) {
        XImage* image = shared_;
        if (image != nullptr) {
            if (XShmGetImage(display_, window_, image, 0, 0, AllPlanes) == 0) return false;
        } else {
            image = XGetImage(display_, window_, 0, 0, width_, height_, AllPlanes, ZPixmap);
            if (image == nullptr) return false;
        }
        // Read straight from the image where its pixels are 32-bit words in our byte order
        // (Xvfb's at depth 24): XGetPixel over a whole screen would take longer than the read.
        const bool words = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
        auto rgb = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1L;
            if (!words) return static_cast<long>(XGetPixel(image, x, y) & 0xFFFFFF);
            std::uint32_t word;
            std::memcpy(
                &word, image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line + x * 4,
                sizeof word);
            return static_cast<long>(word & 0xFFFFFF);
        };
        auto matches = [&](int dx, int dy, int x, int y) {
            const long value = rgb(x + dx, y + dy);
            return picture.At(x, y) == kWhite ? value == 0xFCFCFC : value > 0;
        };
        // The first white pixel in reading order anchors every place the picture could be (a
        // white one, which the output's own colours rarely match exactly).
        const auto anchor = std::find_if(drawn.begin(), drawn.end(), [&](const auto& point) {
            return picture.At(point.first, point.second) == kWhite;
        });
        const std::pair<int, int> first = anchor != drawn.end() ? *anchor : drawn.front();
        const int first_x = first.first, first_y = first.second;
        bool found = false;
        for (int y = 0; y < height_ && !found; y++)
            for (int x = 0; x < width_ && !found; x++) {
                if (!matches(x - first_x, y - first_y, first_x, first_y)) continue;
                found = std::all_of(drawn.begin(), drawn.end(), [&](const auto& point) {
                    return matches(x - first_x, y - first_y, point.first, point.second);
                });
            }
        if (image != shared_) XDestroyImage(image);
        return found;
    }

    // A whole output through the socket takes a quarter of a second from a busy Xvfb, longer
    // than the wait measured; in memory shared with the server it is a copy.
    void attach_shared() {
        if (XShmQueryExtension(display_) == 0) return;
        const int screen = DefaultScreen(display_);
        XImage* image = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                        DefaultDepth(display_, screen), ZPixmap, nullptr, &segment_,
                                        width_, height_);
        if (image == nullptr) return;
        segment_.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height_,
                   IPC_CREAT | 0600);
        if (segment_.shmid < 0) {
            XDestroyImage(image);
            return;
        }
        segment_.shmaddr = image->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        segment_.readOnly = False;
        const bool attached =
            segment_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display_, &segment_) != 0;
        XSync(display_, False);
        shmctl(segment_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
        if (!attached) {
            if (segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            return;
        }
        shared_ = image;
    }

    ::Display* display_;
    Window window_ = None;
    int width_ = 0, height_ = 0;
    int reads_ = 0;
    double last_read_ = 0;
    XShmSegmentInfo segment_{};
    XImage* shared_ = nullptr;
};

int run_passes(bool window, SMALLINT count, DOUBLE distance, double seconds, int width,
               int height) {
    BindConsole(keys);
    if (window) {
        InitGraph(Program.GRDRIVER, Program.GRMODE, "");
        if (GraphSurface().width == 0) return 1;
    } else {
        InitGraphHeadless(width, height);
    }
    SetAnswers(keys, count, distance, 0);
    RASPOLOG(Program.COLVO, Program.CER, Program.STEPALFA);
    PrepareAnimation();

    // A warm-up pass or two, then as many passes as fit in the time.
    for (const Clock::time_point warm = Clock::now(); seconds_since(warm) < 0.2;) AnimationPass();
    const double cpu_start = cpu_seconds();
    const double main_cpu_start = thread_cpu_seconds();
    const Clock::time_point start = Clock::now();
    long passes = 0;
    double elapsed = 0;
    do {
        AnimationPass();
        passes++;
        elapsed = seconds_since(start);
    } while (elapsed < seconds);
    const double main_cpu = thread_cpu_seconds() - main_cpu_start;
    const double cpu = cpu_seconds() - cpu_start;
    std::printf(
        "mode=%s count=%d distance=%g width=%d height=%d passes=%ld seconds=%.4f "
        "rate=%.3f main_cpu=%.4f cpu_cores=%.3f",
        window ? "window" : "headless", count, distance, GraphSurface().width,
        GraphSurface().height, passes, elapsed, passes / elapsed, main_cpu, cpu / elapsed);

    if (window) {
        // How long a change takes to reach the screen: one pass, then a probe pixel just left
        // of the circle (where no spoke reaches, and which widens the pass's changed area by
        // only a few pixels) switched between two colours, read back through a connection of
        // our own. A pause of 0 to 19 ms before each trial puts the change at every phase of
        // the window's frame.
        const int probe_x = Program.X0 - static_cast<int>(distance) - 3, probe_y = Program.Y0;
        WindowReader reader;
        std::vector<double> latencies;
        int missed = 0;
        if (reader.find(kWindowTitle, 2000ms)) {
            for (int trial = 0; trial < 20; trial++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(trial * 7 % 20));
                AnimationPass();
                const bool white = trial % 2 == 0;
                SetColor(white ? kWhite : 4);
                Line(probe_x, probe_y, probe_x, probe_y);
                SetColor(kWhite);
                const double latency =
                    reader.wait_for(probe_x, probe_y, white ? 0xFCFCFC : 0xA80000, 500ms);
                if (latency < 0)
                    missed++;
                else
                    latencies.push_back(latency);
            }
        } else {
            missed = -1;
        }
        std::sort(latencies.begin(), latencies.end());
        auto at = [&](double share) {
            if (latencies.empty()) return -1.0;
            return latencies[static_cast<std::size_t>((latencies.size() - 1) * share)] * 1000;
        };
        std::printf(" shown_median_ms=%.2f shown_p90_ms=%.2f shown_max_ms=%.2f not_shown=%d",
                    at(0.5), at(0.9), at(1.0), missed);
    }
    std::printf("\n");
    std::fflush(stdout);
    std::_Exit(0);  // the program never closes its window; neither does this
}

int run_startup() {
    BindConsole(keys);
    const Clock::time_point start = Clock::now();
    InitGraph(Program.GRDRIVER, Program.GRMODE, "");
    const double initgraph = seconds_since(start);
    if (GraphSurface().width == 0) return 1;
    // The first picture of four spokes at 100 and its circle, as the program draws it before
    // the key wait; then the time until the window shows the circle's rightmost pixel.
    SetAnswers(keys, 4, 100, 0);
    RASPOLOG(Program.COLVO, Program.CER, Program.STEPALFA);
    PrepareAnimation();
    WindowReader reader;
    double shown = -1;
    if (reader.find(kWindowTitle, 2000ms) &&
        reader.wait_for(Program.X0 + 100, Program.Y0, 0xFCFCFC, 2000ms) >= 0)
        shown = seconds_since(start);
    std::printf("initgraph_ms=%.2f first_picture_shown_ms=%.2f\n", initgraph * 1000, shown * 1000);
    std::fflush(stdout);
    std::_Exit(0);
}

// Draws once on every pixel of the screen, as a desktop in use keeps doing. Xvfb's frame
// buffer is its process's private memory, and Xvfb forks to compile the keymap when SDL asks
// for the keyboard (in InitGraph); from then on its first write to each page of the frame
// buffer copies the page, so whatever draws next over the whole screen pays 40 to 80 ms
// here. A screen on a graphics card (shared memory, never copied) pays nothing of the sort.
void paint_screen() {
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel(display, screen);
    const Window cover =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                      DisplayHeight(display, screen), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(display, cover);
    XSync(display, False);
    XClearWindow(display, cover);
    XDestroyWindow(display, cover);
    XCloseDisplay(display);  // waits for the server to have done it all
}

// `outer_display` empty: the window on DISPLAY; otherwise the output of the Wayland
// compositor nested in that X server.
int run_to_picture(const std::string& outer_display) {
    BindConsole(keys);
    InitGraph(Program.GRDRIVER, Program.GRMODE, "");
    if (GraphSurface().width == 0) return 1;
    if (outer_display.empty()) paint_screen();
    // A person reads the questions and types the answers: seconds, which the window thread
    // has for its own preparations.
    std::this_thread::sleep_for(1s);
    // The answers taken; the program lays out its first picture (which shows the window and
    // waits for the desktop's decision of its size) and draws it. Shown once the circle's
    // rightmost pixel is on the window.
    const Clock::time_point answered = Clock::now();
    SetAnswers(keys, 4, 100, 0);
    RASPOLOG(Program.COLVO, Program.CER, Program.STEPALFA);
    PrepareAnimation();
    const double laid_out = seconds_since(answered);
    double shown = -1;
    if (outer_display.empty()) {
        WindowReader reader;
        if (reader.find(kWindowTitle, 5000ms) &&
            reader.wait_for(Program.X0 + 100, Program.Y0, 0xFCFCFC, 5000ms) >= 0)
            shown = seconds_since(answered);
    } else {
        NestedOutputReader reader(outer_display);
        shown = reader.wait_for(GraphSurface(), answered, 5000ms);
        std::printf("reads=%d last_read_ms=%.2f ", reader.reads(), reader.last_read() * 1000);
    }
    std::printf("laid_out_ms=%.2f picture_shown_ms=%.2f width=%d height=%d\n", laid_out * 1000,
                shown * 1000, GraphSurface().width, GraphSurface().height);
    std::fflush(stdout);
    std::_Exit(0);
}

// The same calls, in the same order and with the same hints, as the window thread makes.
int run_sdl_parts() {
    const Clock::time_point start = Clock::now();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(0) != 0 || SDL_VideoInit("x11") != 0) return 1;
    const double video = seconds_since(start);

    Clock::time_point step = Clock::now();
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) return 1;
    SDL_Window* window =
        SDL_CreateWindow("spokes", bounds.x, bounds.y, bounds.w, bounds.h, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) return 1;
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == nullptr) return 1;
    const double create = seconds_since(step);

    // The first present in three parts: the surface filled, handed to the server, and the
    // server done with it.
    step = Clock::now();
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    const double fill = seconds_since(step);
    step = Clock::now();
    SDL_UpdateWindowSurface(window);
    const double update = seconds_since(step);
    step = Clock::now();
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(window, &wm) && wm.subsystem == SDL_SYSWM_X11)
        XSync(wm.info.x11.display, False);
    const double sync = seconds_since(step);
    SDL_DisplayMode mode;
    const int refresh = SDL_GetCurrentDisplayMode(0, &mode) == 0 ? mode.refresh_rate : 0;
    std::printf(
        "sdl_video_ms=%.2f window_ms=%.2f fill_ms=%.2f update_ms=%.2f sync_ms=%.2f "
        "first_present_ms=%.2f width=%d height=%d refresh_hz=%d\n",
        video * 1000, create * 1000, fill * 1000, update * 1000, sync * 1000,
        (fill + update + sync) * 1000, bounds.w, bounds.h, refresh);
    std::fflush(stdout);
    std::_Exit(0);
}

int usage() {
    std::fprintf(stderr,
                 "usage: spokes_window_bench passes window|headless COUNT DISTANCE SECONDS "
                 "WIDTH HEIGHT\n"
                 "       spokes_window_bench startup | to-picture [OUTER_DISPLAY] | sdl-parts\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    InitRuntime();
    // The program's terminal takes the character type from the environment before the
    // window opens, and the window's input method set-up depends on it.
    std::setlocale(LC_CTYPE, "");
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 7 && args[0] == "passes" && (args[1] == "window" || args[1] == "headless"))
        return run_passes(args[1] == "window", static_cast<SMALLINT>(std::atoi(args[2].c_str())),
                          std::atof(args[3].c_str()), std::atof(args[4].c_str()),
                          std::atoi(args[5].c_str()), std::atoi(args[6].c_str()));
    if (args.size() == 1 && args[0] == "startup") return run_startup();
    if (!args.empty() && args.size() <= 2 && args[0] == "to-picture")
        return run_to_picture(args.size() == 2 ? args[1] : "");
    if (args.size() == 1 && args[0] == "sdl-parts") return run_sdl_parts();
    return usage();
}
