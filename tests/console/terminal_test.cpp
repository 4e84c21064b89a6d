// The dialogue as a user meets it: console_demo on a pseudo-terminal, its screen read back
// through a terminal emulator, its modes compared before and after.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"

namespace {

using namespace std::chrono_literals;

// The console_demo program built beside these tests; SPOKES_BINARY_DIR comes from the build.
const std::string kDemo = std::string(SPOKES_BINARY_DIR) + "/tests/console/console_demo";
// The emulator drops trailing blanks from a row.
const std::string kCountPrompt = "Введите кол во базовых точек  ";
// The prompts as UTF-8, trailing blanks included. Where a whole row is compared they are passed
// through trimmed.
const std::string kDistancePrompt = "Расстояние от центра  ";
const std::string kDelayPrompt = "delay - ";

// A pseudo-terminal of the given size whose environment sets only LC_ALL. C.UTF-8 lets the
// Cyrillic prompts through, while "C" turns each letter into a question mark.
PtyOptions terminal(int columns = 80, int rows = 24, const char* locale = "C.UTF-8") {
    PtyOptions options;
    options.columns = columns;
    options.rows = rows;
    options.env = {std::string("LC_ALL=") + locale};
    return options;
}

// Drops only trailing spaces, to match a row as the emulator gives it back.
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
    // Polls until the row holds the prompt and the cursor is `width` cells in. For example, the
    // count prompt is 30 cells (28 characters and two blanks), the distance prompt 22 and "delay -
    // " 8.
    const bool shown = session.WaitUntil(
        [&] { return session.Row(row) == trimmed(prompt) && cursor_at(session, row, width); });
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "cursor " << session.CursorRow() << "," << session.CursorColumn() << " screen:\n"
           << session.Screen();
}

// Read in binary so that the CR LF pairs written by the demo reach the comparison unchanged.
std::string read_file(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

TEST(Terminal, PromptsInCyrillicAndTheCursorBehindEach) {
    PtySession session(kDemo, {}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));

    // Raw mode while the dialogue runs; the signal keys kept.
    const termios modes = session.ModesNow();
    // ICANON, ECHO and IEXTEN are off because the demo reads and echoes keys itself. ISIG stays
    // on, which lets Ctrl+C end the program (the CtrlC row). IXON off passes Ctrl+S to the editor
    // and ICRNL off delivers Enter as CR. With OPOST off the demo must write CR LF itself. VSUSP
    // disabled makes Ctrl+Z a plain byte (the CtrlZIgnored row).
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
    // Two echoed digits move the cursor from column 8 to 10.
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
    // The modes after exit must equal those before the start, so the demo undoes its raw mode.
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
    // Chunks go in separate writes with a pause between them, so an Esc that ends a chunk is timed
    // out as a lone Esc. EscapeFollowedAtOnce sends Esc and the 9 in one write instead.
    for (const std::string& chunk : GetParam().chunks) {
        session.Send(chunk);
        session.Pump(100ms);  // longer than the lone-Esc time-out
    }
    ASSERT_TRUE(prompt_shown(session, 1, kDistancePrompt, 22));
    // After Enter, row 0 holds the prompt followed by the answer as edited.
    EXPECT_EQ(session.Row(0), trimmed(kCountPrompt + GetParam().echo));
    // The remaining two answers let the demo print its count line.
    session.Send("1\r1\r");
    // The trailing space keeps, for example, count=1 from matching a screen that shows count=12.
    ASSERT_TRUE(session.WaitForText("count=" + std::to_string(GetParam().count) + " "))
        << session.Screen();
}

// Traced from the rows: "12", Left, "3" overwrites the 2 and gives 13. Backspace with the cursor
// off the end changes nothing. Esc and Ctrl+Y clear the line, Ctrl+S erases one character, and
// Home and End arrive as CSI 1~ and 4~ or as SS3 H. ESC O M ends the line like Enter. Blanks
// before the number and words after it stay on the screen, yet only 42 is read.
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
                      EditCase{"ControlsShownAsOneCell", {"\x01\x1b[2~7\r"}, "?7", 7},
                      EditCase{"KeypadEnter", {"5\x1bOM"}, "5", 5}),
    [](const auto& info) { return info.param.name; });

TEST(Terminal, KeysTypedBeforeTheFirstPromptAreKept) {
    PtySession session(kDemo, {}, terminal());
    // Everything is sent before the first prompt appears, so none of it may be lost when the demo
    // switches modes.
    session.Send("4\r100\r50\rq");
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The screen is compared up to its first run of empty rows.
    EXPECT_EQ(session.Screen().substr(0, session.Screen().find("\n\n\n")),
              kCountPrompt + "4\n" + kDistancePrompt + "100\n" + kDelayPrompt +
                  "50\ncount=4 distance=100 delay=50\nkey=113 second=-1");
}

TEST(Terminal, EnterAloneMovesDownAndWaits) {
    PtySession session(kDemo, {}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    session.Send("\r");
    // Enter on an empty answer only moves to the start of the next row. No new prompt appears
    // during the 200 ms, and the answer typed there counts.
    ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 1, 0); }));
    session.Pump(200ms);
    EXPECT_TRUE(cursor_at(session, 1, 0));
    EXPECT_EQ(session.Row(1), "");
    session.Send("7\r");
    ASSERT_TRUE(prompt_shown(session, 2, kDistancePrompt, 22));
    EXPECT_EQ(session.Row(1), "7");
}

TEST(Terminal, ScrollsAtTheBottomRow) {
    PtySession session(kDemo, {}, terminal(80, 5));
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    // Six Enters on a 5-row terminal reach the bottom row and scroll the prompt away, leaving five
    // empty rows.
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
    // Thirty prompt cells plus 12 digits overflow 40 columns. Ten digits fill row 0 and "42" wraps
    // to row 1, which puts the cursor at (1, 2).
    session.Send("000000000042");
    ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 1, 2); })) << session.Screen();
    EXPECT_EQ(session.Row(0), trimmed(kCountPrompt) + "  0000000000");
    EXPECT_EQ(session.Row(1), "42");
    // Two Backspaces erase back across the wrap, leaving 0000000000, which reads as 0.
    session.Send("\x7f\x7f\r");
    ASSERT_TRUE(prompt_shown(session, 2, kDistancePrompt, 22));
    EXPECT_EQ(session.Row(1), "");
    session.Send("1\r1\r");
    ASSERT_TRUE(session.WaitForText("count=0 "));
}

TEST(Terminal, UnicodeTypedIsOneCharacterOfTheCodePage) {
    PtySession session(kDemo, {}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    // Я shows as itself and € as "?". Each takes one cell, moving the cursor from column 30 to 32.
    session.Send("Я€");
    ASSERT_TRUE(session.WaitUntil([&] { return cursor_at(session, 0, 32); })) << session.Screen();
    EXPECT_EQ(session.Row(0), kCountPrompt + "Я?");
}

TEST(Terminal, OtherCodeSetsGetQuestionMarksInTheirCells) {
    PtySession session(kDemo, {}, terminal(80, 24, "C"));
    // Under the C locale each Cyrillic letter becomes one "?", so the prompt still spans 30 cells.
    ASSERT_TRUE(prompt_shown(session, 0, "??????? ??? ?? ??????? ?????  ", 30));
    session.Send("4\r");
    ASSERT_TRUE(prompt_shown(session, 1, "?????????? ?? ??????  ", 22));
}

struct StopCase {
    const char* name;
    std::vector<std::string> typed;  // after the first prompt is shown, with pauses between
    int exit_code;                   // -1: ended by SIGINT
    const char* shown;               // text on the screen at the end
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class Stops : public ::testing::TestWithParam<StopCase> {};

TEST_P(Stops, TerminalModesRestored) {
    PtySession session(kDemo, {}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    for (const std::string& chunk : GetParam().typed) {
        session.Send(chunk);
        session.Pump(100ms);
    }
    const int status = session.WaitExit();
    // A negative exit_code means the process must have died of SIGINT.
    if (GetParam().exit_code < 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    } else {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), GetParam().exit_code);
    }
    // The modes are restored on every way out, the SIGINT one included.
    EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
    EXPECT_NE(session.Screen().find(GetParam().shown), std::string::npos) << session.Screen();
}

// In NormalEnd, Up arrives as key 0 followed by 72 from the demo's second ReadKey. In the error
// rows the exit code matches the number in the runtime error report.
INSTANTIATE_TEST_SUITE_P(
    Table, Stops,
    ::testing::Values(StopCase{"NormalEnd", {"4\r100\r50\r\x1b[A"}, 0, "key=0 second=72"},
                      StopCase{"BadNumber", {"12abc\r"}, 106, "Runtime error 106 at $"},
                      StopCase{"RangeCheck", {"40000\r"}, 201, "Runtime error 201 at $"},
                      StopCase{"RealOverflow", {"4\r1e5000\r"}, 205, "Runtime error 205 at $"},
                      // The terminal drops unread input on Ctrl+C: let "12" be read first.
                      StopCase{"CtrlC", {"12", "\x03"}, -1, "12"}),
    [](const auto& info) { return info.param.name; });

// The voluntary context switches of the process so far: a poll every millisecond would
// add hundreds in the pause below, a blocking read none.
long context_switches(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    return -1;
}

TEST(Terminal, WaitingForAKeyUsesNoProcessor) {
    PtySession session(kDemo, {}, terminal());
    ASSERT_TRUE(prompt_shown(session, 0, kCountPrompt, 30));
    session.Send("4\r100\r50\r");
    ASSERT_TRUE(session.WaitForText("count=4"));
    // Lets the demo settle in its ReadKey before the first sample.
    session.Pump(50ms);
    const long before = context_switches(session.Pid());
    session.Pump(300ms);
    const long after = context_switches(session.Pid());
    ASSERT_GE(before, 0);
    // A blocking read adds almost no switches in the 300 ms; a millisecond poll would add
    // hundreds.
    EXPECT_LE(after - before, 3);
}

TEST(Terminal, PipedAnswersWithoutEchoAndAKeyAtTheEnd) {
    // Answers piped in are not echoed, so the prompts and the result share row 0. Once the piped
    // input runs out, ReadKey reports 26.
    PtySession session("/bin/sh", {"-c", "printf '4\\n100\\n50\\n' | " + kDemo}, terminal(132, 24));
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(session.Row(0),
              kCountPrompt + kDistancePrompt + kDelayPrompt + "count=4 distance=100 delay=50");
    EXPECT_EQ(session.Row(1), "key=26 second=-1");
}

TEST(Terminal, InputAtItsEndBeforeAnAnswerIs106) {
    PtyOptions options = terminal();
    // Without the terminal on standard input there is no answer to read, and the demo must stop
    // with 106 at the first prompt.
    options.stdin_from_pty = false;
    PtySession session(kDemo, {}, options);
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 106) << status;
    // The report follows the prompt on its row: no answer was echoed.
    EXPECT_EQ(session.Row(0).rfind(kCountPrompt + "Runtime error 106 at $", 0), 0u)
        << session.Screen();
}

TEST(Terminal, OutputToAFileHasNoCursorControl) {
    PtyOptions options = terminal();
    options.stdout_path = ::testing::TempDir() + "console_demo_out.txt";
    PtySession session(kDemo, {}, options);
    // Standard output goes to a file while the keys still come from the terminal.
    session.Send("4\r100\r50\rq");
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The file holds plain text, with each line ending in CR LF and no cursor control.
    EXPECT_EQ(read_file(options.stdout_path),
              kCountPrompt + "4\r\n" + kDistancePrompt + "100\r\n" + kDelayPrompt +
                  "50\r\ncount=4 distance=100 delay=50\r\nkey=113 second=-1\r\n");
    EXPECT_TRUE(SameModes(session.ModesNow(), session.ModesAtStart()));
}

}  // namespace
