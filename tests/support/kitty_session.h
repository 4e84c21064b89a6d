// A command in kitty on a private X server, read back and driven through kitty's remote
// control (its get-text and send-text, spoken on its socket, since each `kitty @` costs half
// a second) and resized as a user dragging its frame would.
// kitty draws with OpenGL: under Xvfb Mesa's software renderer serves. Every wait is bounded;
// kitty and its server end when the session goes, on every path.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/xserver.h"

class KittySession {
  public:
    // `command` is run by kitty through `sh -c`, under LC_ALL=C.UTF-8, in a window of
    // `columns` x `rows` cells.
    KittySession(const std::string& command, int columns, int rows);
    ~KittySession();
    KittySession(const KittySession&) = delete;
    KittySession& operator=(const KittySession&) = delete;

    // kitty answers its remote control, at the size asked for.
    bool Ok() const { return ok_; }
    void Type(const std::string& bytes);  // as typed on the keyboard
    // Gives the window the size of `columns` x `rows` cells; true once kitty has taken it.
    bool Resize(int columns, int rows);
    std::vector<std::string> Rows();  // the window's rows, trailing blanks removed
    std::pair<int, int> Cursor();     // row and column, from 0
    std::string Everything();         // the history and the window, as text
    bool WaitUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    std::string remote(const std::string& command, const std::string& payload, bool answered);
    std::pair<int, int> size();  // columns and rows, as kitty reports them

    XvfbServer server_{1280, 800};
    std::string socket_;
    std::string title_;
    std::optional<DesktopProgram> kitty_;  // ends before its server
    int cell_width_ = 0, cell_height_ = 0, extra_width_ = 0, extra_height_ = 0;
    bool ok_ = false;
};
