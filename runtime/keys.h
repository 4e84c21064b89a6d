// Keys as the console layer sees them: 0..255 are characters of the program's single-byte
// code page (CP866); keys that give no character lie above 255.
#pragma once

enum class Key : int {
    // 0..255: characters.
    Left = 256,
    Right,
    Up,
    Down,
    Home,
    End,
    Insert,
    Delete,
    PageUp,
    PageDown,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    KeypadEnter,
    KeypadSlash,
    EndOfInput,    // the input has ended (a pipe or file); no key will come
    Resized,       // no key: the terminal's window has changed its size
    CursorReport,  // no key: the terminal's answer to a question for the cursor's place
    Resumed,       // no key: the process was stopped and has been continued
    // (Resumed stays the last: ReadKey checks every key up to it at compile time.)
};

constexpr Key CharKey(unsigned char c) {
    return static_cast<Key>(c);
}
constexpr bool IsChar(Key k) {
    return static_cast<int>(k) < 256;
}
constexpr unsigned char CharOf(Key k) {
    return static_cast<unsigned char>(static_cast<int>(k));
}

// The control characters that the line editor gives a meaning of their own. Both codes of
// the Backspace key (DEL and BS) arrive as kBackspace.
inline constexpr Key kBackspace = CharKey(8);
inline constexpr Key kEnter = CharKey(13);
inline constexpr Key kCtrlS = CharKey(19);
inline constexpr Key kCtrlY = CharKey(25);
inline constexpr Key kCtrlZ = CharKey(26);
inline constexpr Key kEscape = CharKey(27);
