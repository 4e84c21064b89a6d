// The dialogue as a user meets it: console_demo on a pseudo-terminal, its screen read back
// through a terminal emulator, its modes compared before and after.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/kitty_session.h"
#include "tests/support/proc.h"
#include "tests/support/pty_session.h"
#include "tests/support/screen_session.h"
#include "tests/support/tmux_session.h"
#include "tests/support/xserver.h"

namespace {

using namespace std::chrono_literals;

const std::string kDemo = std::string(SPOKES_BINARY_DIR) + "/tests/terminal/console_demo";
// The emulator drops trailing blanks from a row.
const std::string kCountPrompt = "Введите кол во базовых точек  ";
const std::string kDistancePrompt = "Расстояние от центра  ";
const std::string kDelayPrompt = "delay - ";

PtyOptions terminal(int columns = 80, int rows = 24, const char* locale = "C.UTF-8") {
    PtyOptions options;
    options.columns = columns;
    options.rows = rows;
    options.env = {std::string("LC_ALL=") + locale};
    return options;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool cursor_at(const PtySession& session, int row, int column) {
    return session.CursorRow() == row && session.CursorColumn() == column;
}

// Waits for the prompt on `row` with the cursor right behind it, `width` cells in.
::testing::AssertionResult prompt_shown(PtySession& session, int row, const std::string& prompt,
                                        int width) {
    const bool shown = session.WaitUntil(
        [&] { return session.Row(row) == trimmed(prompt) && cursor_at(session, row, width); });
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "cursor " << session.CursorRow() << "," << session.CursorColumn() << " screen:\n"
           << session.Screen();
}

TEST(Terminal, PromptsInCyrillicAndTheCursorBehindEach) {
    PtySession session(kDemo, {}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));

    // Raw mode while the dialogue runs; the signal keys kept.
    const termios modes = session.ModesNow();
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    EXPECT_NE(modes.c_lflag & ISIG, 0u);
    EXPECT_EQ(modes.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(modes.c_oflag & OPOST, 0u);
    EXPECT_EQ(modes.c_cc[VSUSP], _POSIX_VDISABLE);

    session.Send("4\r");
    ASSERT_TRUE(prompt_shown(session, 1, kDistancePrompt, 22));
    session.Send("100\r");
    ASSERT_TRUE(prompt_shown(session, 2, kDelayPrompt, 8));
    session.Send("50");
    ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 2, 10); }));
    EXPECT_EQ(session.Row(2), "delay - 50");
    session.Send("\r");
    ASSERT_TRUE(session.WaitForText("count=4 distance=100 delay=50"));
    EXPECT_EQ(session.Row(3), "count=4 distance=100 delay=50");
    session.Send("q");
    ASSERT_TRUE(session.WaitForText("key=113 second=-1"));
    EXPECT_EQ(session.Row(4), "key=113 second=-1");  // the key itself was not echoed
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
}

struct EditCase {
    const char* name;
    std::vector<std::string> chunks;  // typed with a pause between them
    std::string echo;                 // the first row after the prompt once Enter is pressed
    int count;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class Editing : public ::testing::TestWithParam<EditCase> {};

TEST_P(Editing, AnswerAsEditedOnTheScreen) {
    PtySession session(kDemo, {}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    for (const std::string& chunk : GetParam().chunks) {
        session.Send(chunk);
        session.Pump(100ms);  // longer than the lone-Esc time-out
    }
    ASSERT_TRUE(prompt_shown(session, 1, kDistancePrompt, 22));
    EXPECT_EQ(session.Row(0), trimmed(kCountPrompt + GetParam().echo));
    session.Send("1\r1\r");
    ASSERT_TRUE(session.WaitForText("count=" + std::to_string(GetParam().count) + " "))
        << session.Screen();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Editing,
    ::testing::Values(EditCase{"OverwriteAfterLeft", {"12\x1b[D3\r"}, "13", 13},
                      EditCase{"BackspaceAwayFromTheEnd", {"123\x1b[D\x7f\r"}, "123", 123},
                      EditCase{"BackspaceAsBs", {"123\x08\r"}, "12", 12},
                      EditCase{"LoneEscape", {"123\x1b", "9\r"}, "9", 9},
                      EditCase{"EscapeFollowedAtOnce",
                               {"123\x1b"
                                "9\r"},
                               "9",
                               9},
                      EditCase{"CtrlYClears",
                               {"1\x19"
                                "5\r"},
                               "5",
                               5},
                      EditCase{"CtrlSErases", {"12\x13\r"}, "1", 1},
                      EditCase{"CtrlZIgnored",
                               {"1\x1a"
                                "2\r"},
                               "12",
                               12},
                      EditCase{"HomeAndEndSequences", {"123\x1b[1~9\x1b[4~4\r"}, "9234", 9234},
                      EditCase{"Ss3Home", {"123\x1bOH7\r"}, "723", 723},
                      EditCase{"WordsAfterTheAnswer", {"  42 words\r"}, "  42 words", 42},
                      EditCase{"ControlsShownAsOneCell", {"7 \x01\x1b[2~\r"}, "7 ?", 7},
                      EditCase{"KeypadEnter", {"5\x1bOM"}, "5", 5}),
    [](const auto& info) { return info.param.name; });

TEST(Terminal, KeysTypedBeforeTheFirstPromptAreKept) {
    // Under C the terminal is asked what it reads while the keys wait.
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        PtySession session(kDemo, {}, terminal(80, 24, locale));
        session.Send("4\r100\r50\rq");
        const int status = session.WaitExit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(session.Screen().substr(0, session.Screen().find("\n\n\n")),
                  kCountPrompt + "4\n" + kDistancePrompt + "100\n" + kDelayPrompt +
                      "50\ncount=4 distance=100 delay=50\nkey=113 second=-1");
    }
}

TEST(Terminal, EnterAloneMovesDownAndWaits) {
    PtySession session(kDemo, {}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    session.Send("\r");
    ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 1, 0); }));
    session.Pump(200ms);  // a bound for what must not come: the empty line read as an answer
    EXPECT_TRUE(cursor_at(session, 1, 0));
    EXPECT_EQ(session.Row(1), "");
    session.Send("7\r");
    ASSERT_TRUE(prompt_shown(session, 2, kDistancePrompt, 22));
    EXPECT_EQ(session.Row(1), "7");
}

TEST(Terminal, ScrollsAtTheBottomRow) {
    PtySession session(kDemo, {}, terminal(80, 5));
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    session.Send("\r\r\r\r\r\r");
    ASSERT_TRUE(session.WaitUntil([&] { return session.Screen() == "\n\n\n\n"; }))
        << session.Screen();
    EXPECT_TRUE(cursor_at(session, 4, 0));
    session.Send("4\r");
    ASSERT_TRUE(prompt_shown(session, 4, kDistancePrompt, 22));
    EXPECT_EQ(session.Row(3), "4");
    session.Send("100\r50\r");
    // The message line is written in the bottom row and the window moves up under it.
    ASSERT_TRUE(session.WaitUntil([&] {
        return session.Row(3) == "count=4 distance=100 delay=50";
    })) << session.Screen();
    EXPECT_EQ(session.Row(2), "delay - 50");
    EXPECT_TRUE(cursor_at(session, 4, 0));
}

TEST(Terminal, EchoPastTheLastColumnContinuesOnTheNextRow) {
    PtySession session(kDemo, {}, terminal(40, 10));
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    session.Send("000000000042");
    ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 1, 2); })) << session.Screen();
    EXPECT_EQ(session.Row(0), trimmed(kCountPrompt) + "  0000000000");
    EXPECT_EQ(session.Row(1), "42");
    session.Send("\x7f\x7f\r");
    ASSERT_TRUE(prompt_shown(session, 2, kDistancePrompt, 22));
    EXPECT_EQ(session.Row(1), "");
    session.Send("1\r1\r");
    ASSERT_TRUE(session.WaitForText("count=0 "));
}

TEST(Terminal, UnicodeTypedIsOneCharacterOfTheCodePage) {
    PtySession session(kDemo, {}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    session.Send("Я€");
    ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 0, 32); })) << session.Screen();
    EXPECT_EQ(session.Row(0), kCountPrompt + "Я?");
}

TEST(Terminal, OtherCodeSetsGetQuestionMarksInTheirCells) {
    PtyOptions options = terminal(80, 24, "C");
    options.utf8 = false;
    PtySession session(kDemo, {}, options);
    ASSERT_TRUE(prompt_shown(session, 0, "??????? ??? ?? ??????? ?????  ", 30));
    session.Send("4\r");
    ASSERT_TRUE(prompt_shown(session, 1, "?????????? ?? ??????  ", 22));
}

// ru_RU.UTF-8 and ru_RU.KOI8-R, built for the tests alone (LOCPATH), each when a case first
// names it.
class Locales : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = ::testing::TempDir() + "spokes_locales_" + std::to_string(getpid());
        std::filesystem::create_directories(folder_);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
    // Builds the locale that `assignment` (NAME=ru_RU.CHARMAP) names, if it names one.
    static void build(const std::string& assignment) {
        const std::string name = assignment.substr(assignment.find('=') + 1);
        if (name.rfind("ru_RU.", 0) != 0 || std::filesystem::exists(folder_ + "/" + name)) return;
        const std::string command =
            "localedef -i ru_RU -f " + name.substr(6) + " " + folder_ + "/" + name + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static std::string folder_;
};
std::string Locales::folder_;

struct LocaleCase {
    const char* name;
    std::vector<std::string> env;  // with LC_ALL, LC_CTYPE and LANG unset, and LOCPATH
    bool utf8_terminal;
    std::string prompt;  // the first prompt's bytes
    bool readable;       // whether the terminal shows those bytes as the prompt's 30 cells
    std::string typed;   // a letter as the keyboard sends it
    std::string echoed;  // its echo
    bool asked;          // whether the terminal is asked what it reads
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << c.name;
}

// The first prompt in KOI8-R, and in a code set without Cyrillic.
const std::string kKoi8Prompt =
    "\xf7\xd7\xc5\xc4\xc9\xd4\xc5 \xcb\xcf\xcc \xd7\xcf \xc2\xc1\xda\xcf\xd7\xd9\xc8 "
    "\xd4\xcf\xde\xc5\xcb  ";
const std::string kQuestionPrompt = "??????? ??? ?? ??????? ?????  ";
const std::string kKoi8Ya = "\xf1";  // "Я"

class LocaleAndTerminal : public Locales, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(LocaleAndTerminal, PromptAndEchoInTheBytesTheTerminalReads) {
    const LocaleCase& c = GetParam();
    for (const std::string& assignment : c.env) ASSERT_NO_FATAL_FAILURE(build(assignment));
    PtyOptions options = terminal();
    options.env = c.env;
    options.env.push_back("LOCPATH=" + folder_);
    options.unset = {"LC_ALL", "LC_CTYPE", "LANG"};
    options.utf8 = c.utf8_terminal;
    PtySession session(kDemo, {}, options);
    const std::string cleared = "\x1b[H\x1b[2J";
    ASSERT_TRUE(session.WaitUntil([&] { return session.Output().ends_with(cleared + c.prompt); }))
        << ::testing::PrintToString(session.Output());
    EXPECT_EQ(session.Output().find("\x1b[6n") != std::string::npos, c.asked);
    if (c.readable) {
        // The letter asked with is gone: the prompt stands alone.
        EXPECT_TRUE(prompt_shown(session, 0, c.utf8_terminal ? c.prompt : kQuestionPrompt, 30));
        EXPECT_EQ(session.Screen(), trimmed(session.Row(0)) + std::string(23, '\n'));
    }
    session.Send(c.typed);
    EXPECT_TRUE(session.WaitUntil([&] { return session.Output().ends_with(c.prompt + c.echoed); }))
        << ::testing::PrintToString(session.Output());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocaleAndTerminal,
    ::testing::Values(
        LocaleCase{"C", {"LC_ALL=C"}, true, kCountPrompt, true, "Я", "Я", true},
        LocaleCase{"CIn8Bit", {"LC_ALL=C"}, false, kQuestionPrompt, true, kKoi8Ya, "?", true},
        LocaleCase{"Posix", {"LANG=POSIX"}, true, kCountPrompt, true, "Я", "Я", true},
        LocaleCase{"PosixIn8Bit", {"LANG=POSIX"}, false, kQuestionPrompt, true, kKoi8Ya, "?", true},
        LocaleCase{"Unset", {}, true, kCountPrompt, true, "Я", "Я", true},
        LocaleCase{"UnsetIn8Bit", {}, false, kQuestionPrompt, true, kKoi8Ya, "?", true},
        LocaleCase{"CUtf8", {"LC_CTYPE=C.UTF-8"}, true, kCountPrompt, true, "Я", "Я", false},
        LocaleCase{
            "CUtf8In8Bit", {"LC_CTYPE=C.UTF-8"}, false, kCountPrompt, false, "Я", "Я", false},
        LocaleCase{"RuUtf8", {"LANG=ru_RU.UTF-8"}, true, kCountPrompt, true, "Я", "Я", false},
        LocaleCase{
            "RuUtf8In8Bit", {"LANG=ru_RU.UTF-8"}, false, kCountPrompt, false, "Я", "Я", false},
        LocaleCase{
            "RuKoi8", {"LC_ALL=ru_RU.KOI8-R"}, true, kKoi8Prompt, false, kKoi8Ya, kKoi8Ya, false},
        LocaleCase{"RuKoi8In8Bit",
                   {"LC_ALL=ru_RU.KOI8-R"},
                   false,
                   kKoi8Prompt,
                   false,
                   kKoi8Ya,
                   kKoi8Ya,
                   false}),
    [](const auto& info) { return info.param.name; });

// Bytes typed at once, and what shows that the program has read them: the text it echoes,
// and then the answer behind the first prompt. Without these a pause of 100 ms follows.
struct Typed {
    std::string bytes;
    const char* echoed = nullptr;
    const char* answer = nullptr;
};

struct StopCase {
    const char* name;
    std::vector<Typed> typed;  // after the first prompt is shown
    int exit_code;             // -1: ended by SIGINT
    const char* shown;         // text on the screen at the end
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class Stops : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stops, TerminalModesRestored) {
    PtySession session(kDemo, {}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    for (const Typed& chunk : GetParam().typed) {
        const std::size_t written_before = session.Output().size();
        session.Send(chunk.bytes);
        if (chunk.echoed == nullptr) {
            session.Pump(100ms);
            continue;
        }
        const std::string answer = chunk.answer;
        ASSERT_TRUE(session.WaitUntil([&] {
            return session.Output().find(chunk.echoed, written_before) != std::string::npos &&
                   session.Row(0) == trimmed(kCountPrompt + answer) &&
                   cursor_at(session, 0, 30 + static_cast<int>(answer.size()));
        })) << "after "
            << chunk.echoed << ":\n"
            << session.Screen();
    }
    const int status = session.WaitExit();
    if (GetParam().exit_code < 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), GetParam().exit_code);
    }
    EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
    EXPECT_NE(session.Screen().find(GetParam().shown), std::string::npos) << session.Screen();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Stops,
    ::testing::Values(StopCase{"NormalEnd", {{"4\r100\r50\r\x1b[A"}}, 0, "key=0 second=72"},
                      StopCase{"BadNumber", {{"12abc\r"}}, 106, "Runtime error 106 at $"},
                      StopCase{"RangeCheck", {{"40000\r"}}, 201, "Runtime error 201 at $"},
                      StopCase{"RealOverflow", {{"4\r1e5000\r"}}, 205, "Runtime error 205 at $"},
                      // A lone Esc, then, once the time-out has let it clear the line, what
                      // would have made it Left: "[D9" is read as typed (without the time-out
                      // the line would not be cleared, and with the arrow "129" would be read).
                      StopCase{"LoneEscapeBeforeBracket",
                               {{"123\x1b", "123", ""}, {"[D9\r"}},
                               106,
                               "Runtime error 106 at $"},
                      // The terminal drops unread input on Ctrl+C: "12" is read first.
                      StopCase{"CtrlC", {{"12", "12", "12"}, {"\x03"}}, -1, "12"}),
    [](const auto& info) { return info.param.name; });

// The voluntary context switches: a poll every millisecond would add hundreds in the pause
// below, a blocking read none.
TEST(Terminal, WaitingForAKeyUsesNoProcessor) {
    PtySession session(kDemo, {}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    session.Send("4\r100\r50\r");
    ASSERT_TRUE(session.WaitForText("count=4"));
    session.Pump(50ms);  // the last echo's switches are not counted
    const long before = VoluntarySwitches(session.Pid());
    session.Pump(300ms);  // the interval measured
    const long after = VoluntarySwitches(session.Pid());
    ASSERT_GE(before, 0);
    EXPECT_LE(after - before, 3);
}

TEST(Terminal, PipedAnswersWithoutEchoAndAKeyAtTheEnd) {
    PtySession session("/bin/sh", {"-c", "printf '4\\n100\\n50\\n' | " + kDemo}, terminal(132, 24));
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(session.Row(0),
              kCountPrompt + kDistancePrompt + kDelayPrompt + "count=4 distance=100 delay=50");
    EXPECT_EQ(session.Row(1), "key=26 second=-1");
}

TEST(Terminal, InputAtItsEndBeforeAnAnswerIs106) {
    PtyOptions options = terminal();
    options.stdin_from_pty = false;
    PtySession session(kDemo, {}, options);
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 106) << status;
    // No answer was echoed, and the report starts on a row of its own.
    EXPECT_EQ(session.Row(0), trimmed(kCountPrompt)) << session.Screen();
    EXPECT_EQ(session.Row(1).rfind("Runtime error 106 at $", 0), 0u) << session.Screen();
}

TEST(Terminal, OutputToAFileHasNoCursorControl) {
    const TestFolder output{"spokes-output-"};  // removed after the session
    PtyOptions options = terminal();
    options.stdout_path = output.Path() + "/out.txt";
    PtySession session(kDemo, {}, options);
    session.Send("4\r100\r50\rq");
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile(options.stdout_path),
              kCountPrompt + "4\r\n" + kDistancePrompt + "100\r\n" + kDelayPrompt +
                  "50\r\ncount=4 distance=100 delay=50\r\nkey=113 second=-1\r\n");
    EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
}

// ---- Answers that wrap onto further rows ----

// Cells of UTF-8 text on the screen (every character here takes one).
int cells(const std::string& utf8) {
    int count = 0;
    for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// What the window shows from the row where the prompt begins to its bottom, the rows put
// end to end at their full width, trailing blanks removed; and that first row.
struct FromPrompt {
    std::string text;
    int first_row = -1;
};

FromPrompt shown_from_prompt(const std::vector<std::string>& window, int columns) {
    FromPrompt shown;
    for (int row = 0; row < static_cast<int>(window.size()); row++) {
        const std::string& text = window[static_cast<std::size_t>(row)];
        if (shown.first_row < 0 && text.rfind("Введите", 0) != 0) continue;
        if (shown.first_row < 0) shown.first_row = row;
        // A row longer than the window: a terminal that gives a row it wrapped as one
        // (kitty), before the program has drawn its rows again.
        shown.text +=
            text + std::string(static_cast<std::size_t>(std::max(0, columns - cells(text))), ' ');
    }
    shown.text = trimmed(shown.text);
    return shown;
}

FromPrompt shown_from_prompt(const PtySession& session, int columns, int rows) {
    std::vector<std::string> window;
    for (int row = 0; row < rows; row++) window.push_back(session.Row(row));
    return shown_from_prompt(window, columns);
}

std::string answer_file(const std::string& name) {
    return ProcessFolder() + "/console_demo_line_" + name;
}

struct WrapCase {
    const char* name;
    std::vector<std::string> chunks;  // typed with a pause between them
    std::string answer;               // as it must be read
    int position;                     // the edit position afterwards, 0..length
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; i++) out += text;
    return out;
}

const std::string kHome = "\x1b[H", kEnd = "\x1b[F", kLeftKey = "\x1b[D", kRightKey = "\x1b[C";
constexpr int kPromptCells = 30;

// At 20 columns the prompt itself takes a row and a half; at 40 its row holds ten more
// cells; at 80 fifty. "Bottom": the prompt starts on the last row, so every wrap scrolls.
class WrappedAnswer : public ::testing::TestWithParam<std::tuple<WrapCase, int, bool>> {};

TEST_P(WrappedAnswer, TheRowsShownAreTheAnswerRead) {
    const auto& [c, columns, bottom] = GetParam();
    const int rows = 24;
    const std::string path = answer_file(c.name);
    PtySession session(kDemo, {"line", path, bottom ? "23" : "0"}, terminal(columns, rows));
    // clang 14 cannot capture a structured binding: the columns go in by value.
    ASSERT_TRUE(session.WaitUntil([&, columns = columns] {
        return shown_from_prompt(session, columns, rows).text == trimmed(kCountPrompt);
    })) << session.Screen();
    for (const std::string& chunk : c.chunks) {
        session.Send(chunk);
        session.Pump(100ms);  // longer than the lone-Esc time-out
    }
    const std::string expected = trimmed(kCountPrompt + c.answer);
    const int offset = kPromptCells + c.position;
    auto done = [&, columns = columns] {
        const FromPrompt shown = shown_from_prompt(session, columns, rows);
        return shown.text == expected &&
               session.CursorRow() == shown.first_row + offset / columns &&
               session.CursorColumn() == offset % columns;
    };
    session.WaitUntil(done, 2s);
    const FromPrompt shown = shown_from_prompt(session, columns, rows);
    EXPECT_EQ(shown.text, expected) << session.Screen();
    EXPECT_EQ(session.CursorRow(), shown.first_row + offset / columns) << session.Screen();
    EXPECT_EQ(session.CursorColumn(), offset % columns) << session.Screen();
    session.Send("\r");
    const int status = session.WaitExit();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string read = ReadFile(path);
    std::remove(path.c_str());
    EXPECT_EQ(read, c.answer);
    EXPECT_EQ(shown.text, trimmed(kCountPrompt + read));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WrappedAnswer,
    ::testing::Combine(
        ::testing::Values(
            WrapCase{"HomeToTheFirstRow", {"          12" + kHome + "3"}, "3         12", 1},
            WrapCase{"EscapeClearsEveryRow", {std::string(60, '7') + "\x1b", "5"}, "5", 1},
            WrapCase{"BackspaceBackOverRows",
                     {std::string(60, '7') + std::string(15, '\x7f')},
                     std::string(45, '7'),
                     45},
            // At 20 and 40 columns the ten digits end exactly at the row's last cell.
            WrapCase{"BackspaceFromARowStart",
                     {"0123456789\x7f"
                      "ab"},
                     "012345678ab",
                     11},
            WrapCase{"LeftOverARowBoundary",
                     {"0123456789AB" + repeated(kLeftKey, 3) + "x"},
                     "012345678xAB",
                     10},
            WrapCase{"RightLeftAndEndAcrossRows",
                     {repeated("0123456789", 6) + kHome + repeated(kRightKey, 25) + "x" +
                      repeated(kLeftKey, 10) + "y" + kEnd + "z"},
                     "0123456789012345y78901234x6789012345678901234567890123456789z",
                     61},
            WrapCase{"HomeFromTheLastRow",
                     {std::string(100, '8') + kHome + "1"},
                     "1" + std::string(99, '8'),
                     1},
            WrapCase{"LongestAnswer", {std::string(260, '4')}, std::string(254, '4'), 254}),
        ::testing::Values(20, 40, 80), ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               std::to_string(std::get<1>(info.param)) +
               (std::get<2>(info.param) ? "_Bottom" : "_Top");
    });

// An answer whose first row would scroll out of the window could not be reached again:
// it stops growing on the window's last row. (The prompt's first row may go.)
TEST(Terminal, AnswerStopsWhereItsFirstRowWouldLeaveTheWindow) {
    const int columns = 20, rows = 6;
    const std::string path = answer_file("limit");
    PtySession session(kDemo, {"line", path}, terminal(columns, rows));
    ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 1, 10); })) << session.Screen();
    session.Send(std::string(150, '5') + kHome + "1");
    // Six rows of 20 cells from the answer's first row, which it shares with the last ten
    // cells of the prompt; the cursor's cell behind the answer: 109 left.
    const std::string answer = "1" + std::string(108, '5');
    const std::string prompt_end = "ых точек  ";
    auto window = [&] {
        std::string text;
        for (int row = 0; row < rows; row++) text += session.Row(row);
        return text;
    };
    ASSERT_TRUE(session.WaitUntil([&] {
        return window() == prompt_end + answer && cursor_at(session, 0, 11);
    })) << session.Screen();
    session.Send("\r");
    ASSERT_EQ(session.WaitExit(), 0);
    EXPECT_EQ(ReadFile(path), answer);
    std::remove(path.c_str());
}

// ---- Control characters typed ----

TEST(Terminal, EveryControlTypedIsOneQuestionMarkShownAndRead) {
    // Those the editor or the terminal acts on: Ctrl+C, BS, LF, CR, Ctrl+S, Ctrl+Y, Ctrl+Z,
    // Esc, Ctrl+\ and DEL.
    const std::string acted_on = {3, 8, 10, 13, 19, 25, 26, 27, 28, 127};
    for (int byte = 0; byte < 32; byte++) {
        if (acted_on.find(static_cast<char>(byte)) != std::string::npos) continue;
        SCOPED_TRACE("byte " + std::to_string(byte));
        const std::string path = answer_file("control");
        PtySession session(kDemo, {"line", path}, terminal());
        ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
        session.Send("1" + std::string(1, static_cast<char>(byte)) + "2");
        ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 0, 33); }))
            << session.Screen();
        EXPECT_EQ(session.Row(0), kCountPrompt + "1?2");
        session.Send("\r");
        ASSERT_EQ(session.WaitExit(), 0);
        EXPECT_EQ(ReadFile(path), "1?2");
        std::remove(path.c_str());
    }
}

// ---- Signals ----

char process_state(pid_t pid) {
    const std::vector<std::string> fields = ProcStatFields(pid);
    return fields.empty() ? '?' : fields[0][0];
}

bool raw(const termios& modes) {
    return (modes.c_lflag & (ICANON | ECHO)) == 0 && (modes.c_iflag & IXON) == 0;
}

TEST(Terminal, EverySignalThatEndsTheProcessRestoresTheTerminalFirst) {
    const int signals[] = {SIGHUP,  SIGINT,    SIGQUIT,   SIGTERM,  SIGABRT,      SIGUSR1, SIGUSR2,
                           SIGALRM, SIGVTALRM, SIGPROF,   SIGXCPU,  SIGXFSZ,      SIGSYS,  SIGTRAP,
                           SIGIO,   SIGPWR,    SIGSTKFLT, SIGRTMIN, SIGRTMIN + 7, SIGRTMAX};
    for (int signal_number : signals) {
        SCOPED_TRACE(strsignal(signal_number));
        PtySession session(kDemo, {}, terminal());
        ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
        session.Send("12");
        ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 0, 32); }));
        ASSERT_TRUE(raw(session.ModesNow()));
        kill(session.Pid(), signal_number);
        const int status = session.WaitExit();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
    }
}

TEST(Terminal, ASignalIgnoredAtStartStaysIgnored) {
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal_number));
        PtyOptions options = terminal();
        options.ignored_signals = {signal_number};
        PtySession session(kDemo, {}, options);
        ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
        kill(session.Pid(), signal_number);
        session.Pump(200ms);  // a bound for the end that must not come
        EXPECT_EQ(session.WaitExit(0ms), -1) << "ended by the ignored signal";
        EXPECT_TRUE(raw(session.ModesNow()));
        session.Send("4\r100\r50\rq");
        const int status = session.WaitExit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
    }
}

// Stopped at a wrapped answer and continued: the terminal has its own modes while the
// program is stopped (after SIGTSTP; SIGSTOP cannot be caught, so there the test puts them
// back as a shell does), raw mode again after SIGCONT, and the answer's rows drawn again.
TEST(Terminal, StopAndContinueGiveTheTerminalBackAndTakeItAgain) {
    for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP}) {
        SCOPED_TRACE(strsignal(stop));
        const std::string path = answer_file("continue");
        PtySession session(kDemo, {"line", path}, terminal(40, 10));
        ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
        session.Send("0123456789AB" + kLeftKey);
        // The cursor passes (1, 1) once before: on its way to B.
        ASSERT_TRUE(session.WaitUntil([&] {
            return session.Row(1) == "AB" && cursor_at(session, 1, 1);
        })) << session.Screen();
        const std::string screen = session.Screen();
        const termios raw_modes = session.ModesNow();
        ASSERT_TRUE(raw(raw_modes));

        kill(session.Pid(), stop);
        ASSERT_TRUE(session.WaitUntil([&] { return process_state(session.Pid()) == 'T'; }));
        if (stop == SIGSTOP) {
            EXPECT_TRUE(SameModes(session.ModesNow(), raw_modes));
            session.SetModes(session.ModesAtStart());
        } else {
            EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
        }
        const std::size_t output_before = session.Output().size();
        kill(session.Pid(), SIGCONT);
        ASSERT_TRUE(session.WaitUntil([&] {
            return SameModes(session.ModesNow(), raw_modes) &&
                   session.Output().find("\x1b[J", output_before) != std::string::npos &&
                   cursor_at(session, 1, 1);
        })) << session.Screen();
        EXPECT_EQ(session.Screen(), screen)
            << ::testing::PrintToString(session.Output().substr(output_before));
        session.Send("C\r");
        ASSERT_EQ(session.WaitExit(), 0);
        EXPECT_EQ(ReadFile(path), "0123456789AC");
        std::remove(path.c_str());
    }
}

// ---- A terminal without cursor control ----

TEST(Terminal, DumbTerminalGetsTextAsAFileWouldAndRawKeys) {
    PtyOptions options = terminal();
    options.env.push_back("TERM=dumb");
    PtySession session(kDemo, {}, options);
    ASSERT_TRUE(session.WaitForText(trimmed(kCountPrompt)));
    EXPECT_TRUE(raw(session.ModesNow()));
    session.Send("4\r100\r50\rq");
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(session.Output(), kCountPrompt + "4\r\n" + kDistancePrompt + "100\r\n" +
                                    kDelayPrompt + "50\r\ncount=4 distance=100 delay=50\r\n" +
                                    "key=113 second=-1\r\n");
    EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
}

// ---- The window resized while an answer is typed ----

struct ResizeCase {
    const char* name;
    int from_columns, to_columns;
    std::string before;  // typed at the old width
    std::string after;   // typed at the new one
    std::string answer;  // as it must be read
    int position;        // the edit position at the end, 0..length
    // The rows that stand twice in tmux: the first rows of the answer, which tmux moved into
    // its history, drawn again so that the cursor reaches them.
    int copied_in_tmux = 0;
    // Whether a terminal that keeps its rows and one that wraps them again leave the cursor
    // in different columns (else on the same row): the cursor's reported place then tells.
    bool column_tells = true;
    std::vector<std::string> earlier = {};  // answered at earlier prompts, each with Enter
    int via_columns = 0;                    // a width the window takes first, when not 0
};

void PrintTo(const ResizeCase& c, std::ostream* os) {
    *os << c.name;
}

// The cases for every kind of terminal: widened, and narrowed below the prompt's row, with
// answers that wrap before or after, the cursor at the end or inside, at the first prompt
// and at a later one.
const ResizeCase kResizeCases[] = {
    {"Widen40To70ThenHomeAndEnd", 40, 70, std::string(30, '7'), kHome + "5" + kEnd + "\x7f" + "3",
     "5" + std::string(28, '7') + "3", 30},
    {"Widen40To70WithTheCursorInside", 40, 70, std::string(30, '7') + repeated(kLeftKey, 25),
     "1" + kEnd + "2", "777771" + std::string(24, '7') + "2", 31},
    {"Narrow80To30", 80, 30, std::string(40, '7'), kHome + "2", "2" + std::string(39, '7'), 1, 1},
    {"Narrow50To35", 50, 35, std::string(15, '7'), repeated(kLeftKey, 3) + "4",
     std::string(12, '7') + "477", 13, 1},
    // The cursor in column 21 of the second row either way, one row lower where the first
    // row was wrapped again.
    {"Narrow40To25AcrossRows", 40, 25, std::string(30, '7'), "8", std::string(30, '7') + "8", 31, 0,
     false},
    // A row of 76 cells, the cursor 3 back.
    {"Narrow80To50WithTheCursorInside", 80, 50, std::string(46, '7') + repeated(kLeftKey, 3), "1",
     std::string(43, '7') + "177", 44, 1},
    {"Narrow80To30WithTheCursorInside", 80, 30, std::string(46, '7') + repeated(kLeftKey, 3), "1",
     std::string(43, '7') + "177", 44, 1},
    // The rows of the answered prompt above are wrapped again too, or not.
    {"Narrow50To30AtALaterPrompt", 50, 30, "00000000", "9", "000000009", 9, 0, false, {"4"}},
    {"Widen30To50AtALaterPromptWithTheCursorInside",
     30,
     50,
     "0000000000" + kHome,
     "9",
     "9000000000",
     1,
     0,
     false,
     {"12345"}},
    // The prompt's row wrapped at the second step: a terminal that keeps its bottom rows
    // moves the first into its history.
    {"Narrow80To40To20", 80, 20, "123", "4", "1234", 4, 0, true, {}, 40},
    {"Narrow80To40To20AtTheThirdPrompt", 80, 20, "123", "4", "1234", 4, 0, true, {"4", "5"}, 40},
    // tmux takes the rows back from its history.
    {"Narrow80To20AndBackAtTheThirdPrompt", 80, 80, "123", "4", "1234", 4, 0, true, {"4", "5"}, 20},
    {"Narrow80To20AtTheThirdPromptWithTheCursorInside",
     80,
     20,
     "123456" + repeated(kLeftKey, 2),
     "9",
     "123496",
     5,
     0,
     true,
     {"4", "5"}},
};

// The dialogue at `columns`, from the first prompt's row on: each line ended by blanks to
// the end of its last row (a line of whole rows is followed by an empty one, where the
// cursor went before Enter), the rows end to end, trailing blanks removed; and the rows
// taken by the answered prompts.
struct Dialogue {
    std::string text;
    int earlier_rows = 0;
};

Dialogue dialogue_at(const ResizeCase& c, int columns, const std::string& answer) {
    Dialogue shown;
    for (const std::string& earlier : c.earlier) {
        const int line_cells = kPromptCells + static_cast<int>(earlier.size());
        const int rows = line_cells / columns + 1;
        shown.text += kCountPrompt + earlier +
                      std::string(static_cast<std::size_t>(rows * columns - line_cells), ' ');
        shown.earlier_rows += rows;
    }
    shown.text = trimmed(shown.text + kCountPrompt + answer);
    return shown;
}

// The dialogue from the first row of the terminal's history (or of the window, where the
// history holds none of it), as at `columns`, nothing else below and nothing of the old rows
// left; the cursor on the edit position's cell.
// `copied`: the history's last rows, which stand in the window's first rows again (as they
// were when they were copied).
bool dialogue_shown(std::vector<std::string> history, const std::vector<std::string>& window,
                    std::pair<int, int> cursor, int columns, const ResizeCase& c,
                    const std::string& answer, int position, int copied = 0) {
    const Dialogue expected = dialogue_at(c, columns, answer);
    const int offset = kPromptCells + position;
    const auto copies = static_cast<std::size_t>(copied);
    if (history.size() < copies) return false;
    history.resize(history.size() - copies);
    std::vector<std::string> rows = history;
    rows.insert(rows.end(), window.begin(), window.end());
    const FromPrompt shown = shown_from_prompt(rows, columns);
    const int above = static_cast<int>(history.size());
    return shown.text == expected.text && shown.first_row == 0 &&
           cursor.first + above == expected.earlier_rows + offset / columns &&
           cursor.second == offset % columns;
}

// The answers typed before the resize, their edit position, and the arguments that start
// the dialogue for the case.
std::string typed_answer(const ResizeCase& c) {
    return c.before.substr(0, c.before.find('\x1b'));
}
int typed_position(const ResizeCase& c) {
    const std::string typed = typed_answer(c);
    if (c.before.find(kHome) != std::string::npos) return 0;
    return static_cast<int>(typed.size() - (c.before.size() - typed.size()) / kLeftKey.size());
}
std::string earlier_keys(const ResizeCase& c) {
    std::string keys;
    for (const std::string& answer : c.earlier) keys += answer + "\r";
    return keys;
}
std::string prompts(const ResizeCase& c) {
    return std::to_string(c.earlier.size() + 1);
}

// How often the prompt's first word stands in `text` (the prompt may be wrapped): once for
// each prompt asked, when no old row was copied into the terminal's history.
int prompt_count(const std::string& text) {
    const std::string word = kCountPrompt.substr(0, kCountPrompt.find(' '));
    int count = 0;
    for (std::size_t at = 0; (at = text.find(word, at)) != std::string::npos; at++) count++;
    return count;
}

// With "TMUX" set the program takes the terminal for one that wraps its rows again, where
// its answer to the cursor's place does not tell (the cursor's column) otherwise.
class ResizedWhileTyping : public ::testing::TestWithParam<std::tuple<ResizeCase, bool>> {};

// The case typed in libvterm, which keeps its rows at a new width, as xterm does; where
// `rows_before_clear` is not 0, that many rows of text come first and then a clear.
void typed_across_a_resize(const ResizeCase& c, bool claims_to_reflow, int rows_before_clear = 0) {
    const int rows = 12;
    const std::string path = answer_file(c.name);
    PtyOptions options = terminal(c.from_columns, rows);
    options.env.insert(options.env.end(), {claims_to_reflow ? "TMUX=1" : "TMUX=", "VTE_VERSION="});
    std::vector<std::string> arguments = {"line", path, std::to_string(rows_before_clear),
                                          prompts(c)};
    if (rows_before_clear > 0) arguments.emplace_back("clear");
    PtySession session(kDemo, arguments, options);
    auto shows = [&](int columns, const std::string& answer, int position) {
        const bool done = session.WaitUntil([&] {
            std::vector<std::string> window;
            for (int row = 0; row < rows; row++) window.push_back(session.Row(row));
            // libvterm keeps its rows: it moves none into a history.
            return dialogue_shown({}, window, {session.CursorRow(), session.CursorColumn()},
                                  columns, c, answer, position);
        });
        return done ? ::testing::AssertionSuccess()
                    : ::testing::AssertionFailure() << c.name << ": cursor " << session.CursorRow()
                                                    << "," << session.CursorColumn() << " screen:\n"
                                                    << session.Screen();
    };
    ASSERT_TRUE(session.WaitUntil([&] { return session.Row(0) == trimmed(kCountPrompt); }));
    session.Send(earlier_keys(c));
    session.Send(c.before);
    ASSERT_TRUE(shows(c.from_columns, typed_answer(c), typed_position(c)));
    if (c.via_columns > 0) {
        session.Resize(c.via_columns, rows);
        ASSERT_TRUE(shows(c.via_columns, typed_answer(c), typed_position(c)));
    }
    session.Resize(c.to_columns, rows);
    ASSERT_TRUE(shows(c.to_columns, typed_answer(c), typed_position(c)));
    session.Send(c.after);
    EXPECT_TRUE(shows(c.to_columns, c.answer, c.position));
    session.Send("\r");
    ASSERT_EQ(session.WaitExit(), 0);
    EXPECT_EQ(ReadFile(path), c.answer);
    std::remove(path.c_str());
}

TEST_P(ResizedWhileTyping, AnswerDrawnAgainAtTheNewWidth) {
    typed_across_a_resize(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

// What stood before a clear is no line of the dialogue drawn again: three rows, then the
// clear, then the dialogue of Narrow50To30AtALaterPrompt.
TEST(Terminal, ResizedAfterAClearDrawsNothingFromBeforeIt) {
    const ResizeCase c = {"AfterAClear", 50, 30, "00000000", "9", "000000009", 9, 0, false, {"4"}};
    typed_across_a_resize(c, false, 3);
}

std::vector<std::tuple<ResizeCase, bool>> resize_variants() {
    std::vector<std::tuple<ResizeCase, bool>> variants;
    for (const ResizeCase& c : kResizeCases) {
        variants.emplace_back(c, false);
        if (c.column_tells) variants.emplace_back(c, true);
    }
    return variants;
}

INSTANTIATE_TEST_SUITE_P(Table, ResizedWhileTyping, ::testing::ValuesIn(resize_variants()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_ClaimsToReflow" : "");
                         });

// The rows the terminal moved into its history: tmux's as it gives them; kitty gives its
// history only with its window, with a row it wrapped as one, so there the count of the
// prompts in it tells.
std::vector<std::string> history_rows(TmuxSession& tmux) {
    return tmux.HistoryRows();
}
std::vector<std::string> history_rows(KittySession&) {
    return {};
}

// A terminal driven from outside: tmux, or kitty through its remote control.
template <typename Terminal>
void resize_while_typing(Terminal& terminal, const ResizeCase& c, const std::string& path,
                         const std::string& status_path, int copied) {
    const int rows = 12;
    auto screen = [&] {
        std::string text;
        for (const std::string& row : terminal.Rows()) text += row + "\n";
        return text;
    };
    auto shows = [&](int columns, const std::string& answer, int position, int copies = 0) {
        return terminal.WaitUntil([&] {
            return dialogue_shown(history_rows(terminal), terminal.Rows(), terminal.Cursor(),
                                  columns, c, answer, position, copies);
        });
    };
    ASSERT_TRUE(terminal.WaitUntil([&] {
        return !terminal.Rows().empty() && terminal.Rows()[0] == trimmed(kCountPrompt);
    })) << screen();
    terminal.Type(earlier_keys(c));
    terminal.Type(c.before);
    ASSERT_TRUE(shows(c.from_columns, typed_answer(c), typed_position(c))) << screen();
    if (c.via_columns > 0) {
        ASSERT_TRUE(terminal.Resize(c.via_columns, rows));
        ASSERT_TRUE(shows(c.via_columns, typed_answer(c), typed_position(c))) << screen();
    }
    ASSERT_TRUE(terminal.Resize(c.to_columns, rows));
    ASSERT_TRUE(shows(c.to_columns, typed_answer(c), typed_position(c), copied)) << screen();
    terminal.Type(c.after);
    EXPECT_TRUE(shows(c.to_columns, c.answer, c.position, copied)) << screen();
    // Nothing of the old rows went into the history, but for the rows copied.
    std::string copies;
    for (int row = 0; row < copied; row++) copies += terminal.Rows()[row] + "\n";
    EXPECT_EQ(prompt_count(terminal.Everything()),
              static_cast<int>(c.earlier.size()) + 1 + prompt_count(copies))
        << terminal.Everything();
    terminal.Type("\r");
    EXPECT_TRUE(terminal.WaitUntil([&] { return ReadFile(status_path) == "0\n"; })) << screen();
    std::remove(status_path.c_str());
    EXPECT_EQ(ReadFile(path), c.answer);
    std::remove(path.c_str());
}

// tmux wraps its rows again at a new width, answers the question for the cursor's place
// itself, and copies the rows to its history at a clear.
class ResizedWhileTypingInTmux : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizedWhileTypingInTmux, AnswerDrawnAgainAtTheNewWidth) {
    const ResizeCase& c = GetParam();
    const std::string path = answer_file(std::string("tmux_") + c.name);
    const std::string status_path = path + "_status";
    TmuxSession tmux(kDemo + " line " + path + " 0 " + prompts(c) + "; echo $? >" + status_path,
                     c.from_columns, 12);
    resize_while_typing(tmux, c, path, status_path, c.copied_in_tmux);
}

INSTANTIATE_TEST_SUITE_P(Table, ResizedWhileTypingInTmux, ::testing::ValuesIn(kResizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// kitty wraps every row again, the cursor's too.
class ResizedWhileTypingInKitty : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizedWhileTypingInKitty, AnswerDrawnAgainAtTheNewWidth) {
    const ResizeCase& c = GetParam();
    const std::string path = answer_file(std::string("kitty_") + c.name);
    const std::string status_path = path + "_status";
    KittySession kitty(kDemo + " line " + path + " 0 " + prompts(c) + "; echo $? >" + status_path,
                       c.from_columns, 12);
    ASSERT_TRUE(kitty.Ok());
    resize_while_typing(kitty, c, path, status_path, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ResizedWhileTypingInKitty, ::testing::ValuesIn(kResizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// GNU screen keeps its bottom rows when it wraps its rows again, as tmux does: the first rows
// go into its history, once.
TEST(Terminal, ResizedWhileTypingInScreenEachRowStandsOnce) {
    const std::string path = answer_file("screen");
    const std::string status_path = path + "_status";
    ScreenSession screen(kDemo + " line " + path + " 0 3; echo $? >" + status_path, 80, 12);
    TmuxSession& window = screen.Host();
    auto rows_are = [&](const std::vector<std::string>& expected) {
        return window.WaitUntil([&] {
            std::vector<std::string> rows = window.Rows();
            rows.resize(expected.size());
            return rows == expected;
        });
    };
    ASSERT_TRUE(rows_are({trimmed(kCountPrompt)})) << window.Everything();
    window.Type("4\r5\r123");
    ASSERT_TRUE(rows_are({kCountPrompt + "4", kCountPrompt + "5", kCountPrompt + "123"}));
    ASSERT_TRUE(window.Resize(20, 12));
    // The dialogue at 20 columns: three rows in the history, three in the window.
    const std::vector<std::string> window_rows = {"ых точек  5", "Введите кол во базов",
                                                  "ых точек  123", ""};
    EXPECT_TRUE(window.WaitUntil([&] {
        std::vector<std::string> rows = window.Rows();
        rows.resize(window_rows.size());
        std::size_t written = 0;
        // screen's hardcopy does not keep the letters here, but tells the rows written.
        for (const std::string& row : screen.HistoryAndWindow()) written += !row.empty();
        return rows == window_rows && written == 6 && window.Cursor() == std::make_pair(2, 13);
    })) << window.Everything();
    window.Type("4");
    EXPECT_TRUE(rows_are({"ых точек  5", "Введите кол во базов", "ых точек  1234"}));
    window.Type("\r");
    EXPECT_TRUE(window.WaitUntil([&] { return ReadFile(status_path) == "0\n"; }));
    EXPECT_EQ(ReadFile(path), "1234");
    std::remove(status_path.c_str());
    std::remove(path.c_str());
}

// Where an answer stops growing after a resize mid-answer: where it stops for an answer
// started at the new width. The prompt takes a row's first 30 cells and the cursor one
// cell behind the answer, so the answer fills the window but its last cell, up to the
// line's 254 characters: rows * columns - 31 at most.
struct RoomCase {
    const char* name;
    int from_columns, to_columns;  // the same: no resize
};

void PrintTo(const RoomCase& c, std::ostream* os) {
    *os << c.name;
}

class AnswerRoomAfterResize : public ::testing::TestWithParam<RoomCase> {};

TEST_P(AnswerRoomAfterResize, TypingStopsWhereTheWindowIsFull) {
    const RoomCase& c = GetParam();
    const int rows = 5;
    const int room = std::min(rows * c.to_columns - kPromptCells - 1, 254);
    const std::string path = answer_file(std::string("room_") + c.name);
    PtySession session(kDemo, {"line", path}, terminal(c.from_columns, rows));
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, kPromptCells));
    // The prompt and `answer` from the window's first row, the cursor behind the answer.
    auto shows = [&](int columns, const std::string& answer) {
        const int offset = kPromptCells + static_cast<int>(answer.size());
        const FromPrompt shown = shown_from_prompt(session, columns, rows);
        return shown.text == kCountPrompt + answer && shown.first_row == 0 &&
               cursor_at(session, offset / columns, offset % columns);
    };
    const std::string started(10, '5');
    session.Send(started);
    ASSERT_TRUE(session.WaitUntil([&] { return shows(c.from_columns, started); }))
        << session.Screen();
    if (c.to_columns != c.from_columns) {
        session.Resize(c.to_columns, rows);
        ASSERT_TRUE(session.WaitUntil([&] { return shows(c.to_columns, started); }))
            << session.Screen();
    }
    session.Send(std::string(300, '6'));
    const std::string answer = started + std::string(static_cast<std::size_t>(room) - 10, '6');
    EXPECT_TRUE(session.WaitUntil([&] { return shows(c.to_columns, answer); }))
        << c.name << ": cursor " << session.CursorRow() << "," << session.CursorColumn()
        << " screen:\n"
        << session.Screen();
    session.Send("\r");
    ASSERT_EQ(session.WaitExit(), 0);
    EXPECT_EQ(ReadFile(path), answer);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnswerRoomAfterResize,
    ::testing::Values(RoomCase{"StartedAt35", 35, 35}, RoomCase{"StartedAt50", 50, 50},
                      RoomCase{"Widened35To50", 35, 50}, RoomCase{"Narrowed50To35", 50, 35},
                      // At 60 columns the line's length is the bound.
                      RoomCase{"Widened40To60", 40, 60}, RoomCase{"Narrowed60To40", 60, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// At the key wait (ReadKey) a resize is no key: the wait goes on, and nothing is drawn.
TEST(Terminal, ResizeAtTheKeyWaitChangesNothing) {
    PtySession session(kDemo, {}, terminal(40, 12));
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    session.Send("4\r100\r50\r");
    ASSERT_TRUE(session.WaitForText("count=4 distance=100 delay=50"));
    const std::size_t written = session.Output().size();
    session.Resize(70, 12);
    session.Resize(30, 12);
    session.Pump(200ms);
    EXPECT_EQ(session.Output().substr(written), "");
    EXPECT_EQ(session.WaitExit(0ms), -1) << "the key wait ended";
    session.Send("q");
    ASSERT_TRUE(session.WaitForText("key=113 second=-1")) << session.Screen();
    EXPECT_EQ(session.WaitExit(), 0);
}

// ---- An arrow split across two reads ----

// The bytes the process has read so far, from any descriptor.
long bytes_read(pid_t pid) {
    return ProcValue(pid, "io", "rchar");
}

// Sends Esc and waits until the program has read it, so that the rest comes in a read of
// its own. The time from sending the Esc to the return: an upper bound on the silence the
// program has seen after it.
std::chrono::steady_clock::duration send_escape_alone(PtySession& session) {
    const long before = bytes_read(session.Pid());
    const auto sent = std::chrono::steady_clock::now();
    session.Send("\x1b");
    while (bytes_read(session.Pid()) == before && std::chrono::steady_clock::now() - sent < 5s) {
    }
    return std::chrono::steady_clock::now() - sent;
}

// The rest of the arrow soon after the Esc (well within the lone-Esc time-out): the cursor
// moves left and the 3 overwrites the 2. A try where this test itself was slower than that
// (a loaded machine) proves nothing and is made again.
TEST(Terminal, ArrowSplitAcrossReadsWithinTheTimeOutIsTheArrow) {
    bool tried = false;
    for (int attempt = 0; attempt < 5 && !tried; attempt++) {
        const std::string path = answer_file("split_fast");
        PtySession session(kDemo, {"line", path}, terminal());
        ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
        session.Send("12");
        ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 0, 32); }));
        const auto silence = send_escape_alone(session);
        session.Send("[D");
        if (silence > 15ms) continue;
        tried = true;
        session.Send("3");
        ASSERT_TRUE(session.WaitUntil([&] {
            return session.Row(0) == kCountPrompt + "13" && cursor_at(session, 0, 32);
        })) << session.Screen();
        session.Send("\r");
        ASSERT_EQ(session.WaitExit(), 0);
        EXPECT_EQ(ReadFile(path), "13");
        std::remove(path.c_str());
    }
    EXPECT_TRUE(tried) << "the rest of the arrow never followed the Esc within 15 ms";
}

// The rest of the arrow after the Esc has cleared the answer: it is typed text.
TEST(Terminal, ArrowSplitAcrossReadsAfterTheTimeOutIsEscapeThenText) {
    const std::string path = answer_file("split_slow");
    PtySession session(kDemo, {"line", path}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    session.Send("12");
    ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 0, 32); }));
    send_escape_alone(session);
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    session.Send("[D3\r");
    ASSERT_EQ(session.WaitExit(), 0);
    EXPECT_EQ(ReadFile(path), "[D3");
    std::remove(path.c_str());
}

}  // namespace
