// Key presses in the SDL window as the console's keys (runtime/window_keys.h lists them).
#pragma once

#include <SDL.h>

#include <optional>

#include "runtime/keys.h"

// The key a key press gives the console, where it gives no text (SDL sends no text for a
// control character): Ctrl with a letter (by its place on the keyboard where the layout's
// letter is not Latin, as terminals do) or [ \ ] Space, and the editing keys. None for the
// rest: a character comes as text, a lone modifier gives nothing.
std::optional<Key> ConsoleKey(const SDL_Keysym& keysym);
