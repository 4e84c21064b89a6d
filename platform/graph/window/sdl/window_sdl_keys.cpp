/*
 * Turns SDL key presses into the console's Key values. ConsoleKey works in order: Ctrl chords
 * become control characters first, then the keypad table is tried when Num Lock is off, and last
 * the editing-key table. look_up scans either table for a keycode.
 */
#include "platform/graph/window/sdl/window_sdl_keys.h"

#include <cstddef>

namespace {

struct KeyCodeKey {
    SDL_Keycode code;
    Key key;
};

// The keys without a character, as the terminal's decoder gives them (window_keys.h). The
// keypad's with Num Lock off give what its labels say.
constexpr KeyCodeKey kEditingKeys[] = {
    {SDLK_RETURN, kEnter},
    {SDLK_KP_ENTER, kEnter},  // a terminal's keypad, not in its application mode, sends CR
    {SDLK_BACKSPACE, kBackspace},
    {SDLK_TAB, CharKey(9)},
    {SDLK_ESCAPE, kEscape},
    {SDLK_LEFT, Key::Left},
    {SDLK_RIGHT, Key::Right},
    {SDLK_UP, Key::Up},
    {SDLK_DOWN, Key::Down},
    {SDLK_HOME, Key::Home},
    {SDLK_END, Key::End},
    {SDLK_INSERT, Key::Insert},
    {SDLK_DELETE, Key::Delete},
    {SDLK_PAGEUP, Key::PageUp},
    {SDLK_PAGEDOWN, Key::PageDown},
    {SDLK_F1, Key::F1},
    {SDLK_F2, Key::F2},
    {SDLK_F3, Key::F3},
    {SDLK_F4, Key::F4},
    {SDLK_F5, Key::F5},
    {SDLK_F6, Key::F6},
    {SDLK_F7, Key::F7},
    {SDLK_F8, Key::F8},
    {SDLK_F9, Key::F9},
    {SDLK_F10, Key::F10},
    {SDLK_F11, Key::F11},
    {SDLK_F12, Key::F12},
};
// Tried before kEditingKeys and only without Num Lock; with Num Lock on, these keys match no table
// and give nothing here.
constexpr KeyCodeKey kKeypadWithoutNumLock[] = {
    {SDLK_KP_4, Key::Left},     {SDLK_KP_6, Key::Right},       {SDLK_KP_8, Key::Up},
    {SDLK_KP_2, Key::Down},     {SDLK_KP_7, Key::Home},        {SDLK_KP_1, Key::End},
    {SDLK_KP_0, Key::Insert},   {SDLK_KP_PERIOD, Key::Delete}, {SDLK_KP_9, Key::PageUp},
    {SDLK_KP_3, Key::PageDown},
};

// A linear scan where the first entry with the code wins; nullopt when no entry has it.
template <std::size_t N>
std::optional<Key> look_up(const KeyCodeKey (&table)[N], SDL_Keycode code) {
    for (const KeyCodeKey& entry : table)
        if (entry.code == code) return entry.key;
    return std::nullopt;
}

}  // namespace

std::optional<Key> ConsoleKey(const SDL_Keysym& keysym) {
    if ((keysym.mod & KMOD_CTRL) != 0) {
        int letter = -1;  // from 0 for A
        // The layout's letter comes first; the scancode is the fallback when the layout's letter
        // is not Latin.
        if (keysym.sym >= SDLK_a && keysym.sym <= SDLK_z)
            letter = static_cast<int>(keysym.sym - SDLK_a);
        else if (keysym.scancode >= SDL_SCANCODE_A && keysym.scancode <= SDL_SCANCODE_Z)
            letter = static_cast<int>(keysym.scancode - SDL_SCANCODE_A);
        // Ctrl+J is LF, which the terminal's decoder reads as Enter.
        if (letter == 'J' - 'A') return kEnter;
        // Control codes run from 1 for A, so Ctrl+C (letter 2) gives CharKey(3).
        if (letter >= 0) return CharKey(static_cast<unsigned char>(letter + 1));
        switch (keysym.sym) {
            case SDLK_LEFTBRACKET:
                return CharKey(27);
            case SDLK_BACKSLASH:
                return CharKey(28);
            case SDLK_RIGHTBRACKET:
                return CharKey(29);
            case SDLK_SPACE:
                return CharKey(0);
            default:
                break;
        }
    }
    // A Ctrl chord matched by none of the cases above falls through to here, so Ctrl+Left still
    // gives Left.
    if ((keysym.mod & KMOD_NUM) == 0)
        if (const std::optional<Key> key = look_up(kKeypadWithoutNumLock, keysym.sym)) return key;
    return look_up(kEditingKeys, keysym.sym);
}
