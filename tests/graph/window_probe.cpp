// A small program for the window tests: opens the graphics surface as the real program
// does, draws a known picture, dumps the off-screen copy, then obeys commands on stdin.
//
//   stdout, first line: "<driver> <mode> <GetMaxX> <GetMaxY>"; then "ready" after drawing.
//   argv[1]: where the copy goes, as "<width> <height>\n" and the indices row by row.
//   stdin commands, one a line:
//     draw   change the picture, dump the copy again, then answer "drawn"
//     burst N  N small changes a millisecond apart (as the program draws at a short
//            pause), each burst going on where the one before ended; the copy dumped after
//            the last, then "drawn"
//     fault  raise run-time error 201
//     halt   Halt(0), without an error
//   End of input halts with 0. After the report the stop sequence writes "held" and waits
//   for one more byte on stdin (or its end), so a test can look at the screen meanwhile.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/graph/graph.h"
#include "runtime/errors/errors.h"

namespace {

void wait_for_release() {
    static const char kHeld[] = "held\n";
    if (write(STDOUT_FILENO, kHeld, sizeof kHeld - 1) < 0) return;
    char byte;
    while (read(STDIN_FILENO, &byte, 1) < 0) {
    }
}

// Lines in every octant and of many colours, some with ends far off the surface, erased
// parts, a clipped circle and a partial arc.
void draw_picture(LONGINT w, LONGINT h) {
    const LONGINT cx = w / 2, cy = h / 2;
    for (int i = 0; i < 16; i++) {
        SetColor(static_cast<WORD>(i == 0 ? 15 : i));
        Line(cx, cy, (i * 37) % w, i % 2 == 0 ? 0 : h - 1);
        Line(cx, cy, i % 2 == 0 ? 0 : w - 1, (i * 23) % h);
    }
    SetColor(40);
    Line(-30000, -20000, 32000, 31000);
    SetColor(200);
    Line(32767, -32768, -32768, 32767);
    SetColor(0);
    Line(cx, cy, 0, 0);  // erase one spoke
    SetColor(12);
    Arc(cx, cy, 0, 360, static_cast<WORD>(h / 3));
    SetColor(100);
    Arc(0, h - 1, 0, 360, static_cast<WORD>(h / 2));
    SetColor(0x1234);  // the low byte is the index
    Arc(cx, cy, 30, 200, static_cast<WORD>(h / 4));
}

// A change to the picture once the window shows it: an erased spoke, a new line, a circle.
void draw_change(LONGINT w, LONGINT h) {
    SetColor(0);
    Line(w / 2, h / 2, 0, h - 1);
    SetColor(9);
    Line(0, 0, w - 1, h - 1);
    Arc(w / 2, h / 2, 0, 360, 5);
}

// Step `step` of a burst: a short line of another colour a little further along rows
// across the surface, every third one black over a part of the one before, so that each
// frame's change is small and lies beside the one before.
void draw_step(LONGINT w, LONGINT h, int step) {
    const LONGINT across = w - 40, x = 20 + (step * 7) % across;
    const LONGINT y = 20 + ((step * 7) / across * 9) % (h - 40);
    if (step % 3 == 2) {
        SetColor(0);
        Line(x - 10, y + 3, x - 3, y);
    } else {
        SetColor(static_cast<WORD>(1 + step % 15));
        Line(x, y, x + 6, y + 5);
    }
}

bool dump(const char* path) {
    const Surface& surface = GraphSurface();
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "%d %d\n", surface.width, surface.height);
    std::fwrite(surface.pixels.data(), 1, surface.pixels.size(), file);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    InitRuntime();
    AtStop(wait_for_release);
    SMALLINT driver = 0, mode = 0;
    InitGraph(driver, mode, "");
    std::printf("%d %d %d %d\n", driver, mode, GetMaxX(), GetMaxY());
    std::fflush(stdout);
    draw_picture(GetMaxX() + 1, GetMaxY() + 1);
    if (argc > 1 && !dump(argv[1])) return 2;
    std::printf("ready\n");
    std::fflush(stdout);

    int first_step = 0;
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const std::string command(line);
        if (command == "draw\n") {
            draw_change(GetMaxX() + 1, GetMaxY() + 1);
            if (argc > 1 && !dump(argv[1])) return 2;
            std::printf("drawn\n");
            std::fflush(stdout);
        } else if (command.rfind("burst ", 0) == 0) {
            const int steps = std::atoi(command.c_str() + 6);
            for (int step = 0; step < steps; step++) {
                draw_step(GetMaxX() + 1, GetMaxY() + 1, first_step + step);
                // A millisecond apart: a frame's change is then a few steps.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            first_step += steps;
            if (argc > 1 && !dump(argv[1])) return 2;
            std::printf("drawn\n");
            std::fflush(stdout);
        } else if (command == "fault\n") {
            RangeError();
        } else if (command == "halt\n") {
            Halt(0);
        }
    }
    Halt(0);
}
