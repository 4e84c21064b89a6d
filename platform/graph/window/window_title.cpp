#include "platform/graph/window/window_title.h"

#include <array>
#include <cstdlib>
#include <string>

namespace {

struct Name {
    std::string_view locale;  // empty for the untranslated name
    const char* name;
};

// Taken from the desktop entry when the build is configured, so that the menu and the window
// cannot name the program differently. The untranslated name comes first.
constexpr Name kNames[] = {
#include "window_names.inc"
};

const char* named(std::string_view locale) {
    for (const Name& entry : kNames)
        if (!entry.locale.empty() && entry.locale == locale) return entry.name;
    return nullptr;
}

}  // namespace

const char* WindowTitleFor(std::string_view locale) {
    // language[_COUNTRY][.ENCODING][@MODIFIER]: the encoding plays no part in the lookup.
    std::string_view modifier;
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at);
        locale = locale.substr(0, at);
    }
    locale = locale.substr(0, locale.find('.'));
    const std::string_view language = locale.substr(0, locale.find('_'));
    const std::array<std::string, 4> tried{
        std::string(locale) + std::string(modifier), std::string(locale),
        std::string(language) + std::string(modifier), std::string(language)};
    for (const std::string& candidate : tried)
        if (const char* name = named(candidate)) return name;
    return kNames[0].name;
}

const char* WindowTitle() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return WindowTitleFor(value);
    }
    return WindowTitleFor("");
}
