// A long run of the animation on a headless surface: every heap block it takes after the
// first pass is given back, and its resident size stays where the first pass left it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "animation/program.h"
#include "platform/graph/graph.h"
#include "runtime/console/console.h"
#include "tests/support/headless.h"
#include "tests/support/proc.h"

// Every allocation of the process through operator new is counted; the blocks come from
// malloc, so a sanitizer still watches each of them. (g++ sees the free of what operator new
// returned and, not knowing that operator new is this malloc, warns.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<long> live_blocks{0};

void* counted_new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) live_blocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}
void counted_delete(void* block) {
    if (block == nullptr) return;
    live_blocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* block = counted_new(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_new(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_new(size);
}
void operator delete(void* block) noexcept {
    counted_delete(block);
}
void operator delete[](void* block) noexcept {
    counted_delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    counted_delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    counted_delete(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    counted_delete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    counted_delete(block);
}

namespace {

// ThreadSanitizer makes each drawing call's lock cost a hundred times more; there the run is
// shortened to what still shows a block lost per pass or per spoke.
#if defined(__SANITIZE_THREAD__)
constexpr int kPasses = 2000;
#else
constexpr int kPasses = 100000;
#endif

long resident_pages() {
    const std::vector<long> pages = ProcStatm(0);
    return pages.size() > 1 ? pages[1] : -1;
}

TEST(Growth, HundredThousandPassesOf360SpokesGiveBackEveryBlock) {
    // A distance of 3 pixels keeps each spoke short: the list work is the same at any size.
    KeyAtOnce keys;
    StartHeadless(keys, 64, 48, 360, 3.0, 0);

    const long blocks_before = live_blocks.load();
    RASPOLOG(Program.COLVO, Program.CER, Program.STEPALFA);
    PrepareAnimation();
    EXPECT_EQ(live_blocks.load() - blocks_before, 360);  // one block per point

    AnimationPass();
    const long blocks_after_first = live_blocks.load();
    const long resident_after_first = resident_pages();
    ASSERT_GT(resident_after_first, 0);
    for (int pass = 1; pass < kPasses; pass++) AnimationPass();

    EXPECT_EQ(live_blocks.load(), blocks_after_first);
    EXPECT_EQ(Program.L.RICHTKEY(), 359);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Under a sanitizer freed blocks wait in quarantine, so the resident size grows there
    // by design; the exact count above and the leak check at exit stand for it.
    EXPECT_EQ(resident_pages(), resident_after_first);
#endif

    Program.L.DONE();
    EXPECT_EQ(live_blocks.load(), blocks_before);
}

}  // namespace
