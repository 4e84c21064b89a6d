/*
 * FindDamage finds where two surfaces of the same layout differ inside an area, as a list of
 * rectangles. It compares them tile by tile, one row of tiles at a time, and joins neighbouring
 * changed tiles in a row into one run. A run that matches a rectangle ending just above it, column
 * for column, extends that rectangle downwards. If too many rectangles remain, they are replaced
 * by their bounding box.
 */
#include "platform/graph/damage.h"

#include <algorithm>
#include <cstring>

namespace {

bool differs(const Surface& before, const Surface& after, const Rect& tile) {
    const auto width = static_cast<std::size_t>(tile.Width());
    for (int y = tile.top; y < tile.bottom; y++) {
        // Both surfaces are indexed with after.width, so they must share a width.
        const std::size_t at = static_cast<std::size_t>(y) * after.width + tile.left;
        if (std::memcmp(&before.pixels[at], &after.pixels[at], width) != 0) return true;
    }
    return false;
}

}  // namespace

void FindDamage(const Surface& before, const Surface& after, const Rect& area,
                std::vector<Rect>& damage) {
    damage.clear();
    for (int top = area.top; top < area.bottom; top += kDamageTile) {
        const int bottom = std::min(top + kDamageTile, area.bottom);
        // Entries before this index come from earlier tile rows; later ones are this row's runs.
        const std::size_t row = damage.size();
        for (int left = area.left; left < area.right; left += kDamageTile) {
            const int right = std::min(left + kDamageTile, area.right);
            if (!differs(before, after, Rect{left, top, right, bottom})) continue;
            // Tiles are only merged with a run of the current row that ends where this tile
            // begins.
            if (damage.size() > row && damage.back().right == left) {
                damage.back().right = right;
            } else {
                damage.push_back(Rect{left, top, right, bottom});
            }
        }
        // A run under one of the same columns that ends at this row lengthens that one.
        const auto rows_above = damage.begin() + static_cast<std::ptrdiff_t>(row);
        // Compacts in place: runs absorbed by a rectangle above are dropped, the rest slide down
        // to kept.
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
    }
    if (damage.size() > kMostDamageRects) {
        Rect box;
        for (const Rect& r : damage) box.Include(r);
        damage.assign(1, box);
    }
}
