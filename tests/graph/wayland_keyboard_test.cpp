// Keys typed into the Wayland window: a keymap made from layout names, as a compositor
// sends one, keys pressed on it by their kernel codes, and the Key the terminal's decoder
// gives for the same key (characters in CP866, written out by hand), or the signal.
#include "platform/graph/window/wayland/wayland_keyboard.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct KeyCase {
    const char* name;
    const char* layout;
    std::vector<int> held;  // modifier keys held down, by kernel code
    bool num_lock;
    int key;  // kernel code
    std::optional<Key> expected;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

Key key(Key k) {
    return k;
}
Key character(unsigned char c) {
    return CharKey(c);
}

const KeyCase kCases[] = {
    {"letter", "us", {}, false, KEY_A, character('a')},
    {"shifted_letter", "us", {KEY_LEFTSHIFT}, false, KEY_A, character('A')},
    {"digit", "us", {}, false, KEY_1, character('1')},
    {"shifted_digit", "us", {KEY_RIGHTSHIFT}, false, KEY_1, character('!')},
    {"space", "us", {}, false, KEY_SPACE, character(' ')},
    {"minus", "us", {}, false, KEY_MINUS, character('-')},
    {"enter", "us", {}, false, KEY_ENTER, character(13)},
    {"keypad_enter", "us", {}, false, KEY_KPENTER, key(Key::KeypadEnter)},
    {"keypad_slash", "us", {}, false, KEY_KPSLASH, key(Key::KeypadSlash)},
    {"backspace", "us", {}, false, KEY_BACKSPACE, character(8)},
    {"escape", "us", {}, false, KEY_ESC, character(27)},
    {"tab", "us", {}, false, KEY_TAB, character(9)},
    {"left", "us", {}, false, KEY_LEFT, key(Key::Left)},
    {"right", "us", {}, false, KEY_RIGHT, key(Key::Right)},
    {"up", "us", {}, false, KEY_UP, key(Key::Up)},
    {"down", "us", {}, false, KEY_DOWN, key(Key::Down)},
    {"home", "us", {}, false, KEY_HOME, key(Key::Home)},
    {"end", "us", {}, false, KEY_END, key(Key::End)},
    {"delete", "us", {}, false, KEY_DELETE, key(Key::Delete)},
    {"f1", "us", {}, false, KEY_F1, key(Key::F1)},
    {"f12", "us", {}, false, KEY_F12, key(Key::F12)},
    {"ctrl_left", "us", {KEY_LEFTCTRL}, false, KEY_LEFT, key(Key::Left)},
    // The keypad: its keys with Num Lock off are the cursor keys, with it on the digits.
    {"keypad_7", "us", {}, false, KEY_KP7, key(Key::Home)},
    {"keypad_4", "us", {}, false, KEY_KP4, key(Key::Left)},
    {"keypad_7_num_lock", "us", {}, true, KEY_KP7, character('7')},
    {"keypad_dot_num_lock", "us", {}, true, KEY_KPDOT, character('.')},
    {"keypad_minus", "us", {}, false, KEY_KPMINUS, character('-')},
    // Ctrl+letter is the control character, Ctrl+C and Ctrl+\ among them (the terminal's
    // signal keys, which the inbox turns into the signals).
    {"ctrl_a", "us", {KEY_LEFTCTRL}, false, KEY_A, character(1)},
    {"ctrl_z", "us", {KEY_RIGHTCTRL}, false, KEY_Z, character(26)},
    {"ctrl_shift_s", "us", {KEY_LEFTCTRL, KEY_LEFTSHIFT}, false, KEY_S, character(19)},
    {"ctrl_c", "us", {KEY_LEFTCTRL}, false, KEY_C, character(3)},
    {"ctrl_backslash", "us", {KEY_LEFTCTRL}, false, KEY_BACKSLASH, character(28)},
    {"ctrl_space", "us", {KEY_LEFTCTRL}, false, KEY_SPACE, character(0)},
    {"ctrl_bracket", "us", {KEY_LEFTCTRL}, false, KEY_LEFTBRACE, character(27)},
    {"keypad_slash_num_lock", "us", {}, true, KEY_KPSLASH, character('/')},
    // Alt with a key reaches the program as Esc and the key from a terminal: not posted.
    {"alt_a", "us", {KEY_LEFTALT}, false, KEY_A, std::nullopt},
    {"shift_alone", "us", {}, false, KEY_LEFTSHIFT, std::nullopt},
    {"ctrl_alone", "us", {}, false, KEY_LEFTCTRL, std::nullopt},
    // Cyrillic in CP866: а is 0xA0, я 0xEF, А 0x80, ё 0xF1, Ё 0xF0, № 0xFC.
    {"cyrillic_a", "ru", {}, false, KEY_F, character(0xA0)},
    {"cyrillic_ya", "ru", {}, false, KEY_Z, character(0xEF)},
    {"cyrillic_capital_a", "ru", {KEY_LEFTSHIFT}, false, KEY_F, character(0x80)},
    {"cyrillic_yo", "ru", {}, false, KEY_GRAVE, character(0xF1)},
    {"cyrillic_capital_yo", "ru", {KEY_LEFTSHIFT}, false, KEY_GRAVE, character(0xF0)},
    {"numero_sign", "ru", {KEY_LEFTSHIFT}, false, KEY_3, character(0xFC)},
    {"cyrillic_digit", "ru", {}, false, KEY_5, character('5')},
    // A character CP866 has no place for: the euro sign (AltGr+E on a German keyboard).
    {"euro_sign", "de", {KEY_RIGHTALT}, false, KEY_E, character('?')},
    // ° is 0xF8 in CP866 (Shift and the key left of 1 on a German keyboard).
    {"degree_sign", "de", {KEY_LEFTSHIFT}, false, KEY_GRAVE, character(0xF8)},
    // A dead key gives nothing by itself.
    {"dead_circumflex", "de", {}, false, KEY_GRAVE, std::nullopt},
};

class WindowKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WindowKey, IsTheTerminalsKey) {
    const KeyCase& c = GetParam();
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref);
    ASSERT_NE(context, nullptr);
    const xkb_rule_names names{"evdev", "pc105", c.layout, "", ""};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    ASSERT_NE(keymap, nullptr) << c.layout;
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()),
                                                                 xkb_state_unref);
    // xkb's key codes are the kernel's plus 8.
    if (c.num_lock) {
        xkb_state_update_key(state.get(), KEY_NUMLOCK + 8, XKB_KEY_DOWN);
        xkb_state_update_key(state.get(), KEY_NUMLOCK + 8, XKB_KEY_UP);
    }
    for (const int held : c.held) xkb_state_update_key(state.get(), held + 8, XKB_KEY_DOWN);

    // The key itself as the protocol names it, by its kernel code.
    const std::optional<Key> got = WindowKeyOf(state.get(), XkbKeycode(c.key));
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
        EXPECT_EQ(static_cast<int>(*got), static_cast<int>(*c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowKey, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
