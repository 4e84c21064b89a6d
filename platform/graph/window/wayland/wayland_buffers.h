// A pool of shared-memory buffers for one Wayland surface, all of one size in XRGB8888.
// A buffer handed to the compositor is touched again only once the compositor releases it,
// and each buffer remembers what changed in the picture since it was last written, so that
// it is brought up to date before it is handed over again.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graph/core/surface.h"

struct wl_buffer;
struct wl_shm;
struct wl_shm_pool;

class ShmBuffers {
  public:
    struct Buffer {
        wl_buffer* buffer = nullptr;
        std::uint32_t* pixels = nullptr;  // width x height, row by row
        bool busy = false;                // the compositor holds it
        bool blank = true;                // never written: all of it is out of date
        Rect stale;                       // else: what changed since it was last written
    };

    ShmBuffers() = default;
    ~ShmBuffers() { Destroy(); }
    ShmBuffers(const ShmBuffers&) = delete;
    ShmBuffers& operator=(const ShmBuffers&) = delete;

    // `count` buffers of width x height pixels in one shared-memory file (the reserved one
    // where they fit in it). False (and no buffers) when the memory or the compositor's pool
    // could not be had.
    bool Create(wl_shm* shm, int width, int height, int count);
    // Makes the memory for `count` buffers of up to width x height pixels, for the next
    // Create that fits; TouchReserved then writes it a piece at a time, while nothing waits
    // on it: the first write to each page of fresh shared memory faults, which over a
    // screen's buffers is tens of milliseconds, and hundreds on a virtual machine. False
    // when it could not be had.
    bool Reserve(wl_shm* shm, int width, int height, int count);
    // Writes the next piece of the reserved memory (a megabyte, the first buffer's first):
    // true while some is left.
    bool TouchReserved();
    // The buffers and the reserved memory let go.
    void Destroy();

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Stride() const { return width_ * 4; }  // bytes per row

    // A buffer the compositor does not hold, or null while it holds them all.
    Buffer* Free();
    // `buffer` now holds the picture with `changed` in it and goes to the compositor: the
    // others are out of date there.
    void HandedOver(Buffer& buffer, const Rect& changed);
    // The same, for a buffer brought up to date that stays here (nothing visible changed).
    void Refreshed(Buffer& buffer, const Rect& changed);

  private:
    // A shared-memory file of `size` bytes, mapped here and made the compositor's pool.
    struct Memory {
        void* bytes = nullptr;
        std::size_t size = 0;
        wl_shm_pool* pool = nullptr;
    };
    static bool make(wl_shm* shm, std::size_t size, Memory& memory);
    static void release(Memory& memory);
    void drop_buffers();

    std::vector<Buffer> buffers_;
    Memory memory_;                     // the buffers'
    Memory reserved_;                   // made ahead, for the next Create that fits
    std::size_t reserved_touched_ = 0;  // how much of it is written
    int width_ = 0, height_ = 0;
};
