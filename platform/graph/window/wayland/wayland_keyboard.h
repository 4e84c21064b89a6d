// The keyboard of a Wayland seat, for the window. Every compositor gives a new window the
// keyboard whatever it asks, so a key typed there is taken as if typed at the terminal:
// posted for the console (runtime/window_keys.h) as the Key the terminal's decoder gives
// for it, and repeated while held as the compositor says. Used on the window thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "runtime/keys.h"

struct wl_keyboard;
struct wl_seat;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

// The xkb key code of a key the protocol names by its kernel code: xkb's are 8 more, as on X11.
constexpr std::uint32_t XkbKeycode(std::uint32_t kernel_code) {
    return kernel_code + 8;
}

// The key the terminal's decoder gives for the press of the key with xkb key code `keycode`
// in `state` (its modifiers as they are now), as runtime/window_keys.h lists them (Ctrl+C and
// Ctrl+\ among them, which PostWindowKey turns into the terminal's signals); nothing for a
// key that gives the terminal nothing (a modifier, a dead key, Alt with a key).
std::optional<Key> WindowKeyOf(xkb_state* state, std::uint32_t keycode);

class WaylandKeyboard {
  public:
    using Clock = std::chrono::steady_clock;

    WaylandKeyboard() = default;
    ~WaylandKeyboard() { Destroy(); }
    WaylandKeyboard(const WaylandKeyboard&) = delete;
    WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

    // The seat's capabilities are now `capabilities`: its keyboard is taken when it has
    // one, and let go when it no longer has.
    void Follow(wl_seat* seat, std::uint32_t capabilities);
    // Lets the keyboard and its keymap go (before the seat goes).
    void Destroy();

    // Milliseconds until a held key repeats, -1 when none is held.
    int RepeatWait(Clock::time_point now) const;
    // Posts the repeats of the held key that are due.
    void Repeat(Clock::time_point now);

  private:
    static void keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                       std::uint32_t size);
    static void key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                    std::uint32_t state);
    static void modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                          std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
    static void repeat_info(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay);
    void release_keymap();
    void press(std::uint32_t keycode);

    wl_keyboard* keyboard_ = nullptr;
    std::uint32_t keyboard_version_ = 0;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    // The compositor's repeat: keys a second (0: none) after a delay in milliseconds. Until
    // it says, the usual X server's.
    int rate_ = 25, delay_ = 600;
    std::uint32_t held_ = 0;  // the xkb key code that repeats, 0 when none
    Clock::time_point next_repeat_{};
};
