// Keys typed into the graphics window, for the console to take as if they had been typed at
// the terminal: a desktop may give the window the keyboard whatever it asks, and a person's
// keys must not be lost there. The window thread posts them; the console's key reads take
// them in order with the terminal's own. The inbox is bounded (a pipe): a key posted while it
// is full, or after StopWindowKeys, is dropped, so keys nobody reads cost no memory.
#pragma once

#include <optional>

#include "runtime/keys.h"

// Any thread, signal handlers included: never blocks, allocates nothing.
void PostWindowKey(Key key);

// A descriptor that polls readable while a posted key waits, for a key read's poll; -1 when
// the inbox could not be made (then no key is ever posted).
int WindowKeysFd();

// The oldest posted key, if one waits. Never blocks.
std::optional<Key> TakeWindowKey();

// Nothing will read keys again: the keys waiting are dropped, and so is every later one.
void StopWindowKeys();
