// The Wayland window's size and scale: what the compositor has said of them, and what follows
// from it (the buffers' device pixels, and when the desktop has decided the window's size).
// It calls nothing: the window feeds it the compositor's events as they come and what its
// outputs tell, so a scripted sequence of them can drive it as well.
#pragma once

// What the outputs tell of the surface's scale at one moment (WaylandConnection's view).
struct OutputScale {
    int scale = 1;             // the integer buffer scale
    int derived_fraction = 0;  // in 120ths, from an output's sizes (0: none, or whole)
    bool known = true;         // the surface is on an output, or every output has one scale
};

// The buffers' geometry: device pixels, and the scale they were made for.
struct BufferGeometry {
    int width = 0, height = 0;
    int scale = 1;     // the integer buffer scale, where fraction is 0
    int fraction = 0;  // in 120ths; 0: an integer scale
};

class WaylandSizing {
  public:
    // What the compositor offers the surface: a fractional scale it states
    // (wp_fractional_scale_v1), and a viewport to show a buffer at a logical size.
    void Offered(bool states_fraction, bool viewport) {
        states_fraction_ = states_fraction, viewport_ = viewport;
    }
    // The scale the compositor prefers for the surface, in 120ths.
    void PreferredFraction(int fraction) { preferred_fraction_ = fraction; }
    // A configure: the toplevel's size, or 0 where the size is ours to pick, which the first
    // time is `screen`, the output's logical size. `maximised`: it states the window
    // maximised or fullscreen.
    void Configured(int offered_width, int offered_height, int screen_width, int screen_height,
                    bool maximised = false);
    // The first buffer is handed over: unless a configure has stated the size already, the
    // configure after this one is the desktop's decision (a tiling compositor gives the
    // window its tile only once it has a picture).
    void Mapped() { configures_before_buffer_ = configures_; }

    int Configures() const { return configures_; }
    int Width() const { return width_; }  // the client area in logical pixels
    int Height() const { return height_; }

    // The buffers the client area needs now.
    BufferGeometry Wanted(const OutputScale& outputs) const;
    // Whether `buffers` (the ones in use) are not the ones wanted now.
    bool Changed(const OutputScale& outputs, const BufferGeometry& buffers) const;
    // Whether the desktop has decided the window's size and the device pixels are the ones to
    // stay: once the first buffer is handed over (or is to be), where the first configure
    // stated the window maximised or fullscreen at a size of the compositor's, else at the
    // configure after that buffer; on a known output, and where the compositor states a
    // fractional scale, once it has.
    bool Decided(const OutputScale& outputs) const;

  private:
    int wanted_fraction(const OutputScale& outputs) const;

    bool states_fraction_ = false, viewport_ = false;
    int preferred_fraction_ = 0;  // 0 until the compositor has said
    int width_ = 0, height_ = 0;
    int configures_ = 0;
    int configures_before_buffer_ = -1;  // -1: no buffer yet
    // The first configure stated the maximised or fullscreen size: the compositor has
    // placed the window already, and no later configure need be waited for.
    bool size_stated_ = false;
};

// A logical length in device pixels: at a fractional scale (in 120ths) the protocol's
// rounding, half away from zero, of the length times the scale.
int DevicePixels(int logical, int scale, int fraction);
