// The built program through the faults a user's machine can throw at it: signals at each
// stage of its life, the window closed, the X server gone, standard output closed or
// broken, no memory left for a point, and every kind of bad answer typed at a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/addr2line.h"
#include "tests/support/child_process.h"
#include "tests/support/number_tokens.h"
#include "tests/support/proc.h"
#include "tests/support/program_session.h"
#include "tests/support/pty_session.h"
#include "tests/support/wait.h"
#include "tests/support/window_name.h"
#include "tests/support/window_picture.h"
#include "tests/support/xserver.h"

namespace {

using namespace std::chrono_literals;

const std::string kProgram = SPOKES_BINARY_DIR "/animation/spokes";

long cpu_ticks(pid_t pid) {
    const auto fields = ProcStatFields(pid);
    return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}

long vm_size_kib(pid_t pid) {
    return ProcValue(pid, "status", "VmSize");
}

class WithX : public ProgramOnX {
  protected:
    WithX() : ProgramOnX(kWidth, kHeight) {}

    static constexpr int kWidth = 320, kHeight = 240;
};

// ---- Signals from outside, at every stage ----

enum class Stage { Prompt, HalfTyped, KeyWait, Animation, Pause };

struct StageCase {
    const char* name;
    Stage stage;
};

void PrintTo(const StageCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalAt : public WithX, public ::testing::WithParamInterface<StageCase> {
  protected:
    void reach(PtySession& session, Stage stage) {
        switch (stage) {
            case Stage::Prompt:
                ASSERT_TRUE(session.WaitForText(kCountPrompt));
                break;
            case Stage::HalfTyped:
                ASSERT_TRUE(session.WaitForText(kCountPrompt));
                session.Send("12");
                ASSERT_TRUE(session.WaitForText(std::string(kCountPrompt) + "  12"));
                break;
            case Stage::KeyWait:
                up_to_the_key(session, 4, "50");
                break;
            case Stage::Animation:
                // No pause and many spokes: the loop is drawing nearly all the time.
                up_to_the_key(session, 3000, "0");
                start_turning(session);
                break;
            case Stage::Pause:
                // The first pass shown: the loop now rests in its pause of 30 s.
                up_to_the_key(session, 4, "30000");
                session.Send(" ");
                model_->pass();
                ASSERT_TRUE(WindowShows(xvfb_.Display(), kWindowTitle, model_->surface()));
                break;
        }
    }
};

TEST_P(SignalAt, RestoresTheTerminalAndEndsByTheSignal) {
    // With the window thread running, any thread may take the signal.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXCPU}) {
        SCOPED_TRACE(strsignal(signal_number));
        auto session = start();
        reach(*session, GetParam().stage);
        if (HasFatalFailure()) return;
        ASSERT_EQ(session->WaitExit(0ms), -1) << "it ended by itself:\n" << session->Screen();
        kill(session->Pid(), signal_number);
        const int status = session->WaitExit();
        ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << session->Screen();
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_TRUE(SameModes(session->ModesNow(), session->ModesAtStart()));
        EXPECT_EQ(session->Output().find("Runtime error"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, SignalAt,
                         ::testing::Values(StageCase{"AtAPrompt", Stage::Prompt},
                                           StageCase{"HalfwayThroughTyping", Stage::HalfTyped},
                                           StageCase{"AtTheKeyWait", Stage::KeyWait},
                                           StageCase{"DuringTheAnimation", Stage::Animation},
                                           StageCase{"DuringAPause", Stage::Pause}),
                         [](const auto& info) { return info.param.name; });

// ---- The window and the X server ----

TEST_F(WithX, WindowClosedMidAnimationTheProgramGoesOnCalmly) {
    auto session = start();
    ASSERT_NO_FATAL_FAILURE(up_to_the_key(*session, 4, "100"));
    ASSERT_NO_FATAL_FAILURE(start_turning(*session));
    ASSERT_TRUE(CloseWindow(xvfb_.Display(), kWindowTitle));
    ASSERT_TRUE(session->WaitUntil([&] { return !WindowExists(xvfb_.Display(), kWindowTitle); }));

    // A pass every 100 ms draws only into the off-screen copy: a thread left spinning after
    // the window went would show in the processor count (of every thread), the main thread
    // polling in the switches (of that thread).
    session->Pump(200ms);
    const long ticks_before = cpu_ticks(session->Pid());
    const long switches_before = AllSwitches(session->Pid());
    session->Pump(1000ms);
    const long ticks = cpu_ticks(session->Pid()) - ticks_before;
    const long switches = AllSwitches(session->Pid()) - switches_before;
    EXPECT_EQ(session->WaitExit(0ms), -1) << "it stopped:\n" << session->Screen();
    ASSERT_GE(ticks_before, 0);
    EXPECT_LT(ticks, 30) << "processor ticks (of 100 per second) in the second after";
    EXPECT_LT(switches, 200) << "context switches in the second after";

    session->Send("\x03");
    const int status = session->WaitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(SameModes(session->ModesNow(), session->ModesAtStart()));
}

// ---- Nothing left running ----

// The processes whose parent is `parent`, each with its command line: the live ones, or
// the ended ones not yet reaped.
std::vector<std::pair<pid_t, std::string>> children(pid_t parent, bool ended = false) {
    std::vector<std::pair<pid_t, std::string>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadFile(entry.path() / "stat");
        const std::size_t after_name = stat.rfind(')');
        if (after_name == std::string::npos) continue;
        char state = '?';
        int ppid = -1;
        if (std::sscanf(stat.c_str() + after_name + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid != parent || (state == 'Z') != ended) continue;
        std::string command = ReadFile(entry.path() / "cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        children.emplace_back(std::stoi(name), command);
    }
    return children;
}

// This process's children that were not among `before`, one line each ("pid command"),
// ended and reaped here; the new ones that had ended already are reaped too.
std::string end_left_behind(const std::set<pid_t>& before) {
    std::string left;
    for (const auto& [pid, command] : children(getpid())) {
        if (before.count(pid) != 0) continue;
        left += std::to_string(pid) + " " + command + "\n";
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // Only the new ones: a child of the test's that ended is reaped by its owner, after
    // that owner's last kill by its number.
    for (const auto& [pid, command] : children(getpid(), true))
        if (before.count(pid) == 0) waitpid(pid, nullptr, 0);
    return left;
}

// A variable taken out of this process's environment (and so out of the program's) for
// one test.
class Unset {
  public:
    explicit Unset(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
        unsetenv(name);
    }
    ~Unset() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
    }
    Unset(const Unset&) = delete;
    Unset& operator=(const Unset&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Where no session bus is named nor at its usual place, the window's libraries would start
// one (dbus-launch and a dbus-daemon, where dbus-x11 is installed) that outlives the
// program unless a signal to its whole process group happens to end it too. This process is
// made a subreaper, so that every process the program started and left behind becomes its
// child; however the program ends, there is none. (Any found is ended here.)
struct Ending {
    const char* name;
    std::string typed;  // at the key wait
    int signal_number;  // sent to the program alone, else 0
    int ended_by;       // the signal that ends it
};

TEST_F(WithX, NothingIsLeftRunningWhereNoSessionBusIsNamed) {
    const Unset bus("DBUS_SESSION_BUS_ADDRESS"), runtime_dir("XDG_RUNTIME_DIR");
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const Ending endings[] = {
        {"Ctrl+C, to the terminal's foreground group", "\x03", 0, SIGINT},
        {"SIGTERM to the program alone", "", SIGTERM, SIGTERM},
        {"SIGHUP to the program alone", "", SIGHUP, SIGHUP},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        std::set<pid_t> before;
        for (const auto& [pid, command] : children(getpid())) before.insert(pid);
        auto session = start();
        ASSERT_NO_FATAL_FAILURE(up_to_the_key(*session, 4, "50"));
        ASSERT_NO_FATAL_FAILURE(start_turning(*session));
        if (!ending.typed.empty()) session->Send(ending.typed);
        if (ending.signal_number != 0) kill(session->Pid(), ending.signal_number);
        const int status = session->WaitExit();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.ended_by) << status;
        const std::string left = end_left_behind(before);
        EXPECT_EQ(left, "");
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Where a session bus is there, named by its address or at its usual place (a socket at
// $XDG_RUNTIME_DIR/bus), the program's libraries use it as they are; where none is, or the
// usual place holds something that is no socket, they are kept off it. A private bus is
// asked which of its connections are the program's.
enum class AtRuntimeDir { Nothing, Socket, File };

struct BusCase {
    const char* name;
    bool named;  // DBUS_SESSION_BUS_ADDRESS names the private bus
    AtRuntimeDir at_runtime_dir;
    bool connects;
};

void PrintTo(const BusCase& c, std::ostream* os) {
    *os << c.name;
}

// The output of `argv`, run to its end; empty where it failed.
std::string output_of(const std::vector<std::string>& argv, const std::string& scratch) {
    ChildStart start;
    start.argv = argv;
    start.out_path = scratch;
    const std::optional<int> status = RunChild(start, 10s);
    return status && ExitCode(*status) == 0 ? ReadFile(scratch) : "";
}

// How many connections to the bus at `address` belong to the process `pid`.
int connections_of(pid_t pid, const std::string& address, const std::string& scratch) {
    const std::vector<std::string> ask{"/usr/bin/dbus-send", "--bus=" + address, "--print-reply",
                                       "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus"};
    std::vector<std::string> list = ask;
    list.push_back("org.freedesktop.DBus.ListNames");
    const std::string names = output_of(list, scratch);
    int count = 0;
    const std::regex unique_name("\"(:[0-9.]+)\"");
    for (std::sregex_iterator it(names.begin(), names.end(), unique_name), end; it != end; ++it) {
        std::vector<std::string> owner = ask;
        owner.push_back("org.freedesktop.DBus.GetConnectionUnixProcessID");
        owner.push_back("string:" + (*it)[1].str());
        if (output_of(owner, scratch).find("uint32 " + std::to_string(pid)) != std::string::npos)
            count++;
    }
    return count;
}

class SessionBus : public WithX, public ::testing::WithParamInterface<BusCase> {};

TEST_P(SessionBus, IsUsedWhereThereAndKeptOffWhereNot) {
    const BusCase& c = GetParam();
    const Unset bus("DBUS_SESSION_BUS_ADDRESS"), runtime_dir("XDG_RUNTIME_DIR");
    const TestFolder scratch_folder("spokes-bus-");
    ASSERT_FALSE(scratch_folder.Path().empty());
    const std::filesystem::path dir = scratch_folder.Path();
    std::filesystem::create_directories(dir / "run");
    // The bus listens at the usual place only where the case puts it there.
    const std::string socket =
        (c.at_runtime_dir == AtRuntimeDir::Socket ? dir / "run" / "bus" : dir / "elsewhere")
            .string();
    if (c.at_runtime_dir == AtRuntimeDir::File) std::ofstream(dir / "run" / "bus") << "no bus";
    const std::string address = "unix:path=" + socket;
    {
        DesktopProgram daemon("", {"dbus-daemon", "--session", "--nofork", "--address=" + address},
                              {});
        ASSERT_TRUE(WaitUntil(
            [&] {
                return std::filesystem::is_socket(socket) &&
                       !output_of({"/usr/bin/dbus-send", "--bus=" + address, "--print-reply",
                                   "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.GetId"},
                                  (dir / "reply").string())
                            .empty();
            },
            10s));
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        std::set<pid_t> before;
        for (const auto& [pid, command] : children(getpid())) before.insert(pid);
        PtyOptions options;
        options.env = {"XDG_RUNTIME_DIR=" + (dir / "run").string()};
        if (c.named) options.env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
        auto session = start(options);
        ASSERT_NO_FATAL_FAILURE(up_to_the_key(*session, 4, "50"));
        const std::string scratch = (dir / "reply").string();
        if (c.connects) {
            EXPECT_TRUE(WaitUntil(
                [&] { return connections_of(session->Pid(), address, scratch) > 0; }, 10s))
                << "the program never connected to the session bus that is there";
        } else {
            // With its window up, the program has made every connection it makes.
            EXPECT_EQ(connections_of(session->Pid(), address, scratch), 0);
        }
        // To the program alone: Ctrl+C to its whole group would end a bus it started too.
        kill(session->Pid(), SIGTERM);
        session->WaitExit();
        const std::string left = end_left_behind(before);
        prctl(PR_SET_CHILD_SUBREAPER, 0);
        EXPECT_EQ(left, "") << "a bus of the program's own outlived it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, SessionBus,
    ::testing::Values(BusCase{"NamedByItsAddress", true, AtRuntimeDir::Nothing, true},
                      BusCase{"AtTheUsualPlaceOnly", false, AtRuntimeDir::Socket, true},
                      BusCase{"Neither", false, AtRuntimeDir::Nothing, false},
                      BusCase{"NoSocketAtTheUsualPlace", false, AtRuntimeDir::File, false}),
    [](const ::testing::TestParamInfo<BusCase>& info) { return info.param.name; });

TEST(XServer, EndedUnderItSaysSoRestoresAndExitsWithOne) {
    for (const char* pause : {"30000", "0"}) {  // resting in a pause, or drawing
        SCOPED_TRACE(pause);
        XvfbServer server(320, 240);
        ASSERT_TRUE(server.Ok());
        PtyOptions options;
        options.env = {"DISPLAY=" + server.Display(), "LC_ALL=C.UTF-8"};
        PtySession session(kProgram, {}, options);
        // Killed once the turns are seen going: resting in the first pause, or drawing on.
        SpokeModel model(320, 240, 4, 100.0);
        ASSERT_NO_FATAL_FAILURE(UpToTheKey(session, server.Display(), model, pause));
        ASSERT_NO_FATAL_FAILURE(StartTurning(session, server.Display(), model.surface()));
        server.Kill();
        const int status = session.WaitExit();
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << session.Screen();
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
        EXPECT_NE(session.Output().find(
                      "\r\nGraphics error: the connection to the X server was lost\r\n"),
                  std::string::npos)
            << session.Output();
        EXPECT_EQ(session.Output().find("XIO"), std::string::npos) << session.Output();
        EXPECT_EQ(session.Output().find("Runtime error"), std::string::npos);
    }
}

TEST_F(WithX, ServerLostAtAPromptSaysSoOnARowOfItsOwn) {
    auto session = start();
    ASSERT_TRUE(session->WaitForText(kCountPrompt));
    session->Send("12");
    ASSERT_TRUE(session->WaitForText(std::string(kCountPrompt) + "  12"));
    xvfb_.Kill();
    const int status = session->WaitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << session->Screen();
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(session->Row(0), std::string(kCountPrompt) + "  12");
    EXPECT_EQ(session->Row(1), "Graphics error: the connection to the X server was lost")
        << session->Screen();
    EXPECT_TRUE(SameModes(session->ModesNow(), session->ModesAtStart()));
}

// ---- Standard descriptors closed at start ----

// What descriptor `fd` of the process is open on ("/dev/null", "socket:[…]", …).
std::string descriptor_target(pid_t pid, int fd) {
    char target[256];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
    return size < 0 ? "" : std::string(target, static_cast<std::size_t>(size));
}

// Each closed descriptor is /dev/null, never the X connection: a closed input reads as
// an empty one (106 at the first answer), a closed output swallows the text, and the
// window is drawn as on any start.
TEST_F(WithX, ClosedStandardDescriptorsAreNullNotTheXConnection) {
    struct Start {
        std::vector<int> closed;
        int exit_code;  // -1: runs on until Ctrl+C
    };
    const Start starts[] = {{{0}, 106}, {{1}, -1}, {{2}, -1}, {{0, 1, 2}, 106}};
    for (const Start& start_case : starts) {
        std::string label = "closed";
        for (int fd : start_case.closed) label += " " + std::to_string(fd);
        SCOPED_TRACE(label);
        PtyOptions options;
        options.closed_descriptors = start_case.closed;
        auto session = StartOnDisplay(kProgram, xvfb_.Display(), options);
        if (start_case.exit_code >= 0) {
            const int status = session->WaitExit();
            ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << session->Screen();
            EXPECT_EQ(WEXITSTATUS(status), start_case.exit_code);
            // Standard output still on the terminal: the report is there.
            const bool report_shown =
                session->Screen().find("Runtime error 106 at $") != std::string::npos;
            EXPECT_EQ(report_shown, start_case.closed.size() == 1) << session->Screen();
            continue;
        }
        // The answers go in without waiting for prompts, which may not be shown.
        session->Send("4\r100\r50\r");
        SpokeModel first(kWidth, kHeight, 4, 100.0);
        first.circle();
        EXPECT_TRUE(WindowShows(xvfb_.Display(), kWindowTitle, first.surface()));
        for (int fd = 0; fd <= 2; fd++) {
            const bool closed = std::find(start_case.closed.begin(), start_case.closed.end(), fd) !=
                                start_case.closed.end();
            const std::string target = descriptor_target(session->Pid(), fd);
            if (closed) {
                EXPECT_EQ(target, "/dev/null") << fd;
            } else {
                EXPECT_EQ(target.rfind("/dev/pts/", 0), 0u) << fd << " " << target;
            }
        }
        // The dialogue reached the terminal only through an open standard output.
        session->Pump(100ms);  // a bound for the prompt that a closed output must never show
        EXPECT_EQ(session->Output().find(kCountPrompt) != std::string::npos,
                  start_case.closed[0] != 1)
            << session->Output();
        session->Send("\x03");
        const int status = session->WaitExit();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        EXPECT_TRUE(SameModes(session->ModesNow(), session->ModesAtStart()));
    }
}

// ---- No memory for a point ----

TEST_F(WithX, NoMemoryForAPointStopsWith203AndItsReport) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator reserves its address space at start, so a lower "
                    "limit never reaches it";
#endif
    auto session = start();
    Answer(*session, kCountPrompt, "16384");
    Answer(*session, kDistancePrompt, "100");
    ASSERT_TRUE(session->WaitForText(kDelayPrompt));
    // A gap for the window thread's allocations after it opened the window (which stays off
    // the screen until the third answer).
    session->Pump(100ms);
    // Once everything else is in place, the address space gets 128 KiB more: the 16384
    // points of the list need four times that, and showing the window far less.
    const long size = vm_size_kib(session->Pid());
    ASSERT_GT(size, 0);
    const rlimit limit{static_cast<rlim_t>(size + 128) * 1024, RLIM_INFINITY};
    ASSERT_EQ(prlimit(session->Pid(), RLIMIT_AS, &limit, nullptr), 0);
    session->Send("0\r");

    const int status = session->WaitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << session->Screen();
    EXPECT_EQ(WEXITSTATUS(status), 203) << session->Screen();
    const std::regex report(
        "\r\nRuntime error 203 at \\$([0-9A-F]{8})\r\n  \\$\\1\r\n(  "
        "\\$[0-9A-F]{8}\r\n)+\r\n$");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(session->Output(), match, report)) << session->Output();
    // Without line tables: the append, or the allocation it calls where that stays apart.
    EXPECT_TRUE(AddressIsIn(kProgram, match[1], "ADDINEND", "new_node"))
        << InlineChainAt(kProgram, match[1]);
    EXPECT_TRUE(SameModes(session->ModesNow(), session->ModesAtStart()));
}

// ---- Standard output closed or broken when the report is written ----

// Runs the program with piped answers and no display, standard output as given; the wait
// status, or nothing when it had to be killed after ten seconds.
std::optional<int> run_piped(const std::string& answers, ChildOutput output) {
    return RunChild(
        {{kProgram}, answers, output, "", "", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}}, 10s);
}

TEST(BrokenOutput, ExitCodeIsStillTheErrorNumber) {
    struct Case {
        const char* answers;
        int code;
    };
    const Case cases[] = {
        {"12abc\n", 106}, {"40000\n", 201}, {"0\n100\n50\n", 200}, {"4\n1e400\n", 205}};
    for (ChildOutput output : {ChildOutput::Closed, ChildOutput::ReaderGone, ChildOutput::Full}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.answers) + " output " +
                         std::to_string(static_cast<int>(output)));
            const std::optional<int> status = run_piped(c.answers, output);
            ASSERT_TRUE(status) << "it hung";
            ASSERT_TRUE(WIFEXITED(*status)) << *status;
            EXPECT_EQ(WEXITSTATUS(*status), c.code);
        }
    }
}

// ---- Every kind of answer typed at the real terminal ----

struct Typed {
    std::string text;  // UTF-8, as typed
    int outcome;       // kGoesOn or the exit code
};

// Types `before` at the earlier prompts, then `typed` at `prompt`; checks the outcome. No
// display is named, so after the last answer the program goes on to its first line and
// stops there with 1, having no window.
void check_answers(const std::vector<std::string>& before, const char* prompt,
                   const char* next_text, const std::vector<Typed>& table) {
    const char* prompts[] = {kCountPrompt, kDistancePrompt, kDelayPrompt};
    for (const Typed& t : table) {
        SCOPED_TRACE("typed \"" + t.text + "\"");
        PtyOptions options;
        options.columns = 300;
        options.env = {"DISPLAY=", "WAYLAND_DISPLAY=", "LC_ALL=C.UTF-8"};
        PtySession session(kProgram, {}, options);
        for (std::size_t i = 0; i < before.size(); i++) Answer(session, prompts[i], before[i]);
        Answer(session, prompt, t.text);
        if (t.outcome == kGoesOn) {
            EXPECT_TRUE(session.WaitForText(next_text)) << session.Screen();
            continue;
        }
        const int status = session.WaitExit();
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << session.Screen();
        EXPECT_EQ(WEXITSTATUS(status), t.outcome) << session.Screen();
        EXPECT_NE(session.Screen().find("Runtime error " + std::to_string(t.outcome) + " at $"),
                  std::string::npos)
            << session.Screen();
        EXPECT_EQ(session.Screen().find(next_text), std::string::npos) << session.Screen();
        EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
    }
}

TEST(TypedAnswers, CountTokens) {
    std::vector<Typed> typed;
    for (const WholeToken& token : kWholeTokens) typed.push_back({token.text, token.as_count});
    // A non-Latin word, and a number with blanks before it and a word after.
    typed.push_back({"Один", 106});
    typed.push_back({"  42 words", kGoesOn});
    check_answers({}, kCountPrompt, kDistancePrompt, typed);
}

TEST(TypedAnswers, DistanceTokens) {
    std::vector<Typed> typed;
    for (const RealToken& token : kRealTokens) typed.push_back({token.text, token.as_distance});
    // A double's edge, and the longest answer a line holds.
    typed.push_back({"1.7976931348623157e308", kGoesOn});
    typed.push_back({"1.8e308", 205});
    typed.push_back({std::string(254, '9'), kGoesOn});
    check_answers({"4"}, kDistancePrompt, kDelayPrompt, typed);
}

TEST(TypedAnswers, PauseTokens) {
    // A pause that reads goes on to the drawing, which finds no window: the stop with 1.
    check_answers({"4", "100"}, kDelayPrompt, "Error: Not in graphics mode",
                  {{"50", kGoesOn},
                   {"-5", kGoesOn},
                   {"$7FFF", kGoesOn},
                   {"32768", 201},
                   {"-32769", 201},
                   {"5ms", 106},
                   {"0.5", 106}});
}

}  // namespace
