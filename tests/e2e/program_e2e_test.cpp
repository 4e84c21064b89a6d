// The built program as a user meets it: on a pseudo-terminal, its window in a private
// Xvfb, the window's pixels read back from the X server.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <thread>

#include "tests/support/addr2line.h"
#include "tests/support/program_session.h"
#include "tests/support/pty_session.h"
#include "tests/support/wait.h"
#include "tests/support/window_name.h"
#include "tests/support/window_picture.h"
#include "tests/support/xserver.h"

namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 640, kScreenHeight = 480;  // centre (319, 239)

// Writes the screenshot as an 8-bit RGB PNG.
bool WritePng(const Screenshot& shot, const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "wb"), fclose);
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, shot.width, shot.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(shot.width) * 3);
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            const std::uint32_t rgb = shot.At(x, y);
            row[x * 3] = static_cast<png_byte>(rgb >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(rgb >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(rgb);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

class Program : public ProgramOnX {
  protected:
    Program() : ProgramOnX(kScreenWidth, kScreenHeight) {}
};

TEST_F(Program, FourSpokesThenOnePass) {
    auto session = start();
    ASSERT_TRUE(session->WaitForText(kCountPrompt));
    EXPECT_EQ(session->CursorColumn(), 30);
    Answer(*session, kCountPrompt, "4");
    ASSERT_TRUE(session->WaitForText(kDistancePrompt));
    EXPECT_EQ(session->CursorColumn(), 22);
    Answer(*session, kDistancePrompt, "100");
    ASSERT_TRUE(session->WaitForText(kDelayPrompt));
    EXPECT_EQ(session->CursorColumn(), 8);
    // A long pause holds the picture still after the first pass.
    Answer(*session, kDelayPrompt, "30000");

    SpokeModel model(kScreenWidth, kScreenHeight, 4, 100.0);
    const int x0 = 319, y0 = 239;
    EXPECT_EQ(model.ends(),
              (std::vector<Point>{
                  {x0, y0 + 100}, {x0 - 100, y0 - 1}, {x0 + 1, y0 - 100}, {x0 + 100, y0 + 2}}));
    model.circle();
    EXPECT_TRUE(window_shows(model.surface()));

    const std::vector<double> angles = model.pass();
    const double expected_angles[] = {1.675, 3.35, 5.025, 6.7};
    for (int k = 0; k < 4; k++) EXPECT_NEAR(angles[k], expected_angles[k], 1e-9);
    session->Send(" ");
    EXPECT_TRUE(window_shows(model.surface()));

    // Ctrl+C ends it from outside: no report, the terminal as it was, the signal seen.
    session->Send("\x03");
    const int status = session->WaitExit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(SameModes(session->ModesNow(), session->ModesAtStart()));
    EXPECT_EQ(session->Output().find("Runtime error"), std::string::npos);
}

TEST_F(Program, OneSpokeTurnsPassAfterPass) {
    auto session = start();
    ASSERT_NO_FATAL_FAILURE(up_to_the_key(*session, 1, "150"));
    SpokeModel& model = *model_;
    session->Send("k");

    // Each look at the window must show the picture after some later pass.
    std::vector<Surface> passes;
    for (int k = 0; k < 400; k++) {
        model.pass();
        passes.push_back(model.surface());
    }
    int last_seen = -1, looks = 0;
    for (int look = 0; look < 4; look++) {
        std::this_thread::sleep_for(400ms);  // the interval between looks: passes of 150 ms
        auto shot = Capture(xvfb_.Display(), kWindowTitle);
        ASSERT_TRUE(shot);
        for (int k = last_seen + 1; k < static_cast<int>(passes.size()); k++) {
            if (Difference(*shot, passes[k]).empty()) {
                last_seen = k;
                looks++;
                break;
            }
        }
    }
    EXPECT_EQ(looks, 4) << "the spoke did not turn on from look to look";
}

// Each failure at its moment: the answers typed, the exit code, what the screen shows
// then, and the function in which the report's first address lies.
struct FailureCase {
    const char* name;
    std::vector<std::string> answers;
    bool press_key;
    int code;
    const char* absent;     // a prompt that must never appear
    const char* failed_in;  // a function of addr2line's inline chain at the error address
    // Where the build has no line tables: the caller that failed_in may be in-lined into.
    const char* held_in = "";
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class Failures : public Program, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, StopAtTheirMoment) {
    const FailureCase& c = GetParam();
    auto session = start();
    const char* prompts[] = {kCountPrompt, kDistancePrompt, kDelayPrompt};
    for (std::size_t i = 0; i < c.answers.size(); i++) Answer(*session, prompts[i], c.answers[i]);
    if (c.press_key) {
        ASSERT_TRUE(WaitForWindow(xvfb_.Display(), kWindowTitle, 5s));
        session->Send(" ");
    }
    const int status = session->WaitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << session->Screen();
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    // The window is gone before the report is written, so it is gone once the report is seen.
    EXPECT_FALSE(WindowExists(xvfb_.Display(), kWindowTitle));
    if (c.absent) {
        EXPECT_EQ(session->Screen().find(c.absent), std::string::npos);
    }

    const std::regex report("\r\nRuntime error " + std::to_string(c.code) +
                            " at \\$([0-9A-F]{8})\r\n  \\$\\1\r\n(  \\$[0-9A-F]{8}\r\n)+\r\n$");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(session->Output(), match, report)) << session->Output();
    EXPECT_TRUE(AddressIsIn(SpokesExecutable(), match[1], c.failed_in, c.held_in))
        << InlineChainAt(SpokesExecutable(), match[1]);
    EXPECT_TRUE(SameModes(session->ModesNow(), session->ModesAtStart()));
}

INSTANTIATE_TEST_SUITE_P(
    Program, Failures,
    ::testing::Values(
        FailureCase{"CountOutOfRange", {"40000"}, false, 201, kDistancePrompt, "AskWholeNumber"},
        FailureCase{"CountZero", {"0", "100", "50"}, false, 200, nullptr, "ReadAnswers"},
        FailureCase{
            "DistanceBeyondDouble", {"4", "1e400"}, false, 205, kDelayPrompt, "AskRealNumber"},
        FailureCase{"DistanceBelowHalf",
                    {"4", "-1", "50"},
                    false,
                    201,
                    nullptr,
                    "draw_circle",
                    "PrepareAnimation"},
        FailureCase{"NegativePause", {"4", "100", "-5"}, true, 201, nullptr, "AnimationPass"},
        FailureCase{"TooManySpokes", {"16385", "100", "0"}, true, 201, nullptr, "ADDINEND"}),
    [](const auto& info) { return info.param.name; });

// The picture of the README: the window after the answers 12 and 200, a long pause and the key,
// written to window.png in the build directory.
TEST_F(Program, TwelveSpokesAfterOneTurnAsShownInTheReadme) {
    auto session = start();
    ASSERT_NO_FATAL_FAILURE(up_to_the_key(*session, 12, "32000", 200));
    session->Send(" ");
    model_->pass();
    ASSERT_TRUE(window_shows(model_->surface()));
    auto shot = Capture(xvfb_.Display(), kWindowTitle);
    ASSERT_TRUE(shot);
    EXPECT_TRUE(WritePng(*shot, SPOKES_BINARY_DIR "/window.png"));
}

// The README's animation: the window read back pass after pass, 12 spokes at 200 turning.
// Each picture read is the model's picture of a pass later than the one before (so only
// black and palette white, and never the same twice); a look that comes too late for one
// pass may find the next. With SPOKES_FRAMES_DIR set, the passes must be seen one after the
// other, and each picture is written there as frame_NN.png, cropped to the circle, for
// tools/animate to join.
TEST_F(Program, TwelveSpokesTurningPassByPass) {
    constexpr int kFrames = 16, kDistance = 200, kMargin = 4;
    const char* frames_dir = std::getenv("SPOKES_FRAMES_DIR");
    auto session = start();
    Answer(*session, kCountPrompt, "12");
    Answer(*session, kDistancePrompt, std::to_string(kDistance));
    Answer(*session, kDelayPrompt, "250");
    SpokeModel model(kScreenWidth, kScreenHeight, 12, kDistance);
    model.circle();
    ASSERT_TRUE(window_shows(model.surface()));
    std::vector<Surface> passes;
    for (int k = 0; k < 4 * kFrames; k++) {
        model.pass();
        passes.push_back(model.surface());
    }
    session->Send(" ");

    std::vector<Screenshot> frames;
    std::vector<int> seen;  // the pass each frame shows
    bool captured = true;
    WaitUntil(
        [&] {
            auto shot = Capture(xvfb_.Display(), kWindowTitle);
            if (!shot) {
                captured = false;  // nothing more to see: the window is gone
                return true;
            }
            // Mostly the pass already seen, still held by its pause: nothing to look for.
            if (frames.empty() || shot->rgb != frames.back().rgb) {
                for (int k = seen.empty() ? 0 : seen.back() + 1;
                     k < static_cast<int>(passes.size()); k++) {
                    if (Difference(*shot, passes[k]).empty()) {
                        frames.push_back(*shot);
                        seen.push_back(k);
                        break;
                    }
                }
            }
            return static_cast<int>(frames.size()) >= kFrames;
        },
        60s, 10ms);
    ASSERT_TRUE(captured);
    ASSERT_EQ(static_cast<int>(frames.size()), kFrames) << "passes seen: " << seen.size();
    for (int k = 1; k < kFrames; k++) EXPECT_NE(frames[k].rgb, frames[k - 1].rgb) << k;
    if (frames_dir == nullptr) return;

    const int side = 2 * (kDistance + kMargin) + 1;
    const int left = model.x0() - kDistance - kMargin, top = model.y0() - kDistance - kMargin;
    for (int k = 0; k < kFrames; k++) {
        ASSERT_EQ(seen[k], seen[0] + k) << "a pass was missed: the frames would jump";
        Screenshot crop{side, side, std::vector<std::uint32_t>(side * side)};
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) crop.rgb[y * side + x] = frames[k].At(left + x, top + y);
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%02d.png", k);
        EXPECT_TRUE(WritePng(crop, frames_dir + std::string(name)));
    }
}

// 16384 spokes is the most that runs on: the largest key appended is 32767. The first pass
// appends keys up to it; the picture after the second shows that the turns went on from
// there. (The pause after each pass holds its picture long enough to be read back.)
TEST_F(Program, MostSpokesRunOn) {
    auto session = start();
    ASSERT_NO_FATAL_FAILURE(up_to_the_key(*session, 16384, "1000"));
    session->Send(" ");
    for (int pass = 1; pass <= 2; pass++) {
        model_->pass();
        ASSERT_TRUE(window_shows(model_->surface())) << "after pass " << pass;
    }
    EXPECT_EQ(session->WaitExit(0ms), -1) << "it stopped";
}

// Nothing is drawn when the count is 0, nor shown: the window stays off the screen up to
// the third answer. (Waiting for no window would prove nothing: it is looked for once, a
// dozen frames after the prompt, when a window shown before would be mapped.)
TEST_F(Program, NothingDrawnBeforeTheStepIsWorkedOut) {
    auto session = start();
    Answer(*session, kCountPrompt, "0");
    Answer(*session, kDistancePrompt, "100");
    ASSERT_TRUE(session->WaitForText(kDelayPrompt));
    // A bound within which the window must not appear: until the program first needs it,
    // after the third answer, it is off the screen, so nothing of it can be seen.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(WindowExists(xvfb_.Display(), kWindowTitle));
}

}  // namespace
