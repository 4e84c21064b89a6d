// The tests' own model of the program's picture: the reference line and circle, the spoke
// ends from the library's extended cosine and sine, and the drawing sequence of the first
// picture and of each pass, replayed on a surface of the expected size.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/graph/core/surface.h"
#include "tests/support/reference_drawing.h"

using Point = std::pair<int, int>;

inline Point SpokeEnd(double angle, double distance, int x0, int y0) {
    return {static_cast<int>(std::llrint(cosl(angle) * distance + x0)),
            static_cast<int>(std::llrint(sinl(angle) * distance + y0))};
}

// The picture replayed step by step: the first spokes, the circle, then whole passes.
class SpokeModel {
  public:
    SpokeModel(int width, int height, int count, double distance)
        : surface_(width, height),
          count_(count),
          x0_((width - 1) / 2),
          y0_((height - 1) / 2),
          distance_(distance),
          step_(static_cast<double>(6.3L / count)) {
        double angle = 0;
        for (int k = 0; k < (count < 1 ? 1 : count); k++) {
            angle = static_cast<double>(static_cast<long double>(step_) + angle);
            ends_.push_back(SpokeEnd(angle, distance_, x0_, y0_));
            line(ends_.back(), 15);
        }
    }

    // The radius is the distance rounded to the nearest whole number, ties to even.
    void circle() {
        ReferenceCircle(x0_, y0_, std::llrint(distance_), [&](std::int64_t x, std::int64_t y) {
            if (surface_.Contains(x, y)) surface_.pixels[y * surface_.width + x] = 15;
        });
    }

    // One pass: the circle, then each spoke erased at its old end and drawn at the next
    // value of the running angle. Returns the angles the spokes moved to.
    std::vector<double> pass() {
        std::vector<double> angles;
        circle();
        for (auto& end : ends_) {
            running_ = static_cast<double>((static_cast<long double>(step_) + running_) + 0.1L);
            angles.push_back(running_);
            line(end, 0);
            end = SpokeEnd(running_, distance_, x0_, y0_);
            line(end, 15);
        }
        return angles;
    }

    const Surface& surface() const { return surface_; }
    const std::vector<Point>& ends() const { return ends_; }
    int count() const { return count_; }
    double distance() const { return distance_; }
    int x0() const { return x0_; }
    int y0() const { return y0_; }

  private:
    void line(Point end, std::uint8_t color) {
        ReferenceLine(x0_, y0_, end.first, end.second, [&](std::int64_t x, std::int64_t y) {
            if (surface_.Contains(x, y)) surface_.pixels[y * surface_.width + x] = color;
        });
    }

    Surface surface_;
    int count_;
    int x0_, y0_;
    double distance_, step_;
    double running_ = 0;
    std::vector<Point> ends_;
};

// Compares two pictures given as pixel readers over the same size.
template <typename A, typename B>
std::string PictureDifference(int width, int height, A actual, B expected) {
    int differences = 0;
    std::string first;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (actual(x, y) != expected(x, y) && differences++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                        std::to_string(actual(x, y)) + ", expected " +
                        std::to_string(expected(x, y));
    if (differences == 0) return "";
    return std::to_string(differences) + " pixels differ; first " + first;
}
