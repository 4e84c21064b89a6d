/*
 * Turns the compositor's keyboard events into the Keys the terminal's decoder would give and posts
 * them with PostWindowKey. Follow takes or drops the seat's keyboard. The keymap event builds the
 * xkb keymap and state, and the modifiers event keeps that state current. The key event posts each
 * press and records a repeating key, which the window's loop drives through RepeatWait and Repeat
 * at the compositor's rate. Until a keymap is compiled, state_ is null and every key and modifier
 * event is ignored.
 */
#include "platform/graph/window/wayland/wayland_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>

#include "runtime/console/cp866.h"
#include "runtime/console/window_keys.h"

namespace {

// The keys that give no character, as the terminal's decoder names them; the keypad's
// with Num Lock off are the same keys.
struct NamedKey {
    xkb_keysym_t symbol;
    Key key;
};
constexpr NamedKey kNamedKeys[] = {
    {XKB_KEY_Return, CharKey(13)},
    {XKB_KEY_KP_Enter, Key::KeypadEnter},
    {XKB_KEY_KP_Divide, Key::KeypadSlash},
    {XKB_KEY_BackSpace, CharKey(8)},
    {XKB_KEY_Escape, CharKey(27)},
    {XKB_KEY_Tab, CharKey(9)},
    {XKB_KEY_ISO_Left_Tab, CharKey(9)},
    {XKB_KEY_Left, Key::Left},
    {XKB_KEY_KP_Left, Key::Left},
    {XKB_KEY_Right, Key::Right},
    {XKB_KEY_KP_Right, Key::Right},
    {XKB_KEY_Up, Key::Up},
    {XKB_KEY_KP_Up, Key::Up},
    {XKB_KEY_Down, Key::Down},
    {XKB_KEY_KP_Down, Key::Down},
    {XKB_KEY_Home, Key::Home},
    {XKB_KEY_KP_Home, Key::Home},
    {XKB_KEY_End, Key::End},
    {XKB_KEY_KP_End, Key::End},
    {XKB_KEY_Insert, Key::Insert},
    {XKB_KEY_KP_Insert, Key::Insert},
    {XKB_KEY_Delete, Key::Delete},
    {XKB_KEY_KP_Delete, Key::Delete},
    {XKB_KEY_Prior, Key::PageUp},
    {XKB_KEY_KP_Prior, Key::PageUp},
    {XKB_KEY_Next, Key::PageDown},
    {XKB_KEY_KP_Next, Key::PageDown},
};

// The table is searched first, and the first match wins; then F1 to F12 map onto consecutive Keys
// from Key::F1, so F3 gives Key::F1 + 2.
std::optional<Key> named_key(xkb_keysym_t symbol) {
    for (const NamedKey& named : kNamedKeys)
        if (named.symbol == symbol) return named.key;
    if (symbol >= XKB_KEY_F1 && symbol <= XKB_KEY_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + static_cast<int>(symbol - XKB_KEY_F1));
    return std::nullopt;
}

}  // namespace

std::optional<Key> WindowKeyOf(xkb_state* state, std::uint32_t keycode) {
    // A modifier counts only when it is effective and this key did not consume it, so a Shift that
    // chose the character is not seen as held; a name the keymap lacks counts as inactive.
    const auto active = [&](const char* modifier) {
        const xkb_mod_index_t index =
            xkb_keymap_mod_get_index(xkb_state_get_keymap(state), modifier);
        return index != XKB_MOD_INVALID &&
               xkb_state_mod_index_is_active(state, index, XKB_STATE_MODS_EFFECTIVE) > 0 &&
               xkb_state_mod_index_is_consumed(state, keycode, index) == 0;
    };
    // A terminal sends Alt with a key as Esc before it, which the decoder reads as a key of
    // its own; the window posts neither.
    if (active(XKB_MOD_NAME_ALT)) return std::nullopt;
    // A key that gives no keysym, or several, yields NoSymbol, which no table entry matches.
    const xkb_keysym_t symbol = xkb_state_key_get_one_sym(state, keycode);
    // The keypad's slash is a key of its own only with Num Lock off.
    if (symbol == XKB_KEY_KP_Divide && active(XKB_MOD_NAME_NUM)) return CharKey('/');
    // Named keys come before xkb's character, so Return posts 13 and BackSpace posts 8 whatever
    // character the layout gives them.
    if (std::optional<Key> named = named_key(symbol)) return named;
    // xkb's control character of Ctrl+Space is 0, which it also gives for no character.
    if (symbol == XKB_KEY_space && active(XKB_MOD_NAME_CTRL)) return CharKey(0);
    // With Ctrl held xkb gives the control character a terminal sends (Ctrl+A is 1).
    const std::uint32_t character = xkb_state_key_get_utf32(state, keycode);
    // Modifiers, dead keys and keys with no character give 0 and post nothing.
    if (character == 0) return std::nullopt;
    // The Unicode character is converted with UnicodeToCp866 before it is posted.
    return CharKey(UnicodeToCp866(character));
}

// Repeated capability events with the same keyboard bit return early, so the keyboard is neither
// taken twice nor dropped. The static listener carries `this` as data, so this object must outlive
// the wl_keyboard.
void WaylandKeyboard::Follow(wl_seat* seat, std::uint32_t capabilities) {
    const bool has = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (has == (keyboard_ != nullptr)) return;
    if (!has) {
        Destroy();
        return;
    }
    keyboard_ = wl_seat_get_keyboard(seat);
    // The version decides in Destroy whether the keyboard can be released or only destroyed
    // locally.
    keyboard_version_ = wl_keyboard_get_version(keyboard_);
    static const wl_keyboard_listener listener{
        .keymap = keymap,
        .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
        // Keys held as the window loses the keyboard stop repeating there.
        .leave = [](void* data, wl_keyboard*, std::uint32_t,
                    wl_surface*) { static_cast<WaylandKeyboard*>(data)->held_ = 0; },
        .key = key,
        .modifiers = modifiers,
        .repeat_info = repeat_info};
    wl_keyboard_add_listener(keyboard_, &listener, this);
}

// The state goes before the keymap it refers to. held_ is cleared because a key code means nothing
// under the next map.
void WaylandKeyboard::release_keymap() {
    if (state_ != nullptr) xkb_state_unref(state_);
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    state_ = nullptr, keymap_ = nullptr;
    held_ = 0;
}

void WaylandKeyboard::Destroy() {
    release_keymap();
    // The context outlives each keymap and is freed only here, so a new keymap reuses it.
    if (context_ != nullptr) xkb_context_unref(context_);
    context_ = nullptr;
    if (keyboard_ != nullptr) {
        if (keyboard_version_ >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
            wl_keyboard_release(keyboard_);
        else
            wl_keyboard_destroy(keyboard_);
    }
    keyboard_ = nullptr;
}

// Each new keymap replaces the old one. The fd is closed whatever the format, and a failed mmap or
// compile leaves state_ null until the next keymap.
void WaylandKeyboard::keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                             std::uint32_t size) {
    auto& keyboard = *static_cast<WaylandKeyboard*>(data);
    keyboard.release_keymap();
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        if (keyboard.context_ == nullptr) keyboard.context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // Private: from version 7 the compositor may share one read-only map with every client.
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED && keyboard.context_ != nullptr) {
            // The text ends with its terminating zero, within `size`.
            keyboard.keymap_ =
                xkb_keymap_new_from_buffer(keyboard.context_, static_cast<const char*>(text),
                                           strnlen(static_cast<const char*>(text), size),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            if (keyboard.keymap_ != nullptr) keyboard.state_ = xkb_state_new(keyboard.keymap_);
        }
        if (text != MAP_FAILED) munmap(text, size);
    }
    close(fd);
}

void WaylandKeyboard::modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                                std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    auto& keyboard = *static_cast<WaylandKeyboard*>(data);
    if (keyboard.state_ != nullptr)
        xkb_state_update_mask(keyboard.state_, depressed, latched, locked, 0, 0, group);
}

void WaylandKeyboard::repeat_info(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    auto& keyboard = *static_cast<WaylandKeyboard*>(data);
    // Negative values are clamped to 0. A rate of 0 turns repeat off and stops any key that was
    // repeating.
    keyboard.rate_ = std::max(0, rate);
    keyboard.delay_ = std::max(0, delay);
    if (keyboard.rate_ == 0) keyboard.held_ = 0;
}

void WaylandKeyboard::key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
                          std::uint32_t state) {
    auto& keyboard = *static_cast<WaylandKeyboard*>(data);
    if (keyboard.state_ == nullptr) return;
    const std::uint32_t keycode = XkbKeycode(key);
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
        keyboard.press(keycode);
        // Pressing another repeating key replaces held_, so only the latest key repeats.
        if (keyboard.rate_ > 0 && xkb_keymap_key_repeats(keyboard.keymap_, keycode)) {
            keyboard.held_ = keycode;
            keyboard.next_repeat_ = Clock::now() + std::chrono::milliseconds(keyboard.delay_);
        }
    } else if (keycode == keyboard.held_) {
        keyboard.held_ = 0;
    }
}

void WaylandKeyboard::press(std::uint32_t keycode) {
    if (const std::optional<Key> key = WindowKeyOf(state_, keycode)) PostWindowKey(*key);
}

int WaylandKeyboard::RepeatWait(Clock::time_point now) const {
    if (held_ == 0) return -1;
    if (now >= next_repeat_) return 0;
    // The wait is rounded up, so a loop that sleeps this long never wakes early: 2.3 ms left gives
    // 3.
    return static_cast<int>(
        std::chrono::ceil<std::chrono::milliseconds>(next_repeat_ - now).count());
}

void WaylandKeyboard::Repeat(Clock::time_point now) {
    if (held_ == 0 || rate_ == 0) return;
    // A window thread that was busy catches up with one repeat, not a burst.
    if (now < next_repeat_) return;
    press(held_);
    // At a rate of 25 the period is 40000 µs.
    const std::chrono::microseconds period(1000000 / rate_);
    next_repeat_ += period;
    // Advancing from the scheduled time keeps the rate steady. If that time is still past, the
    // next repeat is counted from now instead, so a late thread posts one repeat rather than
    // several.
    if (next_repeat_ <= now) next_repeat_ = now + period;
}
