// A child process in a pane of a private tmux server: a terminal that wraps its rows again
// when its width changes, as most terminal emulators do. The server has a socket of its own
// in the test's temporary folder, a fixed window size and no configuration; it is ended
// when the session goes, on every path. Every wait is bounded.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

class TmuxSession {
  public:
    // `command` is run by tmux's shell, under LC_ALL=C.UTF-8. (tmux does not always learn a
    // command's exit status, so a test that needs it has the shell write it down.)
    TmuxSession(const std::string& command, int columns, int rows)
        : socket_(::testing::TempDir() + "spokes_tmux_" + std::to_string(getpid()) + "_" +
                  std::to_string(next_number())) {
        run({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y",
             std::to_string(rows), "-e", "LC_ALL=C.UTF-8", command, ";", "set-option", "-g",
             "remain-on-exit", "on"});
    }
    ~TmuxSession() {
        run({"kill-server"});
        std::remove(socket_.c_str());
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // The server's socket, for a client of its own (a terminal emulator attached to it).
    const std::string& Socket() const { return socket_; }

    // A command of tmux's own on this server (set-option, ...); its output.
    std::string Command(const std::vector<std::string>& arguments) { return run(arguments); }

    void Type(const std::string& text) { run({"send-keys", "-l", text}); }
    // Keys by tmux's names (Home, End, BSpace, Left, Enter), sent as its terminal sends them.
    void Keys(std::initializer_list<std::string> names) {
        std::vector<std::string> arguments{"send-keys"};
        arguments.insert(arguments.end(), names);
        run(arguments);
    }
    // The visible rows, trailing blanks removed.
    std::vector<std::string> Rows() { return rows_of(run({"capture-pane", "-p"})); }
    // The rows of the history, oldest first, as Rows gives them.
    std::vector<std::string> HistoryRows() {
        // Asked for the rows above the window, tmux gives the window's first row when its
        // history is empty.
        if (run({"display-message", "-p", "#{history_size}"}).rfind("0\n", 0) == 0) return {};
        return rows_of(run({"capture-pane", "-p", "-S", "-", "-E", "-1"}));
    }
    // The cursor's row and column, from 0.
    std::pair<int, int> Cursor() {
        int x = -1, y = -1;
        std::sscanf(run({"display-message", "-p", "#{cursor_x} #{cursor_y}"}).c_str(), "%d %d", &x,
                    &y);
        return {y, x};
    }
    // The history and the visible rows, as text.
    std::string Everything() { return run({"capture-pane", "-p", "-S", "-"}); }
    // Gives the window a new size; true (tmux takes it at once).
    bool Resize(int columns, int rows) {
        run({"resize-window", "-x", std::to_string(columns), "-y", std::to_string(rows)});
        return true;
    }
    // Whether a client (a terminal) shows the session.
    bool Attached() {
        const std::string count = run({"display-message", "-p", "#{session_attached}"});
        return !count.empty() && count[0] >= '1' && count[0] <= '9';
    }
    // The command in the pane's foreground ("sh" at the shell's prompt).
    std::string Foreground() {
        std::string name = run({"display-message", "-p", "#{pane_current_command}"});
        while (!name.empty() && name.back() == '\n') name.pop_back();
        return name;
    }
    // "dead", exit status and signal, as tmux tells them: for a failure's message.
    std::string PaneState() {
        return run({"display-message", "-p",
                    "dead=#{pane_dead} status=#{pane_dead_status} signal=#{pane_dead_signal}"});
    }
    bool WaitUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return ::WaitUntil(done, timeout, std::chrono::milliseconds(10));
    }

  private:
    static std::vector<std::string> rows_of(const std::string& text) {
        std::vector<std::string> rows;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            rows.push_back(text.substr(start, end - start));
        for (std::string& row : rows)
            while (!row.empty() && row.back() == ' ') row.pop_back();
        return rows;
    }
    static int next_number() {
        static int number = 0;
        return number++;
    }
    static std::string quoted(const std::string& word) {
        std::string out = "'";
        for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    // Runs tmux on this server (a limit of ten seconds on each command); its output.
    std::string run(const std::vector<std::string>& arguments) {
        std::string command = "timeout 10 tmux -S " + quoted(socket_);
        for (const std::string& word : arguments) command += " " + quoted(word);
        command += " 2>/dev/null";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                output.append(buffer, n);
            pclose(pipe);
        }
        return output;
    }

    std::string socket_;
};
