#include "runtime/console/console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "runtime/console/line_editor.h"
#include "runtime/errors/errors.h"
#include "tests/support/case_name.h"
#include "tests/support/scripted_console.h"

namespace {

class ConsoleTest : public testing::Test {
  protected:
    void SetUp() override { Errors = ErrorState{}; }
    void TearDown() override { Errors = ErrorState{}; }
};

struct EditCase {
    const char* name;
    std::vector<Step> keys;
    std::string line;  // as delivered, with its CR LF
    std::string echo;
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class LineEditor : public ConsoleTest, public testing::WithParamInterface<EditCase> {};

TEST_P(LineEditor, EditsInOverwriteModeAndEchoes) {
    ScriptedConsole console;
    BindConsole(console);
    console.Type(GetParam().keys);
    std::string line;
    ASSERT_TRUE(EditLine(line));
    EXPECT_EQ(line, GetParam().line);
    EXPECT_EQ(console.written, GetParam().echo);
    EXPECT_EQ(console.KeysLeft(), 0u);
}

const Key kLeft = Key::Left, kRight = Key::Right, kHome = Key::Home, kEnd = Key::End;

INSTANTIATE_TEST_SUITE_P(
    Table, LineEditor,
    testing::Values(
        EditCase{"Plain", {"42", kEnter}, "42\r\n", "42\r\n"},
        EditCase{"EnterAlone", {kEnter}, "\r\n", "\r\n"},
        EditCase{"KeypadEnter", {"7", Key::KeypadEnter}, "7\r\n", "7\r\n"},
        EditCase{"KeypadSlash", {"1", Key::KeypadSlash, "2", kEnter}, "1/2\r\n", "1/2\r\n"},
        EditCase{"Overwrite", {"12", kLeft, "3", kEnter}, "13\r\n", "12\b3\r\n"},
        EditCase{
            "BackspaceAwayFromEnd", {"123", kLeft, kBackspace, kEnter}, "123\r\n", "123\b\r\n"},
        EditCase{"BackspaceAtEnd", {"123", kBackspace, kEnter}, "12\r\n", "123\b \b\r\n"},
        EditCase{"CtrlSErases", {"12", kCtrlS, kEnter}, "1\r\n", "12\b \b\r\n"},
        EditCase{"BackspaceOnEmptyLine", {kBackspace, "5", kEnter}, "5\r\n", "5\r\n"},
        EditCase{"Escape", {"123", kEscape, "9", kEnter}, "9\r\n", "123\b \b\b \b\b \b9\r\n"},
        EditCase{"CtrlYFromTheStart",
                 {"123", kHome, kCtrlY, "4", kEnter},
                 "4\r\n",
                 "123\b\b\b123\b \b\b \b\b \b4\r\n"},
        EditCase{"CtrlZIgnored", {"12", kCtrlZ, "3", kEnter}, "123\r\n", "123\r\n"},
        EditCase{"HomeThenEnd", {"ab", kHome, "x", kEnd, "y", kEnter}, "xby\r\n", "ab\b\bxby\r\n"},
        EditCase{
            "LeftAndRight", {"abc", kLeft, kLeft, kRight, "d", kEnter}, "abd\r\n", "abc\b\bbd\r\n"},
        EditCase{"LeftAtStartRightAtEnd", {kLeft, "a", kRight, kEnter}, "a\r\n", "a\r\n"},
        EditCase{
            "EnterInsideKeepsTheWholeLine", {"abc", kHome, kEnter}, "abc\r\n", "abc\b\b\b\r\n"},
        EditCase{"KeysWithoutCharacterIgnored",
                 {"1", Key::Up, Key::Down, Key::PageUp, Key::PageDown, Key::Insert, Key::Delete,
                  Key::F1, Key::F12, "2", kEnter},
                 "12\r\n",
                 "12\r\n"},
        // A control never reaches the terminal raw: each is one "?" on the screen and in
        // the line (BEL and Tab too), so what is read is what is shown.
        EditCase{"ControlsShownAndReadAsQuestionMarks",
                 {"1\t\x01\x07\x7f", CharKey(0), "2", kEnter},
                 "1?????2\r\n",
                 "1?????2\r\n"},
        EditCase{"ControlOverwritten", {"1\x07", kLeft, "2", kEnter}, "12\r\n", "1?\b2\r\n"},
        EditCase{"CodePageLetters", {"\x80\xEF", kEnter}, "\x80\xEF\r\n", "\x80\xEF\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConsoleTest, LineHoldsAtMost254Characters) {
    ScriptedConsole console(1000);
    BindConsole(console);
    console.Type({std::string(300, 'a')});
    console.Type({kBackspace, "b", "c", kEnter});
    std::string line;
    ASSERT_TRUE(EditLine(line));
    // The 254th was erased, "b" took its place and "c" found the line full again.
    EXPECT_EQ(line, std::string(253, 'a') + "b\r\n");
    EXPECT_EQ(console.written, std::string(254, 'a') + "\b \bb\r\n");
}

TEST_F(ConsoleTest, LineEditorOverwritesAtTheLimit) {
    ScriptedConsole console(1000);
    BindConsole(console);
    console.Type({std::string(254, 'a'), kLeft, "z", "y", kEnter});
    std::string line;
    ASSERT_TRUE(EditLine(line));
    EXPECT_EQ(line, std::string(253, 'a') + "z\r\n");
}

TEST_F(ConsoleTest, EchoPastTheLastColumnGoesToTheNextRow) {
    ScriptedConsole console(10);
    BindConsole(console);
    WriteText("12345678");
    console.written.clear();
    console.Type({"abc", kBackspace, kBackspace, kEnter});
    std::string line;
    ASSERT_TRUE(EditLine(line));
    EXPECT_EQ(line, "a\r\n");
    // "b" fills column 10, so the cursor moves on to column 1 of the next row. Erasing "b"
    // from there: BS does nothing in column 1, the blank lands in column 1, BS returns.
    EXPECT_EQ(console.written, "ab\r\nc\b \b \b\r\n");
}

TEST_F(ConsoleTest, EachKeyIsEchoedInOneWrite) {
    ScriptedConsole console;
    BindConsole(console);
    console.Type({"123", kEscape, kEnter});
    std::string line;
    ASSERT_TRUE(EditLine(line));
    EXPECT_EQ(console.writes, 5);  // three characters, the erasing Esc, the Enter
}

struct WriteCase {
    std::string text;
    std::string sent;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.text);
}

class WriteRules : public ConsoleTest, public testing::WithParamInterface<WriteCase> {};

TEST_P(WriteRules, CursorRulesAndSafeControls) {
    ScriptedConsole console(10);
    BindConsole(console);
    WriteText(GetParam().text);
    EXPECT_EQ(console.written, GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteRules,
                         testing::Values(WriteCase{"ab\rc", "ab\rc"}, WriteCase{"ab\ncd", "ab\ncd"},
                                         WriteCase{"a\b\bb", "a\bb"},  // no BS in column 1
                                         WriteCase{"x\ay", "xy"}, WriteCase{"\x1b[31m", "?[31m"},
                                         WriteCase{"\x7f\x9b", "?\x9b"},
                                         WriteCase{"0123456789AB", "0123456789\r\nAB"},
                                         WriteCase{"012345678\r9", "012345678\r9"},
                                         WriteCase{"", ""}),
                         [](const auto& info) { return CaseName(info.param.text); });

TEST_F(ConsoleTest, WriteLineEndsWithCrLf) {
    ScriptedConsole console;
    BindConsole(console);
    WriteLine("x");
    EXPECT_EQ(console.written, "x\r\n");
}

TEST_F(ConsoleTest, ClrScrPutsTheCursorInColumnOne) {
    ScriptedConsole console(10);
    BindConsole(console);
    WriteText("12345");
    ClrScr();
    WriteText("0123456789A");
    EXPECT_EQ(console.written, "12345<clear>0123456789\r\nA");
}

TEST_F(ConsoleTest, NoWrapWhenTheOutputIsNoWindow) {
    ScriptedConsole console(0);
    BindConsole(console);
    WriteText(std::string(100, 'x'));
    EXPECT_EQ(console.written, std::string(100, 'x'));
}

TEST_F(ConsoleTest, NothingHappensWhileAnErrorIsPending) {
    ScriptedConsole console;
    BindConsole(console);
    console.Type({"5", kEnter});
    Errors.InOutRes = kBadNumericInput;
    WriteText("a");
    WriteLine("b");
    EXPECT_EQ(ReadInteger(), 0);
    EXPECT_EQ(ReadReal(), 0);
    FinishLine();
    EXPECT_EQ(console.written, "");
    EXPECT_EQ(console.KeysLeft(), 2u);
    EXPECT_EQ(Errors.InOutRes, kBadNumericInput);
}

// The program's three answers: read, finish the line, read again.
TEST_F(ConsoleTest, AnswersWithBlanksAndWordsAfterThem) {
    ScriptedConsole console;
    BindConsole(console);
    console.Type({"  42 words", kEnter, kEnter, "  ", kEnter, "7", kEnter, " -2.5E+1 x", kEnter});
    EXPECT_EQ(ReadInteger(), 42);
    FinishLine();
    // Empty lines and blank lines do not end the read.
    EXPECT_EQ(ReadInteger(), 7);
    FinishLine();
    EXPECT_EQ(ReadReal(), -25);
    FinishLine();
    EXPECT_EQ(Errors.InOutRes, 0);
    EXPECT_EQ(console.KeysLeft(), 0u);
    EXPECT_EQ(console.written, "  42 words\r\n\r\n  \r\n7\r\n -2.5E+1 x\r\n");
}

// Answers that hold no number: the read yields 0 and leaves 106 pending; the line is echoed
// as typed.
struct RefusedCase {
    const char* name;
    std::vector<Step> keys;
    enum class Read { Integer, Real } read;
    std::string echo;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedAnswers : public ConsoleTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedAnswers, YieldZeroAnd106) {
    ScriptedConsole console;
    BindConsole(console);
    console.Type(GetParam().keys);
    if (GetParam().read == RefusedCase::Read::Integer) {
        EXPECT_EQ(ReadInteger(), 0);
    } else {
        EXPECT_EQ(ReadReal(), 0);
    }
    EXPECT_EQ(Errors.InOutRes, kBadNumericInput);
    EXPECT_EQ(console.written, GetParam().echo);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedAnswers,
    testing::Values(
        // A typed Tab is shown as "?" and so read as one: not a blank before the number.
        RefusedCase{"TypedTabIsTheQuestionMarkShown",
                    {"\t5", kEnter},
                    RefusedCase::Read::Integer,
                    "?5\r\n"},
        RefusedCase{
            "LettersAfterTheDigits", {"12abc", kEnter}, RefusedCase::Read::Integer, "12abc\r\n"},
        RefusedCase{"EndOfInputBeforeAToken", {"  ", kEnter}, RefusedCase::Read::Real, "  \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, TheFinishedLineIsDroppedAndTheNextReadWaitsForANewOne) {
    ScriptedConsole console;
    BindConsole(console);
    console.Type({"1 2", kEnter, "3", kEnter});
    EXPECT_EQ(ReadInteger(), 1);
    EXPECT_EQ(console.KeysLeft(), 2u);  // the rest of the line stays, nothing more is read
    FinishLine();
    EXPECT_EQ(console.KeysLeft(), 2u);
    EXPECT_EQ(ReadInteger(), 3);
}

TEST_F(ConsoleTest, RealOverflowStopsAt205) {
    ScriptedConsole console;
    BindConsole(console);
    console.Type({"1e5000", kEnter});
    EXPECT_EXIT(ReadReal(), testing::ExitedWithCode(205), "");
}

struct StreamCase {
    const char* name;
    std::string bytes;
    std::vector<LONGINT> answers;  // read in turn, each followed by FinishLine
    bool ends_with_106;            // one more read then meets the end of the input
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamInput : public ConsoleTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamInput, LinesReadAsTyped) {
    ScriptedConsole console(80, InputKind::Stream);
    BindConsole(console);
    console.Type({GetParam().bytes});
    for (LONGINT answer : GetParam().answers) {
        EXPECT_EQ(ReadInteger(), answer);
        FinishLine();
    }
    EXPECT_EQ(Errors.InOutRes, 0);
    if (GetParam().ends_with_106) {
        EXPECT_EQ(ReadInteger(), 0);
        EXPECT_EQ(Errors.InOutRes, kBadNumericInput);
    }
    EXPECT_EQ(console.written, "");  // no echo
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamInput,
    testing::Values(StreamCase{"LfLines", "4\n100\n50\n", {4, 100, 50}, true},
                    StreamCase{"CrLfLines", "4\r\n100 x\r\n50\r\n", {4, 100, 50}, true},
                    StreamCase{"NoFinalLineEnd", "4\n50", {4, 50}, true},
                    StreamCase{"BlankLinesSkipped", "\n\n  \n4\n", {4}, true},
                    // A lone CR ends the line for FinishLine, as on the keyboard.
                    StreamCase{"LoneCr", "4\r100\r\n", {4, 100}, true},
                    // Esc is only a character here, no editing: it ends the token.
                    StreamCase{"NoEditing",
                               "12\x1b"
                               "3\n",
                               {12},
                               true}),
    [](const auto& info) { return info.param.name; });

TEST_F(ConsoleTest, StreamLineIsCutAt254Characters) {
    ScriptedConsole console(80, InputKind::Stream);
    BindConsole(console);
    console.Type({std::string(253, ' ') + "12345\n"});
    std::string line;
    ASSERT_TRUE(EditLine(line));
    EXPECT_EQ(line, std::string(253, ' ') + "1\r\n");
}

struct KeyCase {
    Key key;
    std::vector<int> codes;  // what ReadKey returns, call by call
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << "key " << static_cast<int>(c.key) << ", codes";
    for (int code : c.codes) *os << " " << code;
}

class ReadKeyCodes : public ConsoleTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(ReadKeyCodes, CharacterOrZeroThenSecondCode) {
    ScriptedConsole console;
    BindConsole(console);
    console.Type({GetParam().key, "x"});
    for (int code : GetParam().codes) EXPECT_EQ(static_cast<unsigned char>(ReadKey()), code);
    EXPECT_EQ(ReadKey(), 'x');
    EXPECT_EQ(console.written, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadKeyCodes,
    testing::Values(KeyCase{CharKey('a'), {'a'}}, KeyCase{kEnter, {13}}, KeyCase{kBackspace, {8}},
                    KeyCase{CharKey(0xA0), {0xA0}}, KeyCase{Key::KeypadEnter, {13}},
                    KeyCase{Key::KeypadSlash, {'/'}}, KeyCase{Key::Up, {0, 72}},
                    KeyCase{Key::Left, {0, 75}}, KeyCase{Key::Home, {0, 71}},
                    KeyCase{Key::End, {0, 79}}, KeyCase{Key::Delete, {0, 83}},
                    KeyCase{Key::F1, {0, 59}}, KeyCase{Key::F10, {0, 68}},
                    KeyCase{Key::F12, {0, 134}}, KeyCase{Key::Right, {0, 77}},
                    KeyCase{Key::Down, {0, 80}}, KeyCase{Key::PageUp, {0, 73}},
                    KeyCase{Key::PageDown, {0, 81}}, KeyCase{Key::Insert, {0, 82}},
                    KeyCase{Key::F5, {0, 63}}, KeyCase{Key::F11, {0, 133}}),
    [](const testing::TestParamInfo<KeyCase>& info) {
        return "Key" + std::to_string(static_cast<int>(info.param.key));
    });

TEST_F(ConsoleTest, ReadKeyAtTheEndOfTheInputReturnsAtOnce) {
    ScriptedConsole console(80, InputKind::Stream);
    BindConsole(console);
    EXPECT_EQ(ReadKey(), 26);
    EXPECT_EQ(ReadKey(), 26);
}

// A pause lasts at least its milliseconds, also when a signal interrupts it half-way (the
// rest is slept after the handler); a pause of 0 only gives the processor away.
TEST_F(ConsoleTest, DelaySleepsAtLeastItsMillisecondsThroughASignal) {
    struct sigaction quiet {
    }, previous{};
    quiet.sa_handler = [](int) {};
    sigaction(SIGALRM, &quiet, &previous);
    for (const WORD milliseconds : {WORD{0}, WORD{1}, WORD{30}, WORD{1100}}) {
        itimerval interrupt{};
        interrupt.it_value.tv_usec = milliseconds / 2 * 1000;
        if (milliseconds >= 2) setitimer(ITIMER_REAL, &interrupt, nullptr);
        const auto start = std::chrono::steady_clock::now();
        Delay(milliseconds);
        const auto slept = std::chrono::steady_clock::now() - start;
        EXPECT_GE(slept, std::chrono::milliseconds(milliseconds)) << milliseconds;
    }
    sigaction(SIGALRM, &previous, nullptr);
}

// ---- Where a resize leaves the cursor ----

// The cursor `cell` cells after the prompt's first cell, in rows of the old width that each
// end in CR LF; where each kind of terminal puts it at the new width, worked out by hand.
struct ResizeGeometry {
    const char* name;
    std::size_t cell;
    int old_width, new_width;
    int kept_rows, kept_column;        // rows cut at the new width (xterm)
    int wrapped_rows, wrapped_column;  // rows wrapped again (tmux)
};

void PrintTo(const ResizeGeometry& c, std::ostream* os) {
    *os << c.name;
}

class ResizeGeometryTable : public testing::TestWithParam<ResizeGeometry> {};

TEST_P(ResizeGeometryTable, CursorRowAndColumnForEachKind) {
    const ResizeGeometry& c = GetParam();
    const auto kept = console_detail::RowsKept(c.cell, c.old_width, c.new_width);
    const auto wrapped = console_detail::RowsWrappedAgain(c.cell, c.old_width, c.new_width);
    EXPECT_EQ(kept.rows_down, c.kept_rows);
    EXPECT_EQ(kept.column, c.kept_column);
    EXPECT_EQ(wrapped.rows_down, c.wrapped_rows);
    EXPECT_EQ(wrapped.column, c.wrapped_column);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResizeGeometryTable,
    testing::Values(
        // A 70-cell row at 80 columns becomes 30 + 30 + 10 cells.
        ResizeGeometry{"OneRowNarrowed", 70, 80, 30, 0, 30, 2, 11},
        ResizeGeometry{"OneRowNarrowedOnce", 45, 50, 35, 0, 35, 1, 11},
        ResizeGeometry{"WidenedRowsStay", 60, 40, 70, 1, 21, 1, 21},
        ResizeGeometry{"FullRowAboveWrapsInTwo", 60, 40, 25, 1, 21, 2, 21},
        ResizeGeometry{"PromptStart", 0, 80, 30, 0, 1, 0, 1},
        ResizeGeometry{"WithinTheNewWidth", 20, 80, 30, 0, 21, 0, 21},
        // Two full rows of 50 in three rows of 20 each, then 30 cells: one row and 10.
        ResizeGeometry{"ThirdRow", 130, 50, 20, 2, 20, 7, 11},
        ResizeGeometry{"ExactlyThreeRowsAbove", 90, 80, 30, 1, 11, 3, 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResizeDecision, TheReportedColumnDecidesWhereTheKindsDiffer) {
    using console_detail::ColumnTellsTheKind;
    using console_detail::RowsUpToPrompt;
    EXPECT_TRUE(ColumnTellsTheKind(70, 80, 30));
    EXPECT_EQ(RowsUpToPrompt(70, 80, 30, 30, true), 0);   // cut: the cursor in the last column
    EXPECT_EQ(RowsUpToPrompt(70, 80, 30, 11, false), 2);  // wrapped again
    // No answer, or one that fits neither: the kind the terminal is known to be.
    EXPECT_EQ(RowsUpToPrompt(70, 80, 30, 0, true), 2);
    EXPECT_EQ(RowsUpToPrompt(70, 80, 30, 0, false), 0);
    EXPECT_EQ(RowsUpToPrompt(70, 80, 30, 17, true), 2);
    // Both leave the cursor in column 21, one row apart: only the kind known decides.
    EXPECT_FALSE(ColumnTellsTheKind(60, 40, 25));
    EXPECT_EQ(RowsUpToPrompt(60, 40, 25, 21, false), 1);
    EXPECT_EQ(RowsUpToPrompt(60, 40, 25, 21, true), 2);
    // Widened, or within the new width: the same row either way, nothing to ask.
    EXPECT_FALSE(ColumnTellsTheKind(60, 40, 70));
    EXPECT_FALSE(ColumnTellsTheKind(20, 80, 30));
    EXPECT_EQ(RowsUpToPrompt(60, 40, 70, 0, true), 1);
}

// ---- Answers across rows, on a window that takes cursor motions ----

// What a terminal does with its rows when its width changes.
enum class Reflow {
    None,         // each row cut or padded at the new width (xterm, libvterm)
    All,          // every row wrapped again, the cursor moving with its cell (foot, kitty)
    AboveCursor,  // the rows above the cursor wrapped again, the cursor's row and below cut
                  // (konsole)
    KeepBottom,   // every row wrapped again, the blank ones too, the bottom rows kept where
                  // they stand and the top ones pushed into the history (tmux, GNU screen)
};

struct TerminalRules {
    const char* name;
    Reflow reflow;
    // An erase from the top-left cell to the end is a clear that first copies the rows
    // into the history (tmux).
    bool clear_copies_to_history;
};

void PrintTo(const TerminalRules& t, std::ostream* os) {
    *os << t.name;
}

// A window of cells as a VT100 keeps it: a character written into the last column leaves
// the cursor there until the next one wraps; LF at the bottom row scrolls; rows scrolled
// out are kept in `history`. At each Key::Resized it takes the next of `widths`, doing with
// its rows what `rules` say; a row that a narrowing split is joined again by a widening.
class GridConsole : public ConsoleDevice {
  public:
    GridConsole(int columns, int rows, std::deque<Key> keys, TerminalRules rules = {},
                std::deque<int> widths = {})
        : columns_(columns),
          rows_(rows),
          cells_(rows, blank()),
          continues_(rows, false),
          keys_(std::move(keys)),
          rules_(rules),
          widths_(std::move(widths)) {}

    int Columns() const override { return columns_; }
    int Rows() const override { return rows_; }
    bool MovesCursor() const override { return true; }
    bool KeepsBottomRows() const override { return rules_.reflow == Reflow::KeepBottom; }
    Key NextKey() override {
        if (keys_.empty()) return Key::EndOfInput;
        const Key key = keys_.front();
        keys_.pop_front();
        // While the program was stopped, a shell scribbled over the cursor's row and below.
        if (key == Key::Resumed)
            for (int r = row_; r < rows_; r++) cells_[r] = std::string(columns_, 'Z');
        if (key == Key::Resized && !widths_.empty()) {
            resize(widths_.front());
            widths_.pop_front();
        }
        return key;
    }
    void Clear() override {
        row_ = column_ = 0;
        erase_to_the_end();
    }
    void Write(std::string_view text) override {
        for (const char c : text) put(static_cast<unsigned char>(c));
    }
    void WriteEcho(const std::vector<EchoStep>& steps) override {
        for (const EchoStep& step : steps) {
            if (const auto* text = std::get_if<std::string>(&step)) {
                Write(*text);
                continue;
            }
            const CursorMotion& motion = std::get<CursorMotion>(step);
            pending_wrap_ = false;
            switch (motion.kind) {
                case CursorMotion::Kind::Up:
                    row_ = std::max(0, row_ - motion.count);
                    break;
                case CursorMotion::Kind::ToColumn:
                    column_ = std::min(motion.count, columns_) - 1;
                    break;
                case CursorMotion::Kind::EraseRowEnd:
                    cells_[row_].replace(column_, columns_ - column_, columns_ - column_, ' ');
                    break;
                case CursorMotion::Kind::EraseScreenEnd:
                    erase_to_the_end();
                    break;
                case CursorMotion::Kind::TopLeft:
                    row_ = column_ = 0;
                    break;
            }
        }
    }

    // Every row ever shown, scrolled out or not, end to end, trailing blanks removed.
    std::string Everything() const {
        std::string text;
        for (const auto& row : history_) text += row;
        for (const auto& row : cells_) text += row;
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // The window's rows and the rows scrolled or copied out of it, trailing blanks removed.
    std::vector<std::string> Window() const { return trimmed_rows(cells_); }
    std::vector<std::string> History() const { return trimmed_rows(history_); }
    int CursorRow() const { return row_; }
    int CursorColumn() const { return column_; }
    bool sent_a_control = false;

  private:
    static std::vector<std::string> trimmed_rows(std::vector<std::string> rows) {
        for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
        return rows;
    }
    std::string blank() const { return std::string(static_cast<std::size_t>(columns_), ' '); }
    bool is_blank(const std::string& row) const {
        return row.find_first_not_of(' ') == std::string::npos;
    }
    void erase_to_the_end() {
        if (row_ == 0 && column_ == 0 && rules_.clear_copies_to_history) {
            int last = rows_ - 1;
            while (last >= 0 && is_blank(cells_[last])) last--;
            history_.insert(history_.end(), cells_.begin(), cells_.begin() + last + 1);
        }
        cells_[row_].replace(column_, columns_ - column_, columns_ - column_, ' ');
        for (int r = row_ + 1; r < rows_; r++) {
            cells_[r] = blank();
            continues_[r] = false;
        }
    }
    void line_feed() {
        if (row_ + 1 < rows_) {
            row_++;
            return;
        }
        history_.push_back(cells_.front());
        cells_.erase(cells_.begin());
        cells_.push_back(blank());
        continues_.erase(continues_.begin());
        continues_.push_back(false);
    }
    void put(unsigned char c) {
        if (c == '\r') {
            column_ = 0;
            pending_wrap_ = false;
        } else if (c == '\n') {
            line_feed();
            pending_wrap_ = false;
        } else if (c == '\b') {
            if (pending_wrap_)
                pending_wrap_ = false;
            else if (column_ > 0)
                column_--;
        } else {
            if (c < 32 || c == 127) sent_a_control = true;
            if (pending_wrap_) {
                continues_[row_] = true;
                column_ = 0;
                line_feed();
                pending_wrap_ = false;
            }
            cells_[row_][column_] = static_cast<char>(c);
            if (column_ + 1 < columns_)
                column_++;
            else
                pending_wrap_ = true;
        }
    }
    void resize(int width) {
        const auto new_width = static_cast<std::size_t>(width);
        const int wrapped_rows = rules_.reflow == Reflow::None          ? 0
                                 : rules_.reflow == Reflow::AboveCursor ? row_
                                                                        : rows_;
        std::vector<std::string> cells;
        std::vector<bool> continues;
        int cursor_row = row_, cursor_column = std::min(column_, width - 1);
        for (int r = 0; r < wrapped_rows;) {
            // A line: a row and those it continues on.
            const int first = r;
            std::string line = cells_[r];
            while (r + 1 < wrapped_rows && continues_[r]) line += cells_[++r];
            const int last = r++;
            line.erase(line.find_last_not_of(' ') + 1);
            const bool has_cursor = row_ >= first && row_ <= last;
            const auto cursor_cell = static_cast<std::size_t>((row_ - first) * columns_ + column_);
            if (has_cursor) {
                if (line.size() < cursor_cell) line.resize(cursor_cell, ' ');
                cursor_row = static_cast<int>(cells.size() + cursor_cell / new_width);
                cursor_column = static_cast<int>(cursor_cell % new_width);
            }
            const std::size_t pieces =
                std::max<std::size_t>((line.size() + new_width - 1) / new_width,
                                      has_cursor ? cursor_cell / new_width + 1 : 1);
            for (std::size_t piece = 0; piece < pieces; piece++) {
                std::string row = line.substr(std::min(line.size(), piece * new_width), new_width);
                row.resize(new_width, ' ');
                cells.push_back(row);
                continues.push_back(piece + 1 < pieces);
            }
        }
        if (rules_.reflow == Reflow::AboveCursor) cursor_row = static_cast<int>(cells.size());
        for (int r = wrapped_rows; r < rows_; r++) {
            std::string row = cells_[r];
            row.resize(new_width, ' ');
            cells.push_back(row);
            continues.push_back(false);
        }
        // Rows that no longer fit: blank ones below the cursor go, then the top ones into
        // the history.
        while (rules_.reflow != Reflow::KeepBottom && static_cast<int>(cells.size()) > rows_ &&
               is_blank(cells.back()) && static_cast<int>(cells.size()) - 1 > cursor_row) {
            cells.pop_back();
            continues.pop_back();
        }
        while (static_cast<int>(cells.size()) > rows_) {
            history_.push_back(cells.front());
            cells.erase(cells.begin());
            continues.erase(continues.begin());
            cursor_row--;
        }
        cells.resize(static_cast<std::size_t>(rows_), std::string(new_width, ' '));
        continues.resize(static_cast<std::size_t>(rows_), false);
        cells_ = std::move(cells);
        continues_ = std::move(continues);
        columns_ = width;
        row_ = std::max(cursor_row, 0);  // a cursor whose cell went into the history
        column_ = cursor_column;
        pending_wrap_ = false;
    }

    int columns_, rows_;
    std::vector<std::string> cells_;
    std::vector<bool> continues_;  // the row goes on in the next, wrapped by the terminal
    std::vector<std::string> history_;
    int row_ = 0, column_ = 0;
    bool pending_wrap_ = false;
    std::deque<Key> keys_;
    TerminalRules rules_;
    std::deque<int> widths_;
};

// Random edits at many window sizes, stops and continues among them: the window ends up
// holding the prompt and the line read, and never gets a control byte. (A cursor off its
// cell shows as a wrong window after the edits that follow.)
TEST_F(ConsoleTest, RandomEditsAcrossRowsLeaveTheLineOnTheWindow) {
    const Key keys[] = {CharKey('0'), CharKey('1'), CharKey('x'), CharKey(7),   kBackspace,
                        kBackspace,   kEscape,      Key::Left,    Key::Left,    Key::Right,
                        Key::Home,    Key::End,     Key::Resumed, CharKey('7'), CharKey('8')};
    std::mt19937 random(13);
    for (int columns : {1, 2, 3, 7, 10, 20, 33, 80}) {
        for (int rows : {1, 2, 5, 24}) {
            for (int run = 0; run < 20; run++) {
                const int count = std::uniform_int_distribution<int>(0, 400)(random);
                std::deque<Key> script;
                for (int i = 0; i < count; i++)
                    script.push_back(keys[std::uniform_int_distribution<std::size_t>(
                        0, std::size(keys) - 1)(random)]);
                // A long run of characters now and then, to reach the length limit.
                if (run % 5 == 0) script.insert(script.end(), 300, CharKey('9'));
                script.push_back(kEnter);
                GridConsole console(columns, rows, script);
                BindConsole(console);
                const std::string prompt = "ab";
                WriteText(prompt);
                std::string line;
                ASSERT_TRUE(EditLine(line));
                ASSERT_GE(line.size(), 2u);
                line.resize(line.size() - 2);
                SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows) + " run " +
                             std::to_string(run) + " line \"" + line + "\"");
                std::string expected = prompt + line;
                expected = expected.substr(0, expected.find_last_not_of(' ') + 1);
                EXPECT_EQ(console.Everything(), expected);
                EXPECT_FALSE(console.sent_a_control);
                EXPECT_LE(line.size(), 254u);
            }
        }
    }
}

// ---- The lines shown since the window was cleared ----

struct TranscriptCase {
    const char* name;
    bool cleared;                      // the window cleared first
    std::vector<std::string> written;  // in turn
    bool anchored;
    std::vector<std::string> lines;              // when anchored
    unsigned lines_beside = 0;                   // written beside the console meanwhile
    std::vector<std::string> before_clear = {};  // shown after an earlier clear
};

void PrintTo(const TranscriptCase& c, std::ostream* os) {
    *os << c.name;
}

class TranscriptTable : public testing::TestWithParam<TranscriptCase> {};

TEST_P(TranscriptTable, LinesFromTheTopLeftOrNone) {
    const TranscriptCase& c = GetParam();
    console_detail::Transcript shown;
    if (!c.before_clear.empty()) shown.Restart(0);
    for (const std::string& text : c.before_clear) shown.Add(text);
    if (c.cleared) shown.Restart(0);
    for (const std::string& text : c.written) {
        shown.Follow(c.lines_beside);
        shown.Add(text);
    }
    EXPECT_EQ(shown.Anchored(), c.anchored);
    if (c.anchored) {
        EXPECT_EQ(shown.Lines(), c.lines);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TranscriptTable,
    testing::Values(
        TranscriptCase{"Empty", true, {}, true, {""}},
        TranscriptCase{"LinesEndedByCrLf", true, {"ab\r\ncd"}, true, {"ab", "cd"}},
        TranscriptCase{"CrLfAcrossTwoWrites", true, {"ab\r", "\ncd"}, true, {"ab", "cd"}},
        TranscriptCase{"CrAwaitingItsLf", true, {"ab\r"}, false, {}},
        TranscriptCase{"ControlsAsShown", true, {"a\x01\ab\x7f"}, true, {"a?b?"}},
        // Where these leave the cursor depends on the width the rows had.
        TranscriptCase{"LoneCr", true, {"ab\rc"}, false, {}},
        TranscriptCase{"LoneLf", true, {"ab\nc"}, false, {}},
        TranscriptCase{"Backspace", true, {"ab\bc"}, false, {}},
        TranscriptCase{"NeverCleared", false, {"ab"}, false, {}},
        // A clear starts the lines again, whatever stood before it.
        TranscriptCase{"ClearedAgain", true, {"cd"}, true, {"cd"}, 0, {"ab\r\n", "x"}},
        TranscriptCase{"ClearedAgainAfterALoss", true, {"cd"}, true, {"cd"}, 0, {"a\nb"}},
        TranscriptCase{"ALineWrittenBeside", true, {"ab"}, false, {}, 1},
        TranscriptCase{"LostUntilTheNextClear", true, {"a\n", "b\r\nc"}, false, {}},
        TranscriptCase{"MoreLinesThanKept",
                       true,
                       {[] {
                           std::string many;
                           for (std::size_t i = 0; i < console_detail::Transcript::kMaxLines; i++)
                               many += "x\r\n";
                           return many;
                       }()},
                       false,
                       {}},
        TranscriptCase{"ALineLongerThanKept",
                       true,
                       {std::string(console_detail::Transcript::kMaxLineCells + 1, 'x')},
                       false,
                       {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The window resized while an answer is typed, on terminals of every kind ----

struct ResizeScene {
    const char* name;
    int rows, width;                   // the window at the start
    std::vector<std::string> earlier;  // answered at the earlier prompts, each with Enter
    std::vector<Step> before;          // typed at the last prompt
    std::deque<int> widths;            // the window resized to each in turn
    std::vector<Step> after;           // typed at the new width
    std::string answer;                // as read at the last prompt
    std::vector<std::string> window;   // then, row by row (trailing blanks left out)
    int cursor_row, cursor_column;     // from 0
    // Rows went out of the window's top: they may be in the terminal's history.
    bool scrolled = false;
};

void PrintTo(const ResizeScene& c, std::ostream* os) {
    *os << c.name;
}

const TerminalRules kTerminalKinds[] = {
    {"RowsCut", Reflow::None, false},
    {"EveryRowWrappedAgain", Reflow::All, false},
    {"RowsAboveTheCursorWrappedAgain", Reflow::AboveCursor, false},
    {"WrappedAgainAndClearToHistory", Reflow::All, true},
};

const char* const kScenePrompts[] = {"One: ", "Two: ", "Six: "};

// The pictures are the window as it would stand had it always had the last width.
const ResizeScene kResizeScenes[] = {
    {"FirstPromptNarrowedAtTheEnd",
     6,
     20,
     {},
     {"0123456789ABCDEF"},
     {8},
     {"G"},
     "0123456789ABCDEFG",
     {"One: 012", "3456789A", "BCDEFG"},
     2,
     6},
    {"FirstPromptNarrowedInside",
     6,
     20,
     {},
     {"0123456789ABCDEF", kLeft, kLeft, kLeft, kLeft},
     {8},
     {"x"},
     "0123456789ABxDEF",
     {"One: 012", "3456789A", "BxDEF"},
     2,
     2},
    {"FirstPromptWidenedAtTheEnd",
     6,
     8,
     {},
     {"0123456789ABCDEF"},
     {20},
     {"G"},
     "0123456789ABCDEFG",
     {"One: 0123456789ABCDE", "FG"},
     1,
     2},
    {"FirstPromptWidenedInside",
     6,
     8,
     {},
     {"0123456789ABCDEF", kHome},
     {20},
     {"x"},
     "x123456789ABCDEF",
     {"One: x123456789ABCDE", "F"},
     0,
     6},
    // The first line fills two rows of 8, so the cursor went on to a third before Enter.
    {"LaterPromptNarrowedInside",
     6,
     20,
     {"12345678901"},
     {"abcdefghij", kLeft, kLeft},
     {8},
     {"Z"},
     "abcdefghZj",
     {"One: 123", "45678901", "", "Two: abc", "defghZj"},
     4,
     6},
    {"LaterPromptNarrowedAtTheEndToTheLastRow",
     6,
     20,
     {"12345678901"},
     {"abcdefghij"},
     {8},
     {"k"},
     "abcdefghijk",
     {"One: 123", "45678901", "", "Two: abc", "defghijk", ""},
     5,
     0},
    {"LaterPromptWidenedInside",
     6,
     8,
     {"12345678901"},
     {"abcdefghij", kLeft, kLeft},
     {20},
     {"Z"},
     "abcdefghZj",
     {"One: 12345678901", "Two: abcdefghZj"},
     1,
     14},
    {"ThirdPromptNarrowedThenWidenedBack",
     6,
     20,
     {"12345678901", "7"},
     {"abcdefghij", kHome},
     {8, 20},
     {"Z"},
     "Zbcdefghij",
     {"One: 12345678901", "Two: 7", "Six: Zbcdefghij"},
     2,
     6},
    // Seven rows at 6 columns in a window of three: the last three are drawn. The answer
    // cannot grow (its first row is gone), but it can be shortened.
    {"ScrolledAndNarrowed",
     3,
     10,
     {"1111111111"},
     {"2222222222222"},
     {6},
     {kBackspace},
     "222222222222",
     {"222222", "22222", ""},
     1,
     5,
     true},
    {"ScrolledAndWidened",
     3,
     6,
     {"1111111111"},
     {"2222222222"},
     {10},
     {"3"},
     "22222222223",
     {"11111", "Two: 22222", "222223"},
     2,
     6,
     true},
};

// The earlier answers, each with Enter, then the last answer typed with `resizes` resizes
// between `before` and `after`.
std::vector<Step> resize_script(const std::vector<std::string>& earlier,
                                const std::vector<Step>& before, std::size_t resizes,
                                const std::vector<Step>& after) {
    std::vector<Step> steps;
    for (const std::string& answer : earlier) steps.insert(steps.end(), {answer, kEnter});
    steps.insert(steps.end(), before.begin(), before.end());
    steps.insert(steps.end(), resizes, Key::Resized);
    steps.insert(steps.end(), after.begin(), after.end());
    return steps;
}

// After a clear, each scene prompt in turn with its answer read; the last is `last`.
void answer_prompts(GridConsole& console, const std::vector<std::string>& earlier,
                    const std::string& last) {
    BindConsole(console);
    ClrScr();
    std::string line;
    for (std::size_t i = 0; i < earlier.size(); i++) {
        WriteText(kScenePrompts[i]);
        ASSERT_TRUE(EditLine(line));
        ASSERT_EQ(line, earlier[i] + "\r\n");
    }
    WriteText(kScenePrompts[earlier.size()]);
    ASSERT_TRUE(EditLine(line));
    EXPECT_EQ(line, last + "\r\n");
}

class ResizedDialogue : public ConsoleTest,
                        public testing::WithParamInterface<std::tuple<ResizeScene, TerminalRules>> {
};

// Whatever the terminal did with its rows, the window shows the dialogue once, as at its
// new width, the cursor on its cell; nothing went into the history that the window shows.
TEST_P(ResizedDialogue, WindowAsItWouldBeAtTheNewWidth) {
    const auto& [scene, rules] = GetParam();
    // The script's end reads as the end of the input: the last line is read as it stands.
    GridConsole console(
        scene.width, scene.rows,
        KeysOf(resize_script(scene.earlier, scene.before, scene.widths.size(), scene.after)), rules,
        scene.widths);
    ASSERT_NO_FATAL_FAILURE(answer_prompts(console, scene.earlier, scene.answer));
    std::vector<std::string> expected = scene.window;
    expected.resize(static_cast<std::size_t>(scene.rows));
    EXPECT_EQ(console.Window(), expected);
    EXPECT_EQ(console.CursorRow(), scene.cursor_row);
    EXPECT_EQ(console.CursorColumn(), scene.cursor_column);
    if (!scene.scrolled) {
        EXPECT_EQ(console.History(), std::vector<std::string>{});
    }
    EXPECT_FALSE(console.sent_a_control);
}

INSTANTIATE_TEST_SUITE_P(Table, ResizedDialogue,
                         testing::Combine(testing::ValuesIn(kResizeScenes),
                                          testing::ValuesIn(kTerminalKinds)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A narrowing in a terminal that keeps its bottom rows (tmux, GNU screen), six rows high.
struct BottomKeptScene {
    const char* name;
    int width, new_width;
    std::vector<std::string> earlier;  // answered at the earlier prompts, each with Enter
    std::vector<Step> before, after;   // typed at the last prompt, before and after
    std::string answer;
    std::vector<std::string> history, window;  // then, trailing blanks left out
    int cursor_row, cursor_column;             // in the window, from 0
};

void PrintTo(const BottomKeptScene& c, std::ostream* os) {
    *os << c.name;
}

const BottomKeptScene kBottomKeptScenes[] = {
    // The row the narrowing adds pushes the first prompt's row into the history: it stands
    // there once, and the window holds the rest.
    {"EarlierRowIntoTheHistory",
     20,
     8,
     {"12"},
     {"abcdefg"},
     {"h"},
     "abcdefgh",
     {"One: 12"},
     {"Two: abc", "defgh"},
     1,
     5},
    {"TwoRowsIntoTheHistoryTheCursorInside",
     20,
     8,
     {"12", "3456789"},
     {"abcdefg", kLeft, kLeft},
     {"Z"},
     "abcdeZg",
     {"One: 12", "Two: 345"},
     {"6789", "Six: abc", "deZg"},
     2,
     3},
    // The answer's first row went: it is drawn again, so that Home still reaches it, and
    // stands twice.
    {"TheAnswersFirstRowDrawnAgain",
     20,
     8,
     {},
     {"0123456789", kHome},
     {"Z"},
     "Z123456789",
     {"One: 012"},
     {"One: Z12", "3456789"},
     0,
     6},
};

class NarrowedKeepingTheBottomRows : public ConsoleTest,
                                     public testing::WithParamInterface<BottomKeptScene> {};

TEST_P(NarrowedKeepingTheBottomRows, HistoryAndWindowAsTheTerminalKeepsThem) {
    const BottomKeptScene& scene = GetParam();
    GridConsole console(scene.width, 6,
                        KeysOf(resize_script(scene.earlier, scene.before, 1, scene.after)),
                        {"KeepBottom", Reflow::KeepBottom, false}, {scene.new_width});
    ASSERT_NO_FATAL_FAILURE(answer_prompts(console, scene.earlier, scene.answer));
    EXPECT_EQ(console.History(), scene.history);
    std::vector<std::string> window = scene.window;
    window.resize(6);
    EXPECT_EQ(console.Window(), window);
    EXPECT_EQ(console.CursorRow(), scene.cursor_row);
    EXPECT_EQ(console.CursorColumn(), scene.cursor_column);
}

INSTANTIATE_TEST_SUITE_P(Table, NarrowedKeepingTheBottomRows, testing::ValuesIn(kBottomKeptScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// A line of digits (its last row tells where it was cut) and a line "1" above the prompt,
// both ways round, narrowed on a window of two rows: how many rows the line of digits takes
// at the new width decides which rows stay in the window.
struct LineRowsCase {
    int width;             // the new width
    std::size_t cells;     // the line's
    std::string last_row;  // of the line, at the new width
};

void PrintTo(const LineRowsCase& c, std::ostream* os) {
    *os << c.cells << " cells at " << c.width;
}

class LineAboveThePrompt : public ConsoleTest, public testing::WithParamInterface<LineRowsCase> {
  protected:
    // From wider than the line, where each line took one row and the first scrolled out; the
    // answer "ab" typed before, "c" after. The window and the rows scrolled out of it, as then.
    std::pair<std::vector<std::string>, std::vector<std::string>> narrowed(
        const std::string& first, const std::string& second) {
        const int width = GetParam().width;
        GridConsole console(3 * width + 10, 2, KeysOf({"ab", Key::Resized, "c"}), kTerminalKinds[0],
                            {width});
        BindConsole(console);
        ClrScr();
        WriteText(first + "\r\n" + second + "\r\n" + kScenePrompts[0]);
        std::string answer;
        EditLine(answer);
        EXPECT_EQ(answer, "abc\r\n");
        EXPECT_EQ(console.CursorRow(), 1);
        EXPECT_EQ(console.CursorColumn(), 8);
        return {console.Window(), console.History()};
    }
    std::string digits() const {
        std::string line(GetParam().cells, ' ');
        for (std::size_t i = 0; i < line.size(); i++) line[i] = static_cast<char>('0' + i % 10);
        return line;
    }
};

// Above the prompt, the line's last row stays; above it, none of its rows, and no row drawn
// again goes out of the window.
TEST_P(LineAboveThePrompt, ItsLastRowOrNoneStandsInTheWindow) {
    const LineRowsCase& c = GetParam();
    using Rows = std::vector<std::string>;
    EXPECT_EQ(narrowed("1", digits()), std::make_pair(Rows{c.last_row, "One: abc"}, Rows{"1"}));
    EXPECT_EQ(narrowed(digits(), "1"), std::make_pair(Rows{"1", "One: abc"}, Rows{digits()}));
}

// An empty line takes a row; a line that fills its row, the row after it too (the cursor
// went on to it before the CR LF).
INSTANTIATE_TEST_SUITE_P(Table, LineAboveThePrompt,
                         testing::Values(LineRowsCase{20, 0, ""},
                                         LineRowsCase{20, 19, "0123456789012345678"},
                                         LineRowsCase{20, 20, ""}, LineRowsCase{20, 21, "0"},
                                         LineRowsCase{20, 45, "01234"}, LineRowsCase{20, 60, ""},
                                         LineRowsCase{40, 0, ""}, LineRowsCase{40, 40, ""},
                                         LineRowsCase{40, 41, "0"}, LineRowsCase{40, 87, "0123456"},
                                         LineRowsCase{80, 0, ""}, LineRowsCase{80, 80, ""},
                                         LineRowsCase{80, 81, "0"}, LineRowsCase{80, 163, "012"}),
                         [](const auto& info) {
                             return "Width" + std::to_string(info.param.width) + "_Cells" +
                                    std::to_string(info.param.cells);
                         });

// Without a clear the lines above are not known to start at the top-left cell: only the
// prompt's row and the answer are drawn again, from where the terminal is judged to have put
// them (here one that cuts its rows), and the answered line above stays as the terminal cut it.
TEST_F(ConsoleTest, WithoutAClearOnlyThePromptsRowAndTheAnswerAreDrawnAgain) {
    GridConsole console(
        20, 6, KeysOf({"12345678901", kEnter, "abcdefghij", kLeft, kLeft, Key::Resized, "Z"}),
        kTerminalKinds[0], {8});
    BindConsole(console);
    std::string line;
    WriteText(kScenePrompts[0]);
    ASSERT_TRUE(EditLine(line));
    WriteText(kScenePrompts[1]);
    ASSERT_TRUE(EditLine(line));
    EXPECT_EQ(line, "abcdefghZj\r\n");
    EXPECT_EQ(console.Window(),
              (std::vector<std::string>{"One: 123", "Two: abc", "defghZj", "", "", ""}));
    EXPECT_EQ(console.CursorRow(), 2);
    EXPECT_EQ(console.CursorColumn(), 6);
}

}  // namespace
