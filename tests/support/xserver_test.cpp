// What a program the tests start on a desktop leaves behind, with the test process's home
// an empty folder and no XDG folders named, as a newcomer's shell has them: nothing in that
// home, and nothing in /tmp once it has ended. And a click that leaves the pointer free.
#include "tests/support/xserver.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/proc.h"
#include "tests/support/wait.h"

// Last: its macros (None, Bool) would clash with GoogleTest's names.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kFolderVariables = {"HOME",           "XDG_CONFIG_HOME",
                                                   "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                                   "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

class NewcomersHome : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(home_.Path().empty());
        ASSERT_FALSE(out_.Path().empty());
        for (const std::string& name : kFolderVariables) {
            if (const char* value = std::getenv(name.c_str())) saved_[name] = value;
            unsetenv(name.c_str());
        }
        setenv("HOME", home_.Path().c_str(), 1);
    }
    void TearDown() override {
        for (const std::string& name : kFolderVariables) {
            const auto saved = saved_.find(name);
            if (saved == saved_.end())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), saved->second.c_str(), 1);
        }
    }

    // What is in the home, one path a line; empty when nothing is.
    std::string in_home() const {
        std::string found;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(home_.Path(), ignored))
            found += entry.path().string() + "\n";
        return found;
    }

    // Lines NAME=VALUE written by a program to `file` in the output folder, once it has
    // written "end" after them.
    std::optional<std::map<std::string, std::string>> said(const std::string& file) const {
        std::map<std::string, std::string> values;
        bool ended = false;
        WaitUntil(
            [&] {
                std::istringstream lines(ReadFile(out_.Path() + "/" + file));
                values.clear();
                for (std::string line; std::getline(lines, line);) {
                    ended = line == "end";
                    const std::size_t equals = line.find('=');
                    if (equals != std::string::npos)
                        values[line.substr(0, equals)] = line.substr(equals + 1);
                }
                return ended;
            },
            30s);
        if (!ended) return std::nullopt;
        return values;
    }

    const TestFolder home_{"spokes-newcomer-"};
    const TestFolder out_{"spokes-said-"};

  private:
    std::map<std::string, std::string> saved_;
};

// Its home, settings, caches, state and runtime files, written to where its variables
// say, lie in one folder of /tmp, gone once it has ended.
TEST_F(NewcomersHome, DesktopProgramKeepsItsFilesInAFolderGoneWithIt) {
    std::string script;
    for (const std::string& name : kFolderVariables)
        script += "mkdir -p \"$" + name + "/kept\" && echo x > \"$" + name +
                  "/kept/file\" && echo " + name + "=\"$" + name + "\" >> \"$0\" && ";
    script += "echo end >> \"$0\" && exec sleep infinity";
    std::map<std::string, std::string> seen;
    {
        const DesktopProgram program("", {"sh", "-c", script, out_.Path() + "/folders"});
        const auto values = said("folders");
        ASSERT_TRUE(values);
        seen = *values;
    }
    const std::filesystem::path folder = seen["XDG_RUNTIME_DIR"];
    EXPECT_EQ(folder.parent_path(), "/tmp");
    for (const std::string& name : kFolderVariables) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(seen.contains(name));
        EXPECT_TRUE(seen[name].starts_with(folder.string())) << seen[name];
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(in_home(), "");
}

// A helper in its process group that takes a while to clean up on a SIGTERM, as a session
// bus removing its socket from /tmp does, is given that while before anything is killed.
TEST_F(NewcomersHome, HelperOfADesktopProgramCleansUpOnItsSigterm) {
    const std::string socket = out_.Path() + "/socket";
    {
        // The helper's pause is the point: it is still cleaning up after the program has ended.
        const DesktopProgram program(
            "", {"sh", "-c",
                 "(trap 'sleep 0.5; rm \"$0/socket\"; exit 0' TERM; touch \"$0/socket\"; "
                 "echo end > \"$0/helper\"; while :; do sleep 0.1; done) & exec sleep infinity",
                 out_.Path()});
        ASSERT_TRUE(said("helper"));
        ASSERT_TRUE(std::filesystem::exists(socket));
    }
    EXPECT_FALSE(std::filesystem::exists(socket));
}

// One that ends by itself keeps its number until it is ended, so that the kills by that
// number which end it cannot reach a process given the number since.
TEST_F(NewcomersHome, DesktopProgramThatEndedKeepsItsNumberUntilEnded) {
    pid_t pid = 0;
    {
        const DesktopProgram program("", {"sh", "-c", "echo $$ > \"$0/pid\"", out_.Path()});
        ASSERT_TRUE(WaitUntil([&] { return !program.Running(); }, 30s));
        pid = std::atoi(ReadFile(out_.Path() + "/pid").c_str());
        ASSERT_GT(pid, 0);
        const std::vector<std::string> state = ProcStatFields(pid);
        ASSERT_FALSE(state.empty()) << "reaped";
        EXPECT_EQ(state[0], "Z");
    }
    EXPECT_FALSE(std::filesystem::exists(ProcPath(pid, "")));
}

// A client slow to answer a click with a grab that confines the pointer to its window, as
// weston's X11 output answers one, answers it only after the pointer has been moved off:
// the pointer stays where it was moved.
TEST(AClick, LeavesNoGrabForAClientThatAnswersItLate) {
    const XvfbServer x(640, 480);
    ASSERT_TRUE(x.Ok());
    std::atomic<bool> ready{false}, moved{false};
    std::atomic<int> grab = -1;
    // Joined on every way out.
    std::jthread client([&] {
        ::Display* display = XOpenDisplay(x.Display().c_str());
        if (display == nullptr) return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.event_mask = ButtonPressMask | ButtonReleaseMask;
        const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0,
                                            CopyFromParent, InputOutput, CopyFromParent,
                                            CWOverrideRedirect | CWEventMask, &attributes);
        XMapWindow(display, window);
        XSync(display, False);
        ready = true;
        // Until the release, or a time no passing run comes near (no click came).
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (bool released = false; !released && std::chrono::steady_clock::now() < deadline;) {
            if (XPending(display) == 0) {
                pollfd readable{ConnectionNumber(display), POLLIN, 0};
                poll(&readable, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ButtonPress) {
                while (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                grab = XGrabPointer(display, window, False,
                                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                    GrabModeAsync, GrabModeAsync, window, None, event.xbutton.time);
                XSync(display, False);
            } else if (event.type == ButtonRelease) {
                XUngrabPointer(display, event.xbutton.time);
                XSync(display, False);
                released = true;
            }
        }
        XCloseDisplay(display);
    });
    ASSERT_TRUE(WaitUntil([&] { return ready.load(); }, 30s));
    EXPECT_TRUE(Click(x.Display(), 200, 150));
    EXPECT_TRUE(MovePointer(x.Display(), 600, 400));
    moved = true;
    client.join();
    EXPECT_NE(grab, GrabSuccess);
    ::Display* display = XOpenDisplay(x.Display().c_str());
    ASSERT_NE(display, nullptr);
    Window root, child;
    int root_x = -1, root_y = -1, in_x, in_y;
    unsigned int mask;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &in_x,
                  &in_y, &mask);
    XCloseDisplay(display);
    EXPECT_EQ(root_x, 600);
    EXPECT_EQ(root_y, 400);
}

}  // namespace
