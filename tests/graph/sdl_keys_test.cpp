// A key pressed in the SDL window gives the console the key that the terminal's decoder reads
// from the bytes a terminal (xterm, in its normal cursor and keypad modes) sends for the same
// key: the decoder is the reference.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/graph/window/sdl/window_sdl_keys.h"
#include "platform/terminal/key_decoder.h"

namespace {

// The bytes, then a silence (a lone Esc is told by it), then the end.
class Typed final : public ByteSource {
  public:
    // Keeps its own copy of the bytes, so a temporary string passed in by decoded() stays readable
    // for the decoder's whole run.
    explicit Typed(std::string bytes) : bytes_(std::move(bytes)) {}
    // Each byte is given as an unsigned value, so a byte of 0x80 or more is never read as
    // negative; once the bytes run out, a wait with a non-negative timeout reports kTimedOut (the
    // silence that lets a lone Esc stand as itself) and a negative one reports kEnded.
    int Next(int timeout_ms) override {
        if (at_ < bytes_.size()) return static_cast<unsigned char>(bytes_[at_++]);
        return timeout_ms >= 0 ? kTimedOut : kEnded;
    }

  private:
    // The bytes still to be read start at at_; nothing is ever put back.
    std::string bytes_;
    std::size_t at_ = 0;
};

// What the decoder makes of the bytes; none for no bytes.
std::optional<Key> decoded(const std::string& bytes) {
    // No bytes means no key, which is what ConsoleKey must give for a key that arrives as text or
    // for a lone modifier.
    if (bytes.empty()) return std::nullopt;
    Typed source(bytes);
    // A default InputEncoding, so the reference reading is the decoder's plain one, with nothing
    // chosen by the test.
    KeyDecoder decoder(source, InputEncoding{});
    // Only the first key is taken: each case's bytes stand for exactly one key press.
    return decoder.Next();
}

// One row of the table: the SDL key fields of a press, and the bytes a terminal would send for the
// same press.
struct KeyCase {
    const char* name;
    SDL_Keycode sym;
    SDL_Scancode scancode;
    Uint16 mod;
    std::string terminal_sends;  // empty: nothing, or a character given as text instead
};
// Gives each case its name in failure messages, in place of a dump of its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class PressedInTheWindow : public testing::TestWithParam<KeyCase> {};

TEST_P(PressedInTheWindow, ReadsAsFromTheTerminal) {
    // Value-initialised, so every keysym field the case does not set is zero.
    SDL_Keysym keysym{};
    keysym.sym = GetParam().sym;
    keysym.scancode = GetParam().scancode;
    keysym.mod = GetParam().mod;
    // Both sides are optional keys, so "no key" must match on both sides as well as the key
    // itself.
    EXPECT_EQ(ConsoleKey(keysym), decoded(GetParam().terminal_sends));
}

// kNum and kNone decide the keypad rows: with Num Lock a keypad digit gives no key here (it comes
// as text), and without it the same key reads as an arrow, Home, Insert and so on.
constexpr Uint16 kNone = KMOD_NONE, kNum = KMOD_NUM, kCtrl = KMOD_LCTRL;
// Used for the case of Ctrl held with a lone Shift that has no scancode, which must give no key.
constexpr SDL_Scancode kNoCode = SDL_SCANCODE_UNKNOWN;

// Ctrl with a letter expects its control byte, as in Ctrl+C giving 0x03 and Ctrl+Z giving 0x1a.
// The Cyrillic case sends sym 0x444 with the scancode of A and still expects 0x01, so the table
// requires the scancode to decide a Ctrl letter.
INSTANTIATE_TEST_SUITE_P(
    Table, PressedInTheWindow,
    testing::Values(
        KeyCase{"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, kNone, "\r"},
        KeyCase{"KeypadEnter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, kNum, "\r"},
        KeyCase{"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, kNone, "\x7f"},
        KeyCase{"Tab", SDLK_TAB, SDL_SCANCODE_TAB, kNone, "\t"},
        KeyCase{"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, kNone, "\x1b"},
        KeyCase{"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, kNone, "\x1b[D"},
        KeyCase{"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, kNone, "\x1b[C"},
        KeyCase{"Up", SDLK_UP, SDL_SCANCODE_UP, kNone, "\x1b[A"},
        KeyCase{"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, kNone, "\x1b[B"},
        KeyCase{"Home", SDLK_HOME, SDL_SCANCODE_HOME, kNone, "\x1b[H"},
        KeyCase{"End", SDLK_END, SDL_SCANCODE_END, kNone, "\x1b[F"},
        KeyCase{"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, kNone, "\x1b[2~"},
        KeyCase{"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, kNone, "\x1b[3~"},
        KeyCase{"PageUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, kNone, "\x1b[5~"},
        KeyCase{"PageDown", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, kNone, "\x1b[6~"},
        KeyCase{"F1", SDLK_F1, SDL_SCANCODE_F1, kNone, "\x1bOP"},
        KeyCase{"F4", SDLK_F4, SDL_SCANCODE_F4, kNone, "\x1bOS"},
        KeyCase{"F5", SDLK_F5, SDL_SCANCODE_F5, kNone, "\x1b[15~"},
        KeyCase{"F6", SDLK_F6, SDL_SCANCODE_F6, kNone, "\x1b[17~"},
        KeyCase{"F10", SDLK_F10, SDL_SCANCODE_F10, kNone, "\x1b[21~"},
        KeyCase{"F11", SDLK_F11, SDL_SCANCODE_F11, kNone, "\x1b[23~"},
        KeyCase{"F12", SDLK_F12, SDL_SCANCODE_F12, kNone, "\x1b[24~"},
        KeyCase{"KeypadLeftWithoutNumLock", SDLK_KP_4, SDL_SCANCODE_KP_4, kNone, "\x1b[D"},
        KeyCase{"KeypadHomeWithoutNumLock", SDLK_KP_7, SDL_SCANCODE_KP_7, kNone, "\x1b[H"},
        KeyCase{"KeypadInsertWithoutNumLock", SDLK_KP_0, SDL_SCANCODE_KP_0, kNone, "\x1b[2~"},
        KeyCase{"KeypadDeleteWithoutNumLock", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, kNone,
                "\x1b[3~"},
        KeyCase{"KeypadPageUpWithoutNumLock", SDLK_KP_9, SDL_SCANCODE_KP_9, kNone, "\x1b[5~"},
        KeyCase{"KeypadDigitIsText", SDLK_KP_4, SDL_SCANCODE_KP_4, kNum, ""},
        KeyCase{"LetterIsText", SDLK_a, SDL_SCANCODE_A, kNone, ""},
        KeyCase{"LoneShift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, kNone, ""},
        KeyCase{"CtrlA", SDLK_a, SDL_SCANCODE_A, kCtrl, "\x01"},
        KeyCase{"CtrlC", SDLK_c, SDL_SCANCODE_C, kCtrl, "\x03"},
        KeyCase{"CtrlH", SDLK_h, SDL_SCANCODE_H, kCtrl, "\x08"},
        KeyCase{"CtrlJ", SDLK_j, SDL_SCANCODE_J, kCtrl, "\n"},
        KeyCase{"CtrlM", SDLK_m, SDL_SCANCODE_M, kCtrl, "\r"},
        KeyCase{"CtrlS", SDLK_s, SDL_SCANCODE_S, kCtrl, "\x13"},
        KeyCase{"CtrlZ", SDLK_z, SDL_SCANCODE_Z, kCtrl, "\x1a"},
        KeyCase{"RightCtrlY", SDLK_y, SDL_SCANCODE_Y, KMOD_RCTRL, "\x19"},
        // A Russian layout: the key of A gives "ф", and Ctrl with it still Ctrl+A.
        KeyCase{"CtrlOnACyrillicLetter", 0x444, SDL_SCANCODE_A, kCtrl, "\x01"},
        KeyCase{"CtrlLeftBracket", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, kCtrl, "\x1b"},
        KeyCase{"CtrlBackslash", SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, kCtrl, "\x1c"},
        KeyCase{"CtrlRightBracket", SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, kCtrl, "\x1d"},
        KeyCase{"CtrlSpace", SDLK_SPACE, SDL_SCANCODE_SPACE, kCtrl, std::string(1, '\0')},
        KeyCase{"CtrlWithALoneModifier", SDLK_LSHIFT, kNoCode, kCtrl, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
