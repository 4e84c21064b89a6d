// What the desktop calls the window: its title, the name the menu shows for the program (in
// the locale's language where the desktop entry has one), and the class that ties the window
// to that entry.
#pragma once

#include <string_view>

// The entry's file name: window managers and compositors match WM_CLASS and the app_id
// against it, whatever the title says.
inline constexpr const char* kWindowClass = "spokes";

// The entry's name for the locale `locale` (as LC_MESSAGES names it: "ru_RU.KOI8-R",
// "ru@latin", "C", or empty), looked up as a menu does: language_COUNTRY@MODIFIER,
// language_COUNTRY, language@MODIFIER, language, and the untranslated name where none of
// them has one. Always UTF-8, whatever encoding the locale names.
const char* WindowTitleFor(std::string_view locale);

// The title for the locale the program was started in: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty.
const char* WindowTitle();
