#include "platform/graph/window/wayland/wayland_buffers.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "runtime/posix_io.h"

namespace {

void released(void* data, wl_buffer*) {
    static_cast<ShmBuffers::Buffer*>(data)->busy = false;
}
const wl_buffer_listener kReleaseListener{.release = released};

}  // namespace

bool ShmBuffers::make(wl_shm* shm, std::size_t size, Memory& memory) {
    const int fd = memfd_create("spokes-window", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (RetryOnInterrupt([&] { return ftruncate(fd, static_cast<off_t>(size)); }) != 0) {
        close(fd);
        return false;
    }
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) {
        close(fd);
        return false;
    }
    // The compositor maps the file on its side; ours may close once the pool has it.
    memory.pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
    close(fd);
    memory.bytes = bytes;
    memory.size = size;
    return true;
}

void ShmBuffers::release(Memory& memory) {
    if (memory.pool != nullptr) wl_shm_pool_destroy(memory.pool);
    if (memory.bytes != nullptr) munmap(memory.bytes, memory.size);
    memory = Memory{};
}

bool ShmBuffers::Reserve(wl_shm* shm, int width, int height, int count) {
    release(reserved_);
    if (width <= 0 || height <= 0 || count <= 0) return false;
    const std::size_t size = static_cast<std::size_t>(width) * 4 *
                             static_cast<std::size_t>(height) * static_cast<std::size_t>(count);
    reserved_touched_ = 0;
    return make(shm, size, reserved_);
}

bool ShmBuffers::TouchReserved() {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    if (reserved_touched_ >= reserved_.size) return false;
    const std::size_t piece = std::min(kPiece, reserved_.size - reserved_touched_);
    // Zeros are black in XRGB8888, as a fresh file reads.
    std::memset(static_cast<std::uint8_t*>(reserved_.bytes) + reserved_touched_, 0, piece);
    reserved_touched_ += piece;
    return reserved_touched_ < reserved_.size;
}

bool ShmBuffers::Create(wl_shm* shm, int width, int height, int count) {
    drop_buffers();
    if (width <= 0 || height <= 0 || count <= 0) return false;
    const std::size_t one = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
    const std::size_t size = one * static_cast<std::size_t>(count);
    // The reserved memory only once: later buffers go where no buffer the compositor may
    // still show has been.
    if (reserved_.bytes != nullptr && reserved_.size >= size) {
        memory_ = reserved_;
        reserved_ = Memory{};
    } else {
        release(reserved_);
        if (!make(shm, size, memory_)) return false;
    }
    width_ = width;
    height_ = height;
    buffers_.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
        Buffer& buffer = buffers_[static_cast<std::size_t>(i)];
        buffer.pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(memory_.bytes) +
                                                         one * static_cast<std::size_t>(i));
        buffer.buffer = wl_shm_pool_create_buffer(memory_.pool, static_cast<std::int32_t>(one) * i,
                                                  width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(buffer.buffer, &kReleaseListener, &buffer);
    }
    // Buffers made from a pool outlive it.
    wl_shm_pool_destroy(memory_.pool);
    memory_.pool = nullptr;
    return true;
}

void ShmBuffers::drop_buffers() {
    // A buffer the compositor still shows stays shown until the surface gets another.
    for (Buffer& buffer : buffers_) wl_buffer_destroy(buffer.buffer);
    buffers_.clear();
    release(memory_);
    width_ = height_ = 0;
}

void ShmBuffers::Destroy() {
    drop_buffers();
    release(reserved_);
}

ShmBuffers::Buffer* ShmBuffers::Free() {
    for (Buffer& buffer : buffers_)
        if (!buffer.busy) return &buffer;
    return nullptr;
}

void ShmBuffers::HandedOver(Buffer& buffer, const Rect& changed) {
    Refreshed(buffer, changed);
    buffer.busy = true;
}

void ShmBuffers::Refreshed(Buffer& buffer, const Rect& changed) {
    for (Buffer& other : buffers_)
        if (&other != &buffer) other.stale.Include(changed);
    buffer.blank = false;
    buffer.stale = {};
}
