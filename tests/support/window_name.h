// What the program's window is called on the desktop, for the tests that look for it by its
// title. They run it in C.UTF-8 (or a locale the desktop entry has no name for), where the
// title is the entry's untranslated Name; the title's own tests try the other locales.
#pragma once

#include <string>

inline const std::string kWindowTitle = "Spokes";
