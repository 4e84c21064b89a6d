// A command in GNU screen, itself in a pane of a private tmux server (screen needs a terminal
// to show its window in, and tmux gives it one whose size a test can set). Its history and
// window are read back with screen's own hardcopy. screen quits with its terminal
// (autodetach off), so ending the tmux server ends it, on every path.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/tmux_session.h"

class ScreenSession {
  public:
    ScreenSession(const std::string& command, int columns, int rows)
        : folder_(make_folder()),
          name_("spokes_" + std::to_string(getpid())),
          tmux_(std::in_place, start_command(command), columns, rows) {}
    ~ScreenSession() {
        tmux_.reset();            // and screen with it
        std::error_code ignored;  // screen may still be taking its socket away
        std::filesystem::remove_all(folder_, ignored);
    }
    ScreenSession(const ScreenSession&) = delete;
    ScreenSession& operator=(const ScreenSession&) = delete;

    TmuxSession& Host() { return *tmux_; }
    // The history and then the window, a row each, trailing blanks removed; empty until
    // screen has written them.
    std::vector<std::string> HistoryAndWindow() {
        const std::string path = folder_ + "/hardcopy";
        std::filesystem::remove(path);
        const std::string command = "SCREENDIR=" + folder_ + "/sockets timeout 10 screen -S " +
                                    name_ + " -X hardcopy -h " + path + " >/dev/null 2>&1";
        (void)!std::system(command.c_str());
        std::vector<std::string> rows;
        // screen writes the file after it has answered.
        for (int attempt = 0; attempt < 100 && !std::filesystem::exists(path); attempt++)
            usleep(10000);
        std::ifstream file(path);
        for (std::string row; std::getline(file, row);) {
            while (!row.empty() && row.back() == ' ') row.pop_back();
            rows.push_back(row);
        }
        return rows;
    }

  private:
    static std::string make_folder() {
        static int number = 0;
        const std::string folder = ::testing::TempDir() + "spokes_screen_" +
                                   std::to_string(getpid()) + "_" + std::to_string(number++);
        std::filesystem::create_directories(folder + "/sockets");
        std::filesystem::permissions(folder + "/sockets", std::filesystem::perms::owner_all);
        std::ofstream(folder + "/screenrc")
            << "autodetach off\nstartup_message off\ndefscrollback 1000\n";
        return folder;
    }
    std::string start_command(const std::string& command) const {
        // Without tmux's TMUX: the program in screen sees screen alone.
        return "env -u TMUX SCREENDIR=" + folder_ + "/sockets screen -c " + folder_ +
               "/screenrc -S " + name_ + " sh -c '" + command + "'";
    }

    std::string folder_;
    std::string name_;
    std::optional<TmuxSession> tmux_;
};
