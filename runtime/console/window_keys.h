// Keys typed into the graphics window, for the console to take as if they had been typed at
// the terminal: a desktop may give the window the keyboard whatever it asks, and a person's
// keys must not be lost there. The window thread posts them; the console's key reads take
// them in order with the terminal's own, between two of its keys, never inside an escape
// sequence. The inbox is bounded (a pipe): a key posted while it is full, or after
// StopWindowKeys, is dropped, so keys nobody reads cost no memory.
//
// What a backend posts, so that a key reads the same from the window as from the terminal
// (the values the terminal's key decoder gives for the same key):
//   a character (any layout, Shift and AltGr applied)   its CP866 byte, '?' where it has none
//                                                       (PostWindowText)
//   Enter                                               kEnter (13)
//   keypad Enter                                        kEnter (a terminal sends CR for it)
//   Backspace                                           kBackspace (8)
//   Tab                                                 CharKey(9)
//   Esc                                                 kEscape (27)
//   Ctrl+A .. Ctrl+Z                                    CharKey(1) .. CharKey(26), but
//                                                       Ctrl+J (LF) is kEnter, as the decoder
//                                                       reads LF (Ctrl+H is kBackspace, Ctrl+M
//                                                       kEnter already)
//   Ctrl+[ , Ctrl+\ , Ctrl+] , Ctrl+Space               27, 28, 29, 0
//   arrows, Home, End, Insert, Delete, Page Up/Down     Key::Left .. Key::PageDown (also the
//                                                       keypad's, with Num Lock off)
//   F1 .. F12                                           Key::F1 .. Key::F12
// Ctrl+C (3) and Ctrl+\ (28) are the terminal's signal keys: posted, they end the program as
// they do typed at the terminal, by SIGINT and SIGQUIT to the process, after StopWindowKeys
// too. A key that gives the terminal nothing (a lone Shift) is not posted.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/keys.h"

// Any thread, signal handlers included: never blocks, allocates nothing.
void PostWindowKey(Key key);

// Posts each character of UTF-8 `text` as its CP866 key ('?' where CP866 has none, and for
// a broken sequence). Never blocks, allocates nothing.
void PostWindowText(std::string_view text);

// A descriptor that polls readable while a posted key waits, for a key read's poll; -1 when
// the inbox could not be made (then no key is ever posted).
int WindowKeysFd();

// The oldest posted key, if one waits. Never blocks.
std::optional<Key> TakeWindowKey();

// Nothing will read keys again: the keys waiting are dropped, and so is every later one.
void StopWindowKeys();
