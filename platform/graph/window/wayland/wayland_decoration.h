// The frame a Wayland window draws itself (title bar, close button), through libdecor and
// its plugin, for a compositor that draws none. libdecor then owns the window's xdg_surface
// and xdg_toplevel: what they say comes through the Listener. Used on the window thread
// only, on the display the window's own loop reads (libdecor's objects are on its default
// queue).
#pragma once

struct libdecor;
struct libdecor_frame;
struct wl_display;
struct wl_surface;

class ClientDecoration {
  public:
    class Listener {
      public:
        // A new state for the window: `width` x `height` is the content area the compositor
        // offers in logical pixels (0 when it leaves the size to the window), `maximised`
        // whether it holds the window maximised or fullscreen; the listener sets the sizes to
        // the size it takes.
        virtual void Configure(int& width, int& height, bool maximised) = 0;
        // The user closed the window (its close button, or the compositor's own way).
        virtual void Close() = 0;
        // The frame changed: the window's surface must be committed.
        virtual void Commit() = 0;

      protected:
        ~Listener() = default;
    };

    ClientDecoration() = default;
    ~ClientDecoration() { Destroy(); }
    ClientDecoration(const ClientDecoration&) = delete;
    ClientDecoration& operator=(const ClientDecoration&) = delete;

    // Starts libdecor on `display` (its plugin loaded, the globals learnt), so that a
    // window kept off the screen until it is needed is framed at once then. False when
    // libdecor could not start.
    bool Start(wl_display* display);
    // Frames `surface`, titled `title` (its app_id the desktop entry's name), asks for it
    // maximised and maps it (its first, empty commit). False when libdecor could not frame it.
    bool Create(wl_surface* surface, const char* title, Listener& listener);
    bool Started() const { return context_ != nullptr; }
    // Handles what libdecor has waiting, without waiting itself.
    void Dispatch();
    // Takes the frame and libdecor's objects away; the surface stays the window's.
    void Destroy();

  private:
    libdecor* context_ = nullptr;
    libdecor_frame* frame_ = nullptr;
    Listener* listener_ = nullptr;
};
