#include "platform/graph/window/sdl/window_face.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstddef>

#include "platform/graph/window/window_title.h"

namespace {

struct EmbeddedPng {
    const unsigned char* bytes;
    std::size_t size;
};

// The shipped hicolor PNGs (48, 128 and 256 pixels), made into arrays at build time: a
// panel picks the size nearest its own.
#include "window_icons.inc"

// Appends the PNG's width, height and pixels; false if it cannot be decoded.
bool append_decoded(const EmbeddedPng& png, std::vector<std::uint32_t>& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.bytes, png.size) == 0) return false;
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return false;
    }
    out.push_back(image.width);
    out.push_back(image.height);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        out.push_back(std::uint32_t{rgba[i + 3]} << 24 | std::uint32_t{rgba[i]} << 16 |
                      std::uint32_t{rgba[i + 1]} << 8 | rgba[i + 2]);
    return true;
}

}  // namespace

std::vector<std::uint32_t> IconPixels() {
    std::vector<std::uint32_t> pixels;
    for (const EmbeddedPng& png : kShippedIcons)
        if (!append_decoded(png, pixels)) return {};
    return pixels;
}

void XSetDesktopFace(Display* display, Window window) {
    // Xlib takes a format-32 property as an array of long, whatever its width.
    const std::vector<std::uint32_t> pixels = IconPixels();
    if (!pixels.empty()) {
        const std::vector<unsigned long> longs(pixels.begin(), pixels.end());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(longs.data()),
                        static_cast<int>(longs.size()));
    }
    // Both parts the entry's name: desktops lower-case the class, or take the instance,
    // when they look for the entry.
    XClassHint hint{const_cast<char*>(kWindowClass), const_cast<char*>(kWindowClass)};
    XSetClassHint(display, window, &hint);
}
