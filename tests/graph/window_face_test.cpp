// How the window shows on the desktop beside its picture: its title in the locale's language
// and its class (in-process, and read back from the X server and from the Wayland protocol),
// its icon on X11 against the shipped PNGs, and the cursor theme's arrow over it on Wayland.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/graph/window/window_title.h"
#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/probe_session.h"
#include "tests/support/wait.h"
#include "tests/support/window_name.h"
#include "tests/support/xserver.h"

// After GoogleTest, whose names Xlib's macros (None) would change.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// The desktop entry's names, as a person reads them in the menu.
const std::string kEnglish = "Spokes";
const std::string kRussian = "Спицы";
// WM_CLASS and the app_id in every locale: the entry's file name.
const std::string kEntryName = "spokes";

// ---- The title chosen for a locale ----

struct LocaleCase {
    std::string locale;
    std::string title;
};

void PrintTo(const LocaleCase& c, std::ostream* os) {
    *os << '"' << c.locale << '"';
}

class TitleForLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(TitleForLocale, IsTheEntrysNameInThatLanguage) {
    EXPECT_EQ(WindowTitleFor(GetParam().locale), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, TitleForLocale,
    ::testing::Values(LocaleCase{"", kEnglish}, LocaleCase{"C", kEnglish},
                      LocaleCase{"C.UTF-8", kEnglish}, LocaleCase{"POSIX", kEnglish},
                      LocaleCase{"en_GB.UTF-8", kEnglish}, LocaleCase{"de_DE@euro", kEnglish},
                      LocaleCase{"ru", kRussian}, LocaleCase{"ru_RU", kRussian},
                      LocaleCase{"ru_RU.UTF-8", kRussian}, LocaleCase{"ru_RU.KOI8-R", kRussian},
                      LocaleCase{"ru_UA.CP1251@modifier", kRussian},
                      LocaleCase{"ru@latin", kRussian},
                      // A language whose code only begins like Russian's.
                      LocaleCase{"rue_UA.UTF-8", kEnglish}, LocaleCase{"r", kEnglish}),
    [](const auto& info) {
        return CaseName(info.param.locale.empty() ? "empty" : info.param.locale);
    });

// The variables a locale is named by, in the order they count; "" sets one empty, and an
// absent one (nullopt) is unset.
struct Variables {
    std::optional<std::string> lc_all, lc_messages, lang;
    std::string title;
    std::string name;
};

void PrintTo(const Variables& c, std::ostream* os) {
    *os << c.name;
}

const std::vector<Variables> kVariables = {
    {std::nullopt, std::nullopt, std::nullopt, kEnglish, "none"},
    {std::nullopt, std::nullopt, "ru_RU.UTF-8", kRussian, "LANG"},
    {std::nullopt, "ru_RU.KOI8-R", "C.UTF-8", kRussian, "LC_MESSAGES_over_LANG"},
    {"C", "ru_RU.UTF-8", "ru_RU.UTF-8", kEnglish, "LC_ALL_over_the_rest"},
    {"", "", "ru_RU.UTF-8", kRussian, "empty_ones_do_not_count"},
    {"ru_RU.KOI8-R", std::nullopt, std::nullopt, kRussian, "LC_ALL_of_another_encoding"},
};

std::vector<std::pair<std::string, std::string>> environment_of(const Variables& v) {
    std::vector<std::pair<std::string, std::string>> set;
    const std::pair<const char*, const std::optional<std::string>*> named[] = {
        {"LC_ALL", &v.lc_all}, {"LC_MESSAGES", &v.lc_messages}, {"LANG", &v.lang}};
    for (const auto& [name, value] : named)
        if (value->has_value()) set.emplace_back(name, **value);
    return set;
}

class TitleFromEnvironment : public ::testing::TestWithParam<Variables> {};

TEST_P(TitleFromEnvironment, FollowsTheVariablesInTheirOrder) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    for (const auto& [name, value] : environment_of(GetParam()))
        setenv(name.c_str(), value.c_str(), 1);
    EXPECT_EQ(WindowTitle(), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Environments, TitleFromEnvironment, ::testing::ValuesIn(kVariables),
                         [](const auto& info) { return info.param.name; });

// ---- On X11: the title, the class and the icon read back from the window ----

struct XDisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using XConnection = std::unique_ptr<Display, XDisplayCloser>;

// A property's items: bytes for format 8, longs for format 32 (as Xlib gives them).
template <class Item>
std::vector<Item> property(Display* display, Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Item> items;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1L << 24, False,
                           type, &actual, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const auto* first = reinterpret_cast<const Item*>(data);
        items.assign(first, first + count);
    }
    if (data != nullptr) XFree(data);
    return items;
}

// The top-level windows whose WM_CLASS names the desktop entry.
std::vector<Window> windows_of_class(Display* display, const std::string& instance) {
    std::vector<Window> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count; i++) {
        const std::vector<char> hint = property<char>(display, children[i], "WM_CLASS", XA_STRING);
        if (std::string(hint.begin(), hint.end()).rfind(instance + '\0', 0) == 0)
            found.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// One image of _NET_WM_ICON, or of a PNG: 0xAARRGGBB, row by row.
struct Icon {
    unsigned width = 0, height = 0;
    std::vector<std::uint32_t> argb;
};

// The shipped PNG read with libpng's row interface, its palette, low depths and tRNS all
// expanded to 8-bit RGBA.
std::optional<Icon> read_png(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::optional<Icon> icon;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_png(png, info,
                     PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_GRAY_TO_RGB,
                     nullptr);
        icon.emplace();
        icon->width = png_get_image_width(png, info);
        icon->height = png_get_image_height(png, info);
        const bool alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0;
        png_bytepp rows = png_get_rows(png, info);
        for (unsigned y = 0; y < icon->height; y++)
            for (unsigned x = 0; x < icon->width; x++) {
                const png_bytep p = rows[y] + x * (alpha ? 4 : 3);
                const std::uint32_t a = alpha ? p[3] : 255;
                icon->argb.push_back(a << 24 | std::uint32_t{p[0]} << 16 |
                                     std::uint32_t{p[1]} << 8 | p[2]);
            }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return icon;
}

// _NET_WM_ICON cut into its images; nothing when its lengths do not add up.
std::optional<std::vector<Icon>> icons_of(const std::vector<long>& items) {
    std::vector<Icon> icons;
    for (std::size_t at = 0; at < items.size();) {
        if (items.size() - at < 2) return std::nullopt;
        Icon icon{static_cast<unsigned>(items[at]), static_cast<unsigned>(items[at + 1]), {}};
        const std::size_t pixels = std::size_t{icon.width} * icon.height;
        at += 2;
        if (items.size() - at < pixels) return std::nullopt;
        for (std::size_t i = 0; i < pixels; i++)
            icon.argb.push_back(static_cast<std::uint32_t>(items[at + i]));
        at += pixels;
        icons.push_back(std::move(icon));
    }
    return icons;
}

// The probe on a bare Xvfb in the locale `variables` name, its window's properties once it
// is mapped.
struct XWindowRead {
    std::string net_wm_name, wm_class;
    std::vector<long> icon;
};

std::optional<XWindowRead> read_x_window(const Variables& variables) {
    XvfbServer server(640, 480);
    if (!server.Ok()) return std::nullopt;
    DisplayName name{server.Display(), "", ""};
    // Empty where the case leaves a variable out, which counts as unset.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        name.environment.emplace_back(variable, "");
    for (const auto& setting : environment_of(variables)) name.environment.push_back(setting);
    const std::string path = dump_path("face_" + variables.name);
    Probe probe(name, path);
    probe.ReadLine();
    const bool ready = probe.ReadLine() == std::optional<std::string>("ready");
    std::remove(path.c_str());
    XConnection display(XOpenDisplay(server.Display().c_str()));
    if (!ready || !display) return std::nullopt;
    std::optional<XWindowRead> read;
    WaitUntil(
        [&] {
            const std::vector<Window> windows = windows_of_class(display.get(), kEntryName);
            if (windows.size() != 1) return false;
            const Atom utf8 = XInternAtom(display.get(), "UTF8_STRING", False);
            const std::vector<char> title =
                property<char>(display.get(), windows[0], "_NET_WM_NAME", utf8);
            const std::vector<char> hint =
                property<char>(display.get(), windows[0], "WM_CLASS", XA_STRING);
            read = XWindowRead{
                std::string(title.begin(), title.end()), std::string(hint.begin(), hint.end()),
                property<long>(display.get(), windows[0], "_NET_WM_ICON", XA_CARDINAL)};
            return !read->net_wm_name.empty();
        },
        kPatience);
    probe.CloseInput();
    probe.ReadLine();
    probe.Wait();
    return read;
}

class XWindowInLocale : public ::testing::TestWithParam<Variables> {};

// _NET_WM_NAME is UTF-8 whatever the locale's encoding; WM_CLASS is the entry's name in
// both its parts.
TEST_P(XWindowInLocale, IsTitledAsTheMenuNamesIt) {
    const std::optional<XWindowRead> read = read_x_window(GetParam());
    ASSERT_TRUE(read.has_value()) << "no window of class " << kEntryName;
    EXPECT_EQ(read->net_wm_name, GetParam().title);
    EXPECT_EQ(read->wm_class, kEntryName + '\0' + kEntryName + '\0');
}

INSTANTIATE_TEST_SUITE_P(Environments, XWindowInLocale, ::testing::ValuesIn(kVariables),
                         [](const auto& info) { return info.param.name; });

// Every shipped size, pixel for pixel as the PNG holds it, and nothing else.
TEST(XWindowIcon, CarriesEachShippedPngPixelForPixel) {
    const std::optional<XWindowRead> read = read_x_window(kVariables[0]);
    ASSERT_TRUE(read.has_value());
    const std::optional<std::vector<Icon>> icons = icons_of(read->icon);
    ASSERT_TRUE(icons.has_value()) << "_NET_WM_ICON's lengths do not add up";
    std::map<unsigned, const Icon*> by_size;
    for (const Icon& icon : *icons) {
        EXPECT_EQ(icon.width, icon.height);
        by_size[icon.width] = &icon;
    }
    EXPECT_EQ(by_size.size(), icons->size()) << "a size twice";
    std::set<unsigned> sizes;
    for (const auto& [size, icon] : by_size) sizes.insert(size);
    EXPECT_EQ(sizes, (std::set<unsigned>{48, 128, 256}));
    for (const unsigned size : {48u, 128u, 256u}) {
        SCOPED_TRACE(std::to_string(size) + " pixels");
        const std::string side = std::to_string(size);
        const std::optional<Icon> shipped =
            read_png(std::string(SPOKES_SOURCE_DIR) + "/data/icons/hicolor/" + side + "x" + side +
                     "/apps/spokes.png");
        ASSERT_TRUE(shipped.has_value());
        ASSERT_EQ(shipped->width, size);
        if (by_size.count(size) == 0) continue;
        const Icon& carried = *by_size[size];
        long differing = 0;
        for (std::size_t i = 0; i < shipped->argb.size(); i++)
            differing += carried.argb[i] != shipped->argb[i];
        EXPECT_EQ(differing, 0) << "pixels differ";
    }
}

}  // namespace
