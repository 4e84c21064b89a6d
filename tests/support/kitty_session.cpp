/*
 * Drives kitty in a private X server through its remote-control socket. The constructor starts
 * kitty with a socket and window title unique to the process, then waits until kitty reports the
 * asked grid. It derives the pixel size of a cell from the window's client area, which Resize
 * later uses. Type, Rows, Cursor and Everything each send one framed JSON command through remote
 * and unescape the "data" string of the answer.
 */
#include "tests/support/kitty_session.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "runtime/console/cp866.h"
#include "tests/support/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Standard base64 with "=" padding: up to three bytes form a 24-bit value read as four 6-bit
// digits, of which only n+1 are real for n bytes; "M" (0x4D) gives 0x4D0000, digits 19 and 16, so
// "TQ==".
std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned value = 0;
        for (std::size_t k = 0; k < 3; k++)
            value = value << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; k++)
            out += k <= n ? kDigits[(value >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// The JSON string value of `"data"` in kitty's answer, unescaped; empty when there is none.
// (The text read back is of the Basic Multilingual Plane.)
std::string answer_data(const std::string& answer) {
    const std::size_t at = answer.find("\"data\": \"");
    std::string out;
    if (at == std::string::npos) return out;
    // The search text `"data": "` is 9 characters long, so `i` starts on the first character of
    // the value, and the loop stops at the first unescaped quote.
    for (std::size_t i = at + 9; i < answer.size() && answer[i] != '"'; i++) {
        // A backslash that is the last character is kept as it is.
        if (answer[i] != '\\' || i + 1 >= answer.size()) {
            out += answer[i];
            continue;
        }
        const char escaped = answer[++i];
        switch (escaped) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            // Exactly four hex digits give one code point, appended as UTF-8; `i` is moved onto
            // the last digit so that the loop's i++ steps past it.
            case 'u':
                AppendUtf8(out,
                           static_cast<char32_t>(std::stoul(answer.substr(i + 1, 4), nullptr, 16)));
                i += 4;
                break;
            default:
                out += escaped;  // " \ /
        }
    }
    return out;
}

// The number after `"name": ` in kitty's JSON, or -1.
long json_number(const std::string& json, const std::string& name) {
    const std::size_t at = json.find("\"" + name + "\": ");
    // The offset name.size() + 4 skips both quotes, the colon and the space (11 characters for
    // "columns"); atol reads 0 when no digits follow.
    return at == std::string::npos ? -1 : std::atol(json.c_str() + at + name.size() + 4);
}

}  // namespace

KittySession::KittySession(const std::string& command, int columns, int rows) {
    // Every early return leaves ok_ false, the only value Ok reports before the end of the
    // constructor.
    if (!server_.Ok()) return;
    // The process id keeps the socket and the title apart from those of other test processes
    // running at once.
    const std::string name = "spokes_kitty_" + std::to_string(getpid());
    socket_ = ::testing::TempDir() + name;
    title_ = name;
    // A stale file left under the same name by an earlier run is removed before kitty is told to
    // listen there.
    std::remove(socket_.c_str());
    kitty_.emplace(server_.Display(),
                   std::vector<std::string>{"kitty",
                                            "--config",
                                            "NONE",
                                            "--title",
                                            title_,
                                            "--listen-on",
                                            "unix:" + socket_,
                                            "-o",
                                            "allow_remote_control=yes",
                                            "-o",
                                            "remember_window_size=no",
                                            "-o",
                                            "confirm_os_window_close=0",
                                            "-o",
                                            "initial_window_width=" + std::to_string(columns) + "c",
                                            "-o",
                                            "initial_window_height=" + std::to_string(rows) + "c",
                                            "-o",
                                            "window_padding_width=0",
                                            "-o",
                                            "placement_strategy=top-left",
                                            "sh",
                                            "-c",
                                            command},
                   std::vector<std::pair<std::string, std::string>>{{"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                                    {"LC_ALL", "C.UTF-8"},
                                                                    {"KITTY_LISTEN_ON", ""},
                                                                    {"KITTY_WINDOW_ID", ""}});
    if (!kitty_->Running()) return;
    // The first answer comes only once kitty is up and listening, and the window may first appear
    // at another size, hence the long bound.
    if (!WaitUntil([&] { return size() == std::make_pair(columns, rows); },
                   std::chrono::seconds(30)))
        return;
    const auto place = PlaceOf(server_.Display(), title_);
    if (!place) return;
    // The integer cell size and the leftover pixels are kept so Resize can rebuild a pixel size:
    // an 805-pixel client area for 80 columns gives cells 10 wide with 5 extra.
    cell_width_ = place->client_width / columns;
    cell_height_ = place->client_height / rows;
    extra_width_ = place->client_width - cell_width_ * columns;
    extra_height_ = place->client_height - cell_height_ * rows;
    ok_ = cell_width_ > 0 && cell_height_ > 0;
}

KittySession::~KittySession() {
    // kitty is ended before its socket file is removed, so the file is not taken away under a
    // running listener.
    kitty_.reset();
    std::remove(socket_.c_str());
}

// One command of kitty's remote control protocol on its socket: ESC P @kitty-cmd, a JSON
// object, ESC \; the answer comes framed the same way (none with `answered` false). The
// answer's data, or empty.
std::string KittySession::remote(const std::string& command, const std::string& payload,
                                 bool answered) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path longer than sun_path instead of overrunning it.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
    std::string answer;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string message =
            "\x1bP@kitty-cmd{\"cmd\": \"" + command +
            "\", \"version\": [0, 26, 5], \"no_response\": " + (answered ? "false" : "true") +
            ", \"payload\": {" + payload + "}}\x1b\\";
        bool sent = true;
        // write may send less than asked, so the loop goes on from `done` until all is sent or a
        // write fails.
        for (std::size_t done = 0; sent && done < message.size();) {
            const ssize_t n = write(fd, message.data() + done, message.size() - done);
            sent = n > 0;
            if (sent) done += static_cast<std::size_t>(n);
        }
        // Polling for 100 ms at a time lets the 10-second deadline end the loop even when kitty
        // never answers.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (sent && answered && answer.find("\x1b\\") == std::string::npos &&
               Clock::now() < deadline) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char buffer[65536];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // A read of 0 means kitty closed the connection, and anything received before that is
            // still parsed.
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return answer_data(answer);
}

std::pair<int, int> KittySession::size() {
    // A missing field reads as -1, so callers comparing against a real size keep waiting until
    // kitty answers fully.
    const std::string json = remote("ls", "", true);
    return {static_cast<int>(json_number(json, "columns")),
            static_cast<int>(json_number(json, "lines"))};
}

void KittySession::Type(const std::string& bytes) {
    // As base64 the bytes go as they are, without kitty's escapes.
    remote("send-text", "\"data\": \"base64:" + base64(bytes) + "\"", false);
}

bool KittySession::Resize(int columns, int rows) {
    // With cells 10 pixels wide and 5 extra, 100 columns ask for 1005 pixels; kitty then has to
    // report the new grid before true is returned.
    if (!ResizeWindow(server_.Display(), title_, columns * cell_width_ + extra_width_,
                      rows * cell_height_ + extra_height_))
        return false;
    return WaitUntil([&] { return size() == std::make_pair(columns, rows); });
}

std::vector<std::string> KittySession::Rows() {
    std::string text = remote("get-text", "\"extent\": \"screen\"", true);
    std::vector<std::string> rows;
    std::size_t start = 0;
    // Each newline ends one row, text after the last newline becomes a final row, and empty text
    // gives no rows.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        rows.push_back(text.substr(start, end - start));
    if (start < text.size()) rows.push_back(text.substr(start));
    for (std::string& row : rows)
        while (!row.empty() && row.back() == ' ') row.pop_back();
    return rows;
}

std::pair<int, int> KittySession::Cursor() {
    // The text ends in the cursor's place as a cursor motion: ESC [ row ; column H.
    const std::string text = remote("get-text", "\"extent\": \"screen\", \"cursor\": true", true);
    // The last "H" marks the cursor motion at the end, and its "ESC [" is searched for backwards
    // from there.
    const std::size_t motion = text.rfind('H');
    const std::size_t start = text.rfind("\x1b[", motion);
    int row = 0, column = 0;
    if (motion == std::string::npos || start == std::string::npos ||
        std::sscanf(text.c_str() + start, "\x1b[%d;%dH", &row, &column) != 2)
        return {-1, -1};
    // The motion counts from 1, so "ESC [3;5H" becomes {2, 4}; text with no such motion gives {-1,
    // -1}.
    return {row - 1, column - 1};
}

std::string KittySession::Everything() {
    return remote("get-text", "\"extent\": \"all\"", true);
}

bool KittySession::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // The leading "::" reaches the free WaitUntil, which this member's own name would otherwise
    // hide.
    return ::WaitUntil(done, timeout);
}
