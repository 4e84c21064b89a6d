// The dialogue narrowed in terminals that wrap their rows again and keep the cursor on its row
// (xfce4-terminal, on VTE, and alacritty), each a real window on one private X server with a
// window manager, typed into with xdotool and read back through the terminal's own selection:
// VTE's Select All and Copy, alacritty's mouse selection. Both give back the rows that went
// into the history once the window is made taller again, since they take them back then.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/proc.h"
#include "tests/support/wait.h"
#include "tests/support/xserver.h"

namespace {

const std::string kDemo = std::string(SPOKES_BINARY_DIR) + "/tests/terminal/console_demo";
const std::string kCountPrompt = "Введите кол во базовых точек  ";

enum class Emulator { Xfce4Terminal, Alacritty };

// The text without its blanks and line ends: a terminal gives a row it wrapped as one line
// and drops a row's trailing blanks, so only the characters themselves can be compared.
std::string characters(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r') out += c;
    return out;
}

int occurrences(const std::string& text, const std::string& word) {
    int count = 0;
    for (std::size_t at = 0; (at = text.find(word, at)) != std::string::npos; at++) count++;
    return count;
}

// A terminal emulator running `command` in a window of `columns` x `rows` cells.
class Terminal {
  public:
    Terminal(Emulator emulator, const std::string& display, const std::string& command, int columns,
             int rows)
        : emulator_(emulator), display_(display) {
        title_ = "spokes_reflowing_" + std::to_string(getpid());
        // Its home, settings and sockets are in DesktopProgram's folder.
        const std::vector<std::pair<std::string, std::string>> environment = {
            {"LC_ALL", "C.UTF-8"},
            {"NO_AT_BRIDGE", "1"},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"TMUX", ""},
            {"STY", ""},
            {"VTE_VERSION", ""},
            {"ALACRITTY_WINDOW_ID", ""},
            {"WINDOWID", ""},
            {"KITTY_WINDOW_ID", ""}};
        const std::string size = std::to_string(columns) + "x" + std::to_string(rows);
        std::vector<std::string> arguments;
        if (emulator == Emulator::Xfce4Terminal)
            arguments = {"xfce4-terminal",
                         "--disable-server",
                         "--hide-menubar",
                         "--hide-toolbar",
                         "--hide-scrollbar",
                         "--geometry",
                         size,
                         "--title",
                         title_,
                         "-x",
                         "sh",
                         "-c",
                         command};
        else
            arguments = {"alacritty",
                         "--title",
                         title_,
                         "-o",
                         "window.dimensions.columns=" + std::to_string(columns),
                         "-o",
                         "window.dimensions.lines=" + std::to_string(rows),
                         "-e",
                         "sh",
                         "-c",
                         command};
        program_.emplace(display, arguments, environment);
        if (!WaitForWindow(display, title_, std::chrono::seconds(60))) return;
        const auto place = PlaceOf(display, title_);
        if (!place) return;
        cell_width_ = place->client_width / columns;
        cell_height_ = place->client_height / rows;
        extra_width_ = place->client_width - cell_width_ * columns;
        extra_height_ = place->client_height - cell_height_ * rows;
        ok_ = cell_width_ > 0 && cell_height_ > 0 && FocusWindow(display, title_);
    }
    bool Ok() const { return ok_; }

    bool Type(const std::string& text) {
        return FocusWindow(display_, title_) && TypeAtKeyboard(display_, text);
    }
    bool Press(const std::string& key) {
        return FocusWindow(display_, title_) && PressAtKeyboard(display_, {key});
    }
    // Resizes the window to `columns` x `rows` cells; true once its client area has that size.
    bool Resize(int columns, int rows) {
        const int width = columns * cell_width_ + extra_width_;
        const int height = rows * cell_height_ + extra_height_;
        if (!ResizeWindow(display_, title_, width, height)) return false;
        return WaitUntil(
            [&] {
                const auto place = PlaceOf(display_, title_);
                return place && place->client_width == width && place->client_height == height;
            },
            std::chrono::seconds(30));
    }
    // The window's text, through the terminal's own selection and the X server's.
    std::string Text() {
        if (!FocusWindow(display_, title_)) return {};
        if (emulator_ == Emulator::Xfce4Terminal) {
            // Edit > Select All, Edit > Copy.
            if (!PressAtKeyboard(display_, {"ctrl+shift+a", "ctrl+shift+c"})) return {};
            return selection("clipboard");
        }
        // A drag from the first cell to the last, which alacritty puts in the primary selection.
        const auto place = PlaceOf(display_, title_);
        if (!place) return {};
        const std::string right = std::to_string(place->client_width - 1);
        const std::string bottom = std::to_string(place->client_height - 1);
        if (!run({"/usr/bin/xdotool", "search", "--name", title_, "mousemove", "--window", "%1",
                  "1", "1", "mousedown", "1", "mousemove", "--window", "%1", right, bottom,
                  "mouseup", "1"}))
            return {};
        return selection("primary");
    }

  private:
    // `arguments`: the program by its full path.
    bool run(const std::vector<std::string>& arguments, const std::string& out_path = "/dev/null") {
        ChildStart start;
        start.argv = arguments;
        start.out_path = out_path;
        start.environment = {{"DISPLAY", display_}};
        const std::optional<int> status = RunChild(start, std::chrono::seconds(30));
        return status && ExitCode(*status) == 0;
    }
    std::string selection(const std::string& which) {
        const std::string path = folder_.Path() + "/selection";
        if (!run({"/usr/bin/xclip", "-o", "-selection", which}, path)) return {};
        return ReadFile(path);
    }
    const TestFolder folder_{"spokes-reflowing-"};  // the selection read back
    Emulator emulator_;
    std::string display_, title_;
    std::optional<DesktopProgram> program_;
    int cell_width_ = 0, cell_height_ = 0, extra_width_ = 0, extra_height_ = 0;
    bool ok_ = false;
};

// The process whose command line names `argument` (the demo, by its answer file); -1 if none.
pid_t process_naming(const std::string& argument) {
    pid_t found = -1;
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return found;
    while (const dirent* entry = readdir(processes)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string line = ReadFile(ProcPath(pid, "cmdline"));
        if (line.starts_with(kDemo + '\0') &&
            line.find('\0' + argument + '\0') != std::string::npos)
            found = pid;
    }
    closedir(processes);
    return found;
}

struct NarrowCase {
    const char* name;
    std::vector<std::string> earlier;  // answered before, each with Enter
    std::vector<int> widths;           // from 80 columns, one after another
    std::string typed = "123";         // before the resizes
    // Home after `typed`: rows of the answer below the cursor, which a terminal keeping its
    // bottom rows would count too.
    bool home = false;
    std::string last = "4";  // typed after them, then Enter
    std::string answer = "1234";
    // History and window at the end, where a row stands twice; else each line once.
    std::string twice = {};
};

// The answer typed, narrowed with the cursor at its end or at its start, one more key, Enter:
// each line of the dialogue stands once in the history and the window (but where the window
// wins), the answer as typed.
void narrow(const std::string& display, Emulator emulator, const NarrowCase& c) {
    const TestFolder files{"spokes-reflowing-answer-"};  // removed after the terminal
    const std::string path = files.Path() + "/answer", status_path = files.Path() + "/status";
    const std::string prompts = std::to_string(c.earlier.size() + 1);
    Terminal terminal(emulator, display,
                      kDemo + " line " + path + " 0 " + prompts + "; echo $? >" + status_path +
                          "; exec sleep 600",
                      80, 12);
    ASSERT_TRUE(terminal.Ok());
    std::string dialogue;
    for (const std::string& answer : c.earlier) dialogue += kCountPrompt + answer;
    auto shows = [&](const std::string& expected) {
        std::string text;
        const bool done = WaitUntil(
            [&] {
                text = terminal.Text();
                return characters(text) == characters(expected);
            },
            std::chrono::seconds(60), std::chrono::milliseconds(200));
        return done ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << text;
    };
    auto ends_with = [&](const std::string& tail) {
        return WaitUntil([&] { return characters(terminal.Text()).ends_with(tail); },
                         std::chrono::seconds(60), std::chrono::milliseconds(200));
    };
    ASSERT_TRUE(shows(kCountPrompt));
    for (const std::string& answer : c.earlier) {
        ASSERT_TRUE(terminal.Type(answer));
        ASSERT_TRUE(terminal.Press("Return"));
    }
    ASSERT_TRUE(terminal.Type(c.typed));
    if (c.home) {
        ASSERT_TRUE(terminal.Press("Home"));
    }
    ASSERT_TRUE(shows(dialogue + kCountPrompt + c.typed));
    const pid_t demo = process_naming(path);
    ASSERT_GT(demo, 0);
    // A resize that the terminal takes before the program's drawing for the one before has
    // reached it wraps that drawing's rows too: at each width the program has drawn (it wrote),
    // and the terminal has shown it (an echo that came after it, the answer then put back).
    for (const int columns : c.widths) {
        const long written = ProcValue(demo, "io", "wchar");
        ASSERT_TRUE(terminal.Resize(columns, 12));
        // The question for the cursor's place (4 bytes), then at least ESC [ H, the answer
        // and ESC [ J.
        ASSERT_TRUE(WaitUntil([&] { return ProcValue(demo, "io", "wchar") >= written + 4 + 9; },
                              std::chrono::seconds(60)));
        ASSERT_TRUE(terminal.Type("9"));
        if (c.home) {
            ASSERT_TRUE(ends_with("точек9" + c.typed.substr(1)));
            ASSERT_TRUE(terminal.Press("Left"));
            ASSERT_TRUE(terminal.Type(c.typed.substr(0, 1)));
            ASSERT_TRUE(terminal.Press("Left"));
        } else {
            ASSERT_TRUE(ends_with("точек" + c.typed + "9"));
            ASSERT_TRUE(terminal.Press("BackSpace"));
        }
        ASSERT_TRUE(ends_with("точек" + c.typed));
    }
    ASSERT_TRUE(terminal.Type(c.last));
    ASSERT_TRUE(terminal.Press("Return"));
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFile(status_path) == "0\n"; }, std::chrono::seconds(60)));
    EXPECT_EQ(ReadFile(path), c.answer);
    // Taller, the window takes back the rows of its history: all of the dialogue, once.
    ASSERT_TRUE(terminal.Resize(c.widths.back(), 36));
    EXPECT_TRUE(shows(c.twice.empty() ? dialogue + kCountPrompt + c.answer : c.twice));
    EXPECT_EQ(occurrences(terminal.Text(), "Введ"), static_cast<int>(c.earlier.size()) + 1);
}

// 61 cells with the prompt: no row of 20 is filled to its end. Narrowed from 80 to 20 columns
// the terminal keeps its last row, the answer's fourth, where the cursor stood: three rows go
// into its history, the cursor's among them. The window wins: the answer's rows from the
// cursor's on are drawn again, so that the cursor reaches every character, and two stand twice.
const std::string kLongAnswer = "1234567890123456789012345678901";
const std::string kLongAnswerShown =
    kCountPrompt + kLongAnswer.substr(0, 30) + "ых точек  7" + kLongAnswer.substr(1);

// Each in both terminals.
const NarrowCase kNarrowCases[] = {
    {"first prompt", {}, {40, 20}},
    {"third prompt", {"4", "5"}, {40, 20}},
    {"cursor at the start of a long answer",
     {},
     {20},
     kLongAnswer,
     true,
     "7",
     "7" + kLongAnswer.substr(1),
     kLongAnswerShown},
};

// One X server and window manager for every case, each in a terminal of its own.
TEST(ReflowingTerminals, NarrowedEachLineStandsOnceInHistoryAndWindow) {
    XvfbServer server(1280, 900);
    ASSERT_TRUE(server.Ok());
    WindowManager manager(server.Display());
    ASSERT_TRUE(manager.Ok());
    for (const auto& [emulator, name] : {std::pair{Emulator::Xfce4Terminal, "xfce4-terminal"},
                                         std::pair{Emulator::Alacritty, "alacritty"}}) {
        for (const NarrowCase& c : kNarrowCases) {
            SCOPED_TRACE(std::string(name) + ", " + c.name);
            narrow(server.Display(), emulator, c);
        }
    }
}

}  // namespace
