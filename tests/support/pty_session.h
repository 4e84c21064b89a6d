// A child process on a fresh pseudo-terminal, its screen emulated by libvterm, so a test
// meets the built program the way a user at a terminal does. Every wait is bounded.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

struct PtyOptions {
    int columns = 80;
    int rows = 24;
    std::vector<std::string>
        env{};  // extra "NAME=value" entries on top of the test's own environment
    std::vector<std::string> unset{};  // names taken out of the test's own environment
    bool utf8 = true;  // false: the emulator takes each byte for one character, as a terminal
                       // of an 8-bit code set does
    std::string stdout_path{};   // when set, the child's standard output goes to this file instead
                                 // of the pty
    std::string stderr_path{};   // the same for standard error (a long log, WAYLAND_DEBUG's)
    bool stdin_from_pty = true;  // false: standard input is /dev/null (a non-terminal input)
    std::vector<int> closed_descriptors{};  // of 0, 1 and 2: closed when the program starts
    std::vector<int> ignored_signals{};     // set to SIG_IGN when the program starts
};

class PtySession {
  public:
    PtySession(const std::string& program, const std::vector<std::string>& args = {},
               PtyOptions options = {});
    ~PtySession();  // kills the child (SIGKILL) if it still runs
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void Send(std::string_view bytes);  // as typed on the keyboard
    // The window resized, as a terminal emulator does it: what the child has written so far
    // is placed at the old size, the emulator takes the new one (keeping its rows, cut at the
    // new width, as libvterm does), then the pseudo-terminal, whose kernel sends SIGWINCH to
    // the child's process group.
    void Resize(int columns, int rows);
    // Pumps the child's output into the emulator until pred() holds or the timeout passes;
    // returns pred().
    bool WaitUntil(const std::function<bool()>& pred,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool WaitForText(std::string_view utf8,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void Pump(std::chrono::milliseconds for_how_long);  // read output for a while
    std::string Row(int row) const;     // row from 0, UTF-8, trailing blanks removed
    std::string Screen() const;         // all rows, joined by '\n'
    int CursorRow() const;              // from 0
    int CursorColumn() const;           // from 0
    const std::string& Output() const;  // every raw byte the child wrote to the pty
    // Waits for the child to end, pumping output meanwhile; returns the wait status, or -1
    // on timeout.
    int WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    pid_t Pid() const { return pid_; }
    termios ModesNow() const;             // the terminal's modes now (tcgetattr on the master)
    void SetModes(const termios& modes);  // as a shell sets them when it takes the terminal back
    termios ModesAtStart() const { return modes_at_start_; }  // before the child started

  private:
    // Reads what is available within `wait` and feeds it to the emulator; false once the
    // other side is closed.
    bool read_some(std::chrono::milliseconds wait);
    void reap();

    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    bool exited_ = false;
    int rows_;
    int columns_;
    termios modes_at_start_{};
    std::string output_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
};

// Flags and control characters equal (the speeds are not compared).
bool SameModes(const termios& a, const termios& b);
