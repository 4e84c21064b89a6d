// How the window shows on the desktop beside its picture: its title in the locale's language
// and its class (in-process, and read back from the X server and from the Wayland protocol),
// its icon on X11 against the shipped PNGs, and the cursor theme's arrow over it on Wayland.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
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
#include <X11/extensions/Xfixes.h>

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

std::optional<Icon> shipped_png(unsigned size) {
    const std::string side = std::to_string(size);
    return read_png(std::string(SPOKES_SOURCE_DIR) + "/data/icons/hicolor/" + side + "x" + side +
                    "/apps/spokes.png");
}

// `png` shrunk to `size` by the mean of each block weighted by opacity, each block's sums
// read from a table of sums over the rectangles from the top-left corner.
Icon shrunk(const Icon& png, unsigned size) {
    const unsigned n = png.width, factor = n / size;
    // sums[c][(y * (n + 1)) + x]: channel c (alpha, then each colour times alpha) over the
    // rows above y and the columns left of x.
    std::vector<std::vector<double>> sums(4, std::vector<double>((n + 1) * (n + 1), 0));
    for (unsigned y = 0; y < n; y++)
        for (unsigned x = 0; x < n; x++) {
            const std::uint32_t p = png.argb[y * n + x];
            const double a = p >> 24;
            const double values[4] = {a, a * (p >> 16 & 0xff), a * (p >> 8 & 0xff), a * (p & 0xff)};
            for (int c = 0; c < 4; c++)
                sums[c][(y + 1) * (n + 1) + x + 1] = values[c] + sums[c][y * (n + 1) + x + 1] +
                                                     sums[c][(y + 1) * (n + 1) + x] -
                                                     sums[c][y * (n + 1) + x];
        }
    Icon out{size, size, {}};
    for (unsigned y = 0; y < size; y++)
        for (unsigned x = 0; x < size; x++) {
            double block[4];
            const unsigned top = y * factor, left = x * factor;
            const unsigned bottom = top + factor, right = left + factor;
            for (int c = 0; c < 4; c++)
                block[c] = sums[c][bottom * (n + 1) + right] - sums[c][top * (n + 1) + right] -
                           sums[c][bottom * (n + 1) + left] + sums[c][top * (n + 1) + left];
            std::uint32_t pixel =
                static_cast<std::uint32_t>(std::lround(block[0] / (factor * factor))) << 24;
            for (int c = 1; c < 4 && block[0] > 0; c++)
                pixel |= static_cast<std::uint32_t>(std::lround(block[c] / block[0]))
                         << (24 - 8 * c);
            out.argb.push_back(pixel);
        }
    return out;
}

// Every shipped size pixel for pixel as the PNG holds it, and the smaller sizes panels use
// shrunk from them, and nothing else.
TEST(XWindowIcon, CarriesTheShippedPngsAndSmallerSizesMadeFromThem) {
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
    EXPECT_EQ(sizes, (std::set<unsigned>{16, 24, 32, 48, 64, 128, 256}));
    // Each size and the shipped PNG it is, or is made from.
    const std::pair<unsigned, unsigned> made[] = {{256, 256}, {128, 128}, {48, 48}, {64, 128},
                                                  {32, 128},  {24, 48},   {16, 48}};
    for (const auto& [size, from] : made) {
        SCOPED_TRACE(std::to_string(size) + " pixels");
        const std::optional<Icon> png = shipped_png(from);
        ASSERT_TRUE(png.has_value());
        ASSERT_EQ(png->width, from);
        if (by_size.count(size) == 0) continue;
        const Icon expected = size == from ? *png : shrunk(*png, size);
        const Icon& carried = *by_size[size];
        long differing = 0;
        std::ostringstream first;
        for (std::size_t i = 0; i < expected.argb.size(); i++) {
            if (carried.argb[i] == expected.argb[i]) continue;
            if (differing++ == 0)
                first << " (first at " << i % size << ", " << i / size << ": " << std::hex
                      << carried.argb[i] << ", expected " << expected.argb[i] << ")";
        }
        EXPECT_EQ(differing, 0) << "pixels differ" << first.str();
    }
}

// The icon and the class are there when the window is first mapped, where a window manager
// reads them: the test redirects the maps as a window manager does, reads both properties
// at the window's map request, and only then maps it.
TEST(XWindowIcon, IsSetBeforeTheWindowIsFirstShown) {
    XvfbServer server(640, 480);
    ASSERT_TRUE(server.Ok());
    XConnection display(XOpenDisplay(server.Display().c_str()));
    ASSERT_TRUE(display);
    Display* d = display.get();
    XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
    XSync(d, False);
    const std::string path = dump_path("face_before_map");
    Probe probe(server.Display(), path);
    std::optional<std::pair<std::string, bool>> at_request;  // WM_CLASS, and an icon
    WaitUntil(
        [&] {
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == MapRequest) {
                    const Window w = event.xmaprequest.window;
                    const std::vector<char> hint = property<char>(d, w, "WM_CLASS", XA_STRING);
                    at_request.emplace(std::string(hint.begin(), hint.end()),
                                       !property<long>(d, w, "_NET_WM_ICON", XA_CARDINAL).empty());
                    XMapWindow(d, w);
                } else if (event.type == ConfigureRequest) {
                    const XConfigureRequestEvent& r = event.xconfigurerequest;
                    XWindowChanges changes{r.x,     r.y,     r.width, r.height, r.border_width,
                                           r.above, r.detail};
                    XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask), &changes);
                }
            }
            // Until the server has mapped it: the probe, told to end next, would otherwise
            // destroy the window before the server reads this map.
            XSync(d, False);
            return at_request.has_value();
        },
        kPatience);
    ASSERT_TRUE(at_request.has_value()) << "the window was never mapped";
    EXPECT_EQ(at_request->first, kEntryName + '\0' + kEntryName + '\0');
    EXPECT_TRUE(at_request->second) << "no _NET_WM_ICON when the window was to be mapped";
    probe.CloseInput();
    probe.ReadLine();
    probe.Wait();
    std::remove(path.c_str());
}

// ---- On Wayland: the title and app_id, and the cursor over the window ----

// The cursor's first image of nominal size `size`, read from the theme's Xcursor file: a
// header and a table of contents of chunks, each image chunk its size, hot spot and
// premultiplied ARGB pixels (all little-endian 32-bit words).
struct CursorImage {
    unsigned width = 0, height = 0, hot_x = 0, hot_y = 0;
    std::vector<std::uint32_t> argb;
};

std::optional<CursorImage> read_xcursor(const std::string& path, unsigned size) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    const auto word = [&](std::size_t at) -> std::optional<std::uint32_t> {
        if (at + 4 > bytes.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; i--) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    constexpr std::uint32_t kImageChunk = 0xfffd0002;
    if (bytes.rfind("Xcur", 0) != 0 || !word(12)) return std::nullopt;
    for (std::uint32_t entry = 0; entry < *word(12); entry++) {
        const std::size_t toc = 16 + entry * 12;
        if (!word(toc + 8) || *word(toc) != kImageChunk || *word(toc + 4) != size) continue;
        const std::size_t chunk = *word(toc + 8);
        if (!word(chunk + 32)) return std::nullopt;
        CursorImage image{
            *word(chunk + 16), *word(chunk + 20), *word(chunk + 24), *word(chunk + 28), {}};
        for (std::size_t i = 0; i < std::size_t{image.width} * image.height; i++) {
            const std::optional<std::uint32_t> pixel = word(chunk + 36 + i * 4);
            if (!pixel) return std::nullopt;
            image.argb.push_back(*pixel);
        }
        return image;
    }
    return std::nullopt;
}

// The theme the window is told to use, and one the compositors do not show by themselves,
// so that its arrow on the screen is the window's doing.
const std::string kCursorTheme = "Breeze_Snow";
constexpr unsigned kCursorSize = 24;

// Where the opaque pixels of `cursor` (with its hot spot at (x, y)) differ from `shot`;
// empty when none does.
std::string compare_cursor(const Screenshot& shot, const CursorImage& cursor, int x, int y) {
    long opaque = 0, differing = 0;
    for (unsigned j = 0; j < cursor.height; j++)
        for (unsigned i = 0; i < cursor.width; i++) {
            const std::uint32_t pixel = cursor.argb[j * cursor.width + i];
            const int sx = x - static_cast<int>(cursor.hot_x) + static_cast<int>(i);
            const int sy = y - static_cast<int>(cursor.hot_y) + static_cast<int>(j);
            if (pixel >> 24 != 0xff || sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height)
                continue;
            opaque++;
            differing += shot.At(sx, sy) != (pixel & 0xffffff);
        }
    if (opaque == 0) return "the arrow has no opaque pixel on the screen";
    if (differing == 0) return "";
    return std::to_string(differing) + " of the arrow's " + std::to_string(opaque) +
           " opaque pixels differ";
}

// What WAYLAND_DEBUG=client logged of the window's toplevel and of its pointers.
struct PointerReading {
    std::vector<std::string> titles, app_ids;
    int enters = 0;     // on the window's surface, by the pointer that sets its cursor
    int elsewhere = 0;  // on other surfaces (libdecor's), by that pointer
    std::string fault;  // an enter of that pointer answered wrongly
};

PointerReading read_pointers(const std::string& log) {
    static const std::regex kMessage(
        R"(^\[\s*[0-9.]+\]\s+(?:\{[^}]*\}\s+)?(-> )?(\w+@[0-9]+)\.(\w+)\((.*)\)\s*$)");
    static const std::regex kEnter(R"(^([0-9]+), (wl_surface@[0-9]+|nil), .*)");
    static const std::regex kSetCursor(
        R"(^([0-9]+), (wl_surface@[0-9]+|nil), -?[0-9]+, -?[0-9]+$)");
    static const std::regex kString(R"re(^"(.*)"$)re");
    PointerReading reading;
    std::string surface;
    struct Enter {
        std::string pointer, serial, surface;
    };
    std::vector<Enter> enters;
    std::map<std::pair<std::string, std::string>, std::string> cursors;  // (pointer, serial)
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m, a;
        if (!std::regex_match(line, m, kMessage)) continue;
        const bool request = m[1].matched;
        const std::string object = m[2], message = m[3], arguments = m[4];
        if (request && message == "get_xdg_surface") {
            const auto at = arguments.find("wl_surface@");
            if (at != std::string::npos)
                surface = arguments.substr(at, arguments.find_first_of(",)", at) - at);
        } else if (request && (message == "set_title" || message == "set_app_id") &&
                   object.rfind("xdg_toplevel@", 0) == 0 &&
                   std::regex_match(arguments, a, kString)) {
            (message == "set_title" ? reading.titles : reading.app_ids).push_back(a[1]);
        } else if (!request && message == "enter" && object.rfind("wl_pointer@", 0) == 0 &&
                   std::regex_match(arguments, a, kEnter)) {
            enters.push_back({object, a[1], a[2]});
        } else if (request && message == "set_cursor" &&
                   std::regex_match(arguments, a, kSetCursor)) {
            cursors[{object, a[1]}] = a[2];
        }
    }
    // The window's pointer is the one that answers an enter on its surface.
    std::set<std::string> ours;
    for (const Enter& e : enters)
        if (e.surface == surface && cursors.count({e.pointer, e.serial}) != 0)
            ours.insert(e.pointer);
    if (ours.empty()) reading.fault = "no pointer set a cursor on entering " + surface;
    for (const Enter& e : enters) {
        if (ours.count(e.pointer) == 0 || !reading.fault.empty()) continue;
        const auto cursor = cursors.find({e.pointer, e.serial});
        if (e.surface == surface) {
            reading.enters++;
            if (cursor == cursors.end() || cursor->second == "nil")
                reading.fault = "enter " + e.serial + " on the window set no cursor surface";
        } else if (reading.elsewhere++, cursor != cursors.end()) {
            reading.fault =
                "enter " + e.serial + " on " + e.surface + " (not the window's) set a cursor";
        }
    }
    return reading;
}

// How each compositor shows its pointer: weston draws it into its output; sway (wlroots)
// makes it the X cursor of its output's window, read back through XFixes.
enum class Compositor { Weston, Sway };

struct CursorCase {
    Compositor compositor;
    int scale;
};

std::string cursor_case_name(const CursorCase& c) {
    return std::string(c.compositor == Compositor::Weston ? "weston" : "sway") + "_scale" +
           std::to_string(c.scale);
}

void PrintTo(const CursorCase& c, std::ostream* os) {
    *os << cursor_case_name(c);
}

// The X server's cursor now, as XFixes gives it (premultiplied ARGB, as the theme's file).
std::optional<CursorImage> x_cursor(const std::string& display_name) {
    XConnection display(XOpenDisplay(display_name.c_str()));
    if (!display) return std::nullopt;
    XFixesCursorImage* shown = XFixesGetCursorImage(display.get());
    if (shown == nullptr) return std::nullopt;
    CursorImage image{shown->width, shown->height, shown->xhot, shown->yhot, {}};
    for (std::size_t i = 0; i < std::size_t{image.width} * image.height; i++)
        image.argb.push_back(static_cast<std::uint32_t>(shown->pixels[i]));
    XFree(shown);
    return image;
}

std::string compare_x_cursor(const std::string& display, const CursorImage& arrow) {
    const std::optional<CursorImage> shown = x_cursor(display);
    if (!shown) return "no cursor from XFixes";
    if (shown->width != arrow.width || shown->height != arrow.height ||
        shown->hot_x != arrow.hot_x || shown->hot_y != arrow.hot_y)
        return "the X cursor is " + std::to_string(shown->width) + "x" +
               std::to_string(shown->height) + ", its hot spot at (" +
               std::to_string(shown->hot_x) + ", " + std::to_string(shown->hot_y) + ")";
    long differing = 0;
    for (std::size_t i = 0; i < arrow.argb.size(); i++)
        differing += shown->argb[i] != arrow.argb[i];
    return differing == 0 ? "" : std::to_string(differing) + " of the X cursor's pixels differ";
}

class WaylandWindowFace : public ::testing::TestWithParam<CursorCase> {};

// The pointer brought over the window twice: each enter sets the theme's arrow at the
// output's scale, that arrow is what shows, and an enter elsewhere (libdecor's title bar)
// is left alone; the title is the Russian name, in UTF-8, and the app_id the entry's name.
TEST_P(WaylandWindowFace, EachEnterShowsTheThemesArrow) {
    const CursorCase c = GetParam();
    const bool on_weston = c.compositor == Compositor::Weston;
    // The output's device pixels, from the X screen's top left, with room beside them.
    const int width = on_weston ? 1024 * c.scale : 1024, height = on_weston ? 768 * c.scale : 768;
    XvfbServer x(width + 256, height + 256);
    ASSERT_TRUE(x.Ok());
    std::unique_ptr<WaylandCompositor> weston;
    std::unique_ptr<NestedCompositor> sway;
    DisplayName name;
    if (on_weston) {
        weston =
            std::make_unique<WaylandCompositor>(WaylandCompositor::Backend::X11, x.Display(), 1024,
                                                768, WaylandCompositor::XWayland::No, c.scale);
        ASSERT_TRUE(weston->Ok());
        name = DisplayName{"", weston->RuntimeDir(), weston->Socket()};
    } else {
        sway = std::make_unique<NestedCompositor>(
            NestedCompositor::Kind::Sway, x.Display(), 1,
            "output X11-1 scale " + std::to_string(c.scale) + "\n");
        ASSERT_TRUE(sway->Ok());
        name = DisplayName{"", sway->RuntimeDir(), sway->Socket()};
    }
    const std::optional<CursorImage> arrow =
        read_xcursor("/usr/share/icons/" + kCursorTheme + "/cursors/left_ptr",
                     kCursorSize * static_cast<unsigned>(c.scale));
    ASSERT_TRUE(arrow.has_value()) << kCursorTheme << " has no arrow of that size";
    name.environment = {{"WAYLAND_DEBUG", "client"},
                        {"XCURSOR_THEME", kCursorTheme},
                        {"XCURSOR_SIZE", std::to_string(kCursorSize)},
                        {"LC_ALL", "ru_RU.UTF-8"}};
    const int outside_x = width + 200, outside_y = height + 200;
    ASSERT_TRUE(MovePointer(x.Display(), outside_x, outside_y));
    const std::string path = dump_path("face_" + cursor_case_name(c));
    const std::string log_path = path + "_protocol";
    Probe probe(name, path, log_path);
    probe.ReadLine();
    ASSERT_EQ(probe.ReadLine(), std::optional<std::string>("ready"));
    const std::optional<Surface> copy = read_dump(path);
    ASSERT_TRUE(copy.has_value());
    // Over the middle of the picture, then away and back to another place on it. (The
    // compositor may give the window the pointer as it maps, where its own pointer was.)
    const std::pair<int, int> places[] = {{width / 2, height / 2 + 40},
                                          {width / 3, height * 2 / 3}};
    int visit = 0;
    for (const auto& place : places) {
        const int px = place.first, py = place.second;
        SCOPED_TRACE("visit " + std::to_string(++visit));
        const int before = read_pointers(ReadFile(log_path)).enters;
        ASSERT_TRUE(MovePointer(x.Display(), px, py));
        if (!on_weston && visit > 1) {
            ASSERT_TRUE(sway->Run({"swaymsg", "workspace", "1"}));
        }
        EXPECT_TRUE(
            WaitUntil([&] { return read_pointers(ReadFile(log_path)).enters > before; }, kPatience))
            << read_pointers(ReadFile(log_path)).fault;
        if (on_weston) {
            EXPECT_EQ(wait_for_capture(x.Display(), "",
                                       [&](const Screenshot& shot) {
                                           return compare_cursor(shot, *arrow, px, py);
                                       }),
                      "");
        } else {
            std::string verdict;
            WaitUntil([&] { return (verdict = compare_x_cursor(x.Display(), *arrow)).empty(); },
                      kPatience);
            EXPECT_EQ(verdict, "");
        }
        // The picture stays one to one around the arrow.
        const Rect around{px - 64 * c.scale, py - 64 * c.scale, px + 64 * c.scale,
                          py + 64 * c.scale};
        EXPECT_EQ(wait_for_capture(
                      x.Display(), "",
                      [&](const Screenshot& shot) { return FindOnScreen(shot, *copy, around); }),
                  "");
        // Away: out of weston's output; sway, whose output never sees the X pointer leave,
        // switches to an empty workspace as a person would, and back.
        ASSERT_TRUE(MovePointer(x.Display(), outside_x, outside_y));
        if (!on_weston) {
            ASSERT_TRUE(sway->Run({"swaymsg", "workspace", "2"}));
        }
    }
    // Over libdecor's title bar, just above the picture, which reaches the foot of weston's
    // output: libdecor's surface, whose cursor the window leaves to libdecor.
    if (on_weston) {
        const int title_bar = (768 - copy->height / c.scale - 12) * c.scale;
        ASSERT_TRUE(MovePointer(x.Display(), width / 2, title_bar));
        EXPECT_TRUE(
            WaitUntil([&] { return read_pointers(ReadFile(log_path)).elsewhere > 0; }, kPatience))
            << "no enter on the title bar";
        ASSERT_TRUE(MovePointer(x.Display(), outside_x, outside_y));
    }
    probe.CloseInput();
    EXPECT_EQ(probe.ReadLine(), "held");
    EXPECT_EQ(probe.Wait(), 0);
    const PointerReading reading = read_pointers(ReadFile(log_path));
    EXPECT_EQ(reading.fault, "");
    EXPECT_GE(reading.enters, 2);
    EXPECT_EQ(reading.titles, std::vector<std::string>{kRussian});
    EXPECT_EQ(reading.app_ids, std::vector<std::string>{kEntryName});
    std::remove(path.c_str());
    std::remove(log_path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandWindowFace,
                         ::testing::Values(CursorCase{Compositor::Weston, 1},
                                           CursorCase{Compositor::Weston, 2},
                                           CursorCase{Compositor::Sway, 1},
                                           CursorCase{Compositor::Sway, 2}),
                         [](const auto& info) { return cursor_case_name(info.param); });

}  // namespace
