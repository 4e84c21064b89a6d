#include "platform/graph/window/wayland/wayland_decoration.h"

#include <libdecor.h>
#include <wayland-client.h>

#include "platform/graph/window/window_title.h"

namespace {

ClientDecoration::Listener& listener_of(void* data) {
    return *static_cast<ClientDecoration::Listener*>(data);
}

void commit(libdecor_frame* frame, int width, int height, libdecor_configuration* configuration) {
    libdecor_state* state = libdecor_state_new(width, height);
    libdecor_frame_commit(frame, state, configuration);
    libdecor_state_free(state);
}

void frame_configure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
    int width = 0, height = 0;
    libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
    const bool maximised =
        libdecor_configuration_get_window_state(configuration, &state) &&
        (state & (LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN)) != 0;
    if (!libdecor_configuration_get_content_size(configuration, frame, &width, &height)) {
        width = height = 0;
        listener_of(data).Configure(width, height, maximised);
        commit(frame, width, height, configuration);  // acknowledges the configure
        return;
    }
    // libdecor 0.1 counts the frame's border only once it has drawn the frame: before, the
    // content size it gives is the whole window's, which a compositor holding the window
    // to a maximised size refuses. The frame is drawn by this first commit (which also
    // acknowledges the configure), and the size asked for again.
    commit(frame, width, height, configuration);
    int drawn_width = 0, drawn_height = 0;
    if (libdecor_configuration_get_content_size(configuration, frame, &drawn_width, &drawn_height))
        width = drawn_width, height = drawn_height;
    listener_of(data).Configure(width, height, maximised);
    commit(frame, width, height, nullptr);
}

void frame_close(libdecor_frame*, void* data) {
    listener_of(data).Close();
}

void frame_commit(libdecor_frame*, void* data) {
    listener_of(data).Commit();
}

// libdecor reports a compositor it cannot frame on; the window goes on unframed.
void context_error(libdecor*, libdecor_error, const char*) {}

void frame_dismiss_popup(libdecor_frame*, const char*, void*) {}

libdecor_interface context_interface = [] {
    libdecor_interface callbacks{};
    callbacks.error = context_error;
    return callbacks;
}();

libdecor_frame_interface frame_interface = [] {
    libdecor_frame_interface callbacks{};
    callbacks.configure = frame_configure;
    callbacks.close = frame_close;
    callbacks.commit = frame_commit;
    callbacks.dismiss_popup = frame_dismiss_popup;  // the window opens no popups
    return callbacks;
}();

}  // namespace

bool ClientDecoration::Start(wl_display* display) {
    context_ = libdecor_new(display, &context_interface);
    if (context_ == nullptr) return false;
    // libdecor learns the compositor's globals in a round trip of its own; the frame's
    // toplevel is made at once only after it.
    return wl_display_roundtrip(display) >= 0;
}

bool ClientDecoration::Create(wl_surface* surface, const char* title, Listener& listener) {
    listener_ = &listener;
    if (context_ == nullptr) return false;
    frame_ = libdecor_decorate(context_, surface, &frame_interface, listener_);
    if (frame_ == nullptr) return false;
    libdecor_frame_set_title(frame_, title);
    libdecor_frame_set_app_id(frame_, kWindowClass);
    libdecor_frame_set_maximized(frame_);
    libdecor_frame_map(frame_);
    return true;
}

void ClientDecoration::Dispatch() {
    if (context_ != nullptr) libdecor_dispatch(context_, 0);
}

void ClientDecoration::Destroy() {
    if (frame_ != nullptr) libdecor_frame_unref(frame_);
    if (context_ != nullptr) libdecor_unref(context_);
    frame_ = nullptr, context_ = nullptr;
}
