#include "platform/graph/window/wayland/wayland_sizing.h"

void WaylandSizing::Configured(int offered_width, int offered_height, int screen_width,
                               int screen_height, bool maximised) {
    configures_++;
    if (offered_width > 0 && offered_height > 0) {
        width_ = offered_width;
        height_ = offered_height;
        // Only the first: mutter maximises in a second configure before the first buffer,
        // and its map animation, which the whole picture waits out, starts with that buffer.
        size_stated_ = size_stated_ || (maximised && configures_ == 1);
    } else if (width_ == 0) {
        // Ours to pick (a floating window): the screen's area, as on a bare X server.
        width_ = screen_width, height_ = screen_height;
    }
}

// The fractional scale the buffers are to have, in 120ths (0: an integer scale): the one
// the compositor prefers, or where it states none, the one its output's sizes tell.
int WaylandSizing::wanted_fraction(const OutputScale& outputs) const {
    if (states_fraction_) return preferred_fraction_;
    return viewport_ ? outputs.derived_fraction : 0;
}

BufferGeometry WaylandSizing::Wanted(const OutputScale& outputs) const {
    const int fraction = wanted_fraction(outputs);
    return {DevicePixels(width_, outputs.scale, fraction),
            DevicePixels(height_, outputs.scale, fraction), outputs.scale, fraction};
}

bool WaylandSizing::Changed(const OutputScale& outputs, const BufferGeometry& buffers) const {
    if (width_ <= 0) return false;
    const BufferGeometry wanted = Wanted(outputs);
    return wanted.fraction != buffers.fraction ||
           (wanted.fraction == 0 && wanted.scale != buffers.scale) ||
           wanted.width != buffers.width || wanted.height != buffers.height;
}

bool WaylandSizing::Decided(const OutputScale& outputs) const {
    const bool placed =
        configures_before_buffer_ >= 0 && (size_stated_ || configures_ > configures_before_buffer_);
    return placed && outputs.known && (!states_fraction_ || preferred_fraction_ > 0);
}

int DevicePixels(int logical, int scale, int fraction) {
    if (fraction > 0)
        return static_cast<int>((static_cast<long long>(logical) * fraction + 60) / 120);
    return logical * scale;
}
