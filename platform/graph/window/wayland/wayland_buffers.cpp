#include "platform/graph/window/wayland/wayland_buffers.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include "runtime/posix_io.h"

namespace {

void released(void* data, wl_buffer*) {
    static_cast<ShmBuffers::Buffer*>(data)->busy = false;
}
const wl_buffer_listener kReleaseListener{.release = released};

}  // namespace

bool ShmBuffers::Create(wl_shm* shm, int width, int height, int count) {
    Destroy();
    if (width <= 0 || height <= 0 || count <= 0) return false;
    const std::size_t one = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
    const std::size_t size = one * static_cast<std::size_t>(count);
    const int fd = memfd_create("spokes-window", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (RetryOnInterrupt([&] { return ftruncate(fd, static_cast<off_t>(size)); }) != 0) {
        close(fd);
        return false;
    }
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        close(fd);
        return false;
    }
    // The compositor maps the file on its side; ours may close once the pool has it.
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
    close(fd);
    memory_ = memory;
    size_ = size;
    width_ = width;
    height_ = height;
    buffers_.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
        Buffer& buffer = buffers_[static_cast<std::size_t>(i)];
        buffer.pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(memory) +
                                                         one * static_cast<std::size_t>(i));
        buffer.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(one) * i, width,
                                                  height, width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(buffer.buffer, &kReleaseListener, &buffer);
    }
    // Buffers made from a pool outlive it.
    wl_shm_pool_destroy(pool);
    return true;
}

void ShmBuffers::Destroy() {
    // A buffer the compositor still shows stays shown until the surface gets another.
    for (Buffer& buffer : buffers_) wl_buffer_destroy(buffer.buffer);
    buffers_.clear();
    if (memory_ != nullptr) munmap(memory_, size_);
    memory_ = nullptr;
    size_ = 0;
    width_ = height_ = 0;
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
