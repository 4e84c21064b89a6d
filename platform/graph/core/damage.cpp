#include "platform/graph/core/damage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace {

// Eight bytes at a time: a call to memcmp for each short row of a tile costs more than
// the comparison.
bool differs(const Surface& before, const Surface& after, const Rect& tile) {
    const int width = tile.Width();
    for (int y = tile.top; y < tile.bottom; y++) {
        const std::size_t at = static_cast<std::size_t>(y) * after.width + tile.left;
        const std::uint8_t* a = &before.pixels[at];
        const std::uint8_t* b = &after.pixels[at];
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            std::uint64_t wa, wb;
            std::memcpy(&wa, a + x, 8);
            std::memcpy(&wb, b + x, 8);
            if (wa != wb) return true;
        }
        for (; x < width; x++)
            if (a[x] != b[x]) return true;
    }
    return false;
}

}  // namespace

void FindDamage(const Surface& before, const Surface& after, const Rect& area,
                std::vector<Rect>& damage) {
    damage.clear();
    // Past the limit only the box is kept, so a picture changed all over costs a pass over
    // its tiles and no more.
    Rect box;
    bool boxed = false;
    for (int top = area.top; top < area.bottom; top += kDamageTile) {
        const int bottom = std::min(top + kDamageTile, area.bottom);
        const std::size_t row = damage.size();
        for (int left = area.left; left < area.right; left += kDamageTile) {
            const int right = std::min(left + kDamageTile, area.right);
            const Rect tile{left, top, right, bottom};
            if (!differs(before, after, tile)) continue;
            if (boxed) {
                box.Include(tile);
            } else if (damage.size() > row && damage.back().right == left) {
                damage.back().right = right;
            } else {
                damage.push_back(tile);
            }
        }
        if (boxed) continue;
        // A run under one of the same columns that ends at this row lengthens that one.
        const auto rows_above = damage.begin() + static_cast<std::ptrdiff_t>(row);
        auto kept = rows_above;
        for (auto run = rows_above; run != damage.end(); ++run) {
            const auto above = std::find_if(damage.begin(), rows_above, [&](const Rect& r) {
                return r.bottom == top && r.left == run->left && r.right == run->right;
            });
            if (above != rows_above) {
                above->bottom = bottom;
            } else {
                *kept++ = *run;
            }
        }
        damage.erase(kept, damage.end());
        if (damage.size() > kMostDamageRects) {
            for (const Rect& r : damage) box.Include(r);
            boxed = true;
        }
    }
    if (boxed) damage.assign(1, box);
}

Rect WidenToWholePixels(const Rect& damage, int fraction, int width, int height) {
    const int step = fraction > 0 ? fraction / std::gcd(fraction, 120) : 1;
    return {damage.left / step * step, damage.top / step * step,
            std::min(width, (damage.right + step - 1) / step * step),
            std::min(height, (damage.bottom + step - 1) / step * step)};
}
