#include "platform/graph/window/sdl/window_face.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <png.h>

#include <cstddef>
#include <optional>
#include <utility>

#include "platform/graph/window/window_title.h"

namespace {

struct EmbeddedPng {
    const unsigned char* bytes;
    std::size_t size;
};

// The shipped hicolor PNGs (48, 128 and 256 pixels), made into arrays at build time.
#include "window_icons.inc"

struct Image {
    unsigned size = 0;                // square
    std::vector<std::uint32_t> argb;  // row by row
};

std::optional<Image> decoded(const EmbeddedPng& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.bytes, png.size) == 0) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
    if (image.width != image.height ||
        png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    Image out{image.width, {}};
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        out.argb.push_back(std::uint32_t{rgba[i + 3]} << 24 | std::uint32_t{rgba[i]} << 16 |
                           std::uint32_t{rgba[i + 1]} << 8 | rgba[i + 2]);
    return out;
}

// `image` made `factor` times smaller, each pixel the mean of its block weighted by
// opacity (so that the transparent pixels' colour does not darken the edges), rounded to
// nearest.
Image reduced(const Image& image, unsigned factor) {
    Image out{image.size / factor, {}};
    for (unsigned y = 0; y < out.size; y++)
        for (unsigned x = 0; x < out.size; x++) {
            std::uint64_t alpha = 0, red = 0, green = 0, blue = 0;
            for (unsigned j = 0; j < factor; j++)
                for (unsigned i = 0; i < factor; i++) {
                    const std::uint32_t p =
                        image.argb[(y * factor + j) * image.size + x * factor + i];
                    const std::uint64_t a = p >> 24;
                    alpha += a;
                    red += a * (p >> 16 & 0xff);
                    green += a * (p >> 8 & 0xff);
                    blue += a * (p & 0xff);
                }
            const std::uint64_t area = std::uint64_t{factor} * factor;
            const auto mean = [&](std::uint64_t weighted) {
                return alpha == 0 ? 0 : static_cast<std::uint32_t>((weighted + alpha / 2) / alpha);
            };
            out.argb.push_back(static_cast<std::uint32_t>((alpha + area / 2) / area) << 24 |
                               mean(red) << 16 | mean(green) << 8 | mean(blue));
        }
    return out;
}

// The sizes panels and task switchers draw at and no PNG is shipped for, each a whole
// fraction of a shipped one, so that no window manager has to scale the icon itself (most
// take the nearest pixel, which frays the spokes).
struct Derived {
    unsigned size, from;
};
constexpr Derived kDerived[] = {{16, 48}, {24, 48}, {32, 128}, {64, 128}};

}  // namespace

std::vector<std::uint32_t> IconPixels() {
    std::vector<Image> images;
    for (const EmbeddedPng& png : kShippedIcons) {
        std::optional<Image> image = decoded(png);
        if (!image) return {};
        images.push_back(std::move(*image));
    }
    const std::size_t shipped = images.size();
    for (const Derived& wanted : kDerived)
        for (std::size_t i = 0; i < shipped; i++)
            if (images[i].size == wanted.from)
                images.push_back(reduced(images[i], wanted.from / wanted.size));
    std::vector<std::uint32_t> pixels;
    for (const Image& image : images) {
        pixels.push_back(image.size);
        pixels.push_back(image.size);
        pixels.insert(pixels.end(), image.argb.begin(), image.argb.end());
    }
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
