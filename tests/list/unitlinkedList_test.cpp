/*
 * Tests LINKLIST through the scripted console, one scenario at a time. Each fixture test binds its
 * own console, acts on a fresh list and compares two things: the lines the list wrote and the
 * listing that PRINTLINKLIST then gives. Table-driven suites cover the edits and RICHTKEY's
 * renumbering. Plain tests cover EXTRACKT, FINDBYKEY's out-parameters, the animation's queue-like
 * use and a static instance. Death tests run in a child process and expect exit code 201 when a
 * key passes its range and 203 when a node cannot be allocated.
 */
#include "list/unitlinkedList.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/errors/errors.h"
#include "tests/support/proc.h"
#include "tests/support/scripted_console.h"

#if defined(__SANITIZE_ADDRESS__)
// Set under GCC's or Clang's AddressSanitizer marker; only the out-of-memory death test reads it,
// to skip itself.
#define SPOKES_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPOKES_ASAN 1
#endif
#endif

namespace {

using Lines = std::vector<std::string>;

// Keeps what the console layer hands over and gives it back as whole lines.
// The lines `console` was written since the last call; text after the last line end is a
// fault.
Lines take_lines(ScriptedConsole& console) {
    Lines lines;
    const std::string& written = console.written;
    std::size_t start = 0;
    // Splits on CR LF: "a\r\nb\r\n" gives {"a", "b"} and leaves an empty remainder.
    for (std::size_t end; (end = written.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(written.substr(start, end - start));
    EXPECT_EQ(written.substr(start), "") << "output not ended by CR LF";
    // Clearing means each call sees only what was written since the previous one.
    console.written.clear();
    return lines;
}

// The first line a failed lookup writes; failed deletes and extractions write their own line after
// it.
constexpr const char* kNotFound = "error(findByKey) : key";

class ListTest : public ::testing::Test {
  protected:
    // Binding here sends the list's writes into `console`, where take_lines reads them.
    void SetUp() override { BindConsole(console); }
    // DONE runs even when a test stops early, so no nodes outlive a test.
    void TearDown() override { list.DONE(); }

    // The list as PRINTLINKLIST shows it: "key x y" per node, in list order.
    Lines contents() {
        const Lines before = take_lines(console);
        // Draining first keeps stray messages from being mistaken for listing rows.
        EXPECT_EQ(before, Lines{}) << "lines written before the listing";
        list.PRINTLINKLIST();
        return take_lines(console);
    }

    ScriptedConsole console;
    // Value-initialised so it starts empty, like the static instance below.
    LINKLIST list{};
};

// Keys 0, 1, 2 at distinct points, so the order shows in the listing.
void three_nodes(LINKLIST& list) {
    // INIT(0, …) makes one node keyed 0, and each ADDINEND takes the last key plus one, giving
    // keys 0, 1, 2.
    list.INIT(0, 10, 20);
    list.ADDINEND(11, 21);
    list.ADDINEND(12, 22);
}

const Lines kThree = {"0 10 20", "1 11 21", "2 12 22"};

struct EditCase {
    const char* name;
    std::function<void(LINKLIST&)> act;
    Lines messages;  // the console lines the act writes
    Lines contents;  // the list afterwards
};

void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.name;
}

// INIT(n, x, y) builds n + 1 nodes keyed 0..n, all at (x, y); a negative n reports and leaves the
// list empty, dropping old nodes.
const EditCase kEditCases[] = {
    {"InitZeroIsOneNode", [](LINKLIST& l) { l.INIT(0, 5, 7); }, {}, {"0 5 7"}},
    {"InitTwoIsThreeNodes", [](LINKLIST& l) { l.INIT(2, 5, 7); }, {}, {"0 5 7", "1 5 7", "2 5 7"}},
    {"InitNegativeLeavesEmpty",
     [](LINKLIST& l) { l.INIT(-1, 5, 7); },
     {"Init error : enter correct size > 0"},
     {}},
    {"InitAgainReplacesOldNodes",
     [](LINKLIST& l) {
         three_nodes(l);
         l.INIT(1, 3, 4);
     },
     {},
     {"0 3 4", "1 3 4"}},
    {"InitNegativeAfterListEmptiesIt",
     [](LINKLIST& l) {
         three_nodes(l);
         l.INIT(-5, 3, 4);
     },
     {"Init error : enter correct size > 0"},
     {}},
    {"AddInEndGivesLastKeyPlusOne", [](LINKLIST& l) { three_nodes(l); }, {}, kThree},
    {"ListingShowsExtremeValues",
     [](LINKLIST& l) { l.INIT(0, -32768, 32767); },
     {},
     {"0 -32768 32767"}},
    {"DelFirst",
     [](LINKLIST& l) {
         three_nodes(l);
         l.DELBYKEY(0);
     },
     {},
     {"1 11 21", "2 12 22"}},
    // The append shows where LAST was left.
    {"DelLastMovesLastBack",
     [](LINKLIST& l) {
         three_nodes(l);
         // Deleting key 2 leaves key 1 last, so the append takes key 2 again.
         l.DELBYKEY(2);
         l.ADDINEND(30, 40);
     },
     {},
     {"0 10 20", "1 11 21", "2 30 40"}},
    {"DelMiddleLeavesGap",
     [](LINKLIST& l) {
         three_nodes(l);
         // Keys are not closed up on delete: the list holds 0 and 2, and the append takes 3.
         l.DELBYKEY(1);
         l.ADDINEND(30, 40);
     },
     {},
     {"0 10 20", "2 12 22", "3 30 40"}},
    {"RenumberClosesGaps",
     [](LINKLIST& l) {
         three_nodes(l);
         l.DELBYKEY(1);
         l.ADDINEND(30, 40);
         // RICHTKEY renumbers to 0, 1, 2 and returns the last key.
         EXPECT_EQ(l.RICHTKEY(), 2);
     },
     {},
     {"0 10 20", "1 12 22", "2 30 40"}},
    {"DelUnknownKeyChangesNothing",
     [](LINKLIST& l) {
         three_nodes(l);
         // An unknown key writes both lines and touches no node.
         l.DELBYKEY(9);
     },
     {kNotFound, "Error(del) : key"},
     kThree},
    {"DelOnEmptyIsReported",
     [](LINKLIST& l) { l.DELBYKEY(0); },
     {kNotFound, "Error(del) : key"},
     {}},
    {"DelOnlyNodeEmpties",
     [](LINKLIST& l) {
         l.INIT(0, 5, 7);
         l.DELBYKEY(0);
     },
     {},
     {}},
    // The animation's one-spoke case: the only node goes and its new position comes back.
    {"AppendAfterOnlyNodeRemovedStartsAgain",
     [](LINKLIST& l) {
         l.INIT(0, 5, 7);
         // Once emptied, the next append starts again at key 0.
         l.DELBYKEY(0);
         l.ADDINEND(6, 8);
         l.ADDINEND(9, 9);
     },
     {},
     {"0 6 8", "1 9 9"}},
    {"AppendToUnsetListStartsIt", [](LINKLIST& l) { l.ADDINEND(1, 2); }, {}, {"0 1 2"}},
    {"DelLastElement",
     [](LINKLIST& l) {
         three_nodes(l);
         l.DELLASTEL();
         l.ADDINEND(30, 40);
     },
     {},
     {"0 10 20", "1 11 21", "2 30 40"}},
    {"DelLastElementOfOneNodeList",
     [](LINKLIST& l) {
         l.INIT(0, 5, 7);
         l.DELLASTEL();
     },
     {},
     {}},
    {"DelLastElementOfEmptyList", [](LINKLIST& l) { l.DELLASTEL(); }, {}, {}},
    {"AddInBegGoesFirstWithKeyBelow",
     [](LINKLIST& l) {
         three_nodes(l);
         // A prepend takes the first key minus one, here -1.
         l.ADDINBEG(1, 2);
     },
     {},
     {"-1 1 2", "0 10 20", "1 11 21", "2 12 22"}},
    {"AddInBegOnEmptyStartsList",
     [](LINKLIST& l) {
         // On an empty list a prepend starts at key 0, so the append gets 1.
         l.ADDINBEG(1, 2);
         l.ADDINEND(3, 4);
     },
     {},
     {"0 1 2", "1 3 4"}},
    {"DoneEmpties",
     [](LINKLIST& l) {
         three_nodes(l);
         l.DONE();
     },
     {},
     {}},
    {"DoneTwiceIsHarmless",
     [](LINKLIST& l) {
         three_nodes(l);
         l.DONE();
         l.DONE();
         l.ADDINEND(1, 1);
     },
     {},
     {"0 1 1"}},
};

class ListEditTest : public ListTest, public ::testing::WithParamInterface<EditCase> {};

// The messages must match exactly before the listing is taken, since contents() expects nothing
// pending.
TEST_P(ListEditTest, WritesAndLeaves) {
    const EditCase& c = GetParam();
    c.act(list);
    EXPECT_EQ(take_lines(console), c.messages);
    EXPECT_EQ(contents(), c.contents);
}

// The case name becomes the test's suffix, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ListEditTest, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RenumberCase {
    const char* name;
    std::function<void(LINKLIST&)> setup;
    // -1 stands for an empty list.
    SMALLINT last_key;
};

void PrintTo(const RenumberCase& c, std::ostream* out) {
    *out << c.name;
}

const RenumberCase kRenumberCases[] = {
    {"Empty", [](LINKLIST&) {}, -1},
    {"OneNode", [](LINKLIST& l) { l.INIT(0, 5, 7); }, 0},
    {"ThreeNodes", [](LINKLIST& l) { l.INIT(2, 5, 7); }, 2},
    {"AfterAddInBeg",
     [](LINKLIST& l) {
         l.INIT(0, 5, 7);
         l.ADDINBEG(1, 1);
         // The keys are -2, -1, 0; renumbering gives 0, 1, 2, so the last key is 2.
         l.ADDINBEG(2, 2);
     },
     2},
    {"AfterEmptying",
     [](LINKLIST& l) {
         l.INIT(0, 5, 7);
         l.DELBYKEY(0);
     },
     -1},
};

class ListRenumberTest : public ListTest, public ::testing::WithParamInterface<RenumberCase> {};

TEST_P(ListRenumberTest, ReturnsLastKey) {
    GetParam().setup(list);
    EXPECT_EQ(list.RICHTKEY(), GetParam().last_key);
    // Renumbering writes nothing.
    EXPECT_EQ(take_lines(console), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Cases, ListRenumberTest, ::testing::ValuesIn(kRenumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListTest, ExtracktGivesThePoint) {
    three_nodes(list);
    SMALLINT x = 0, y = 0;
    list.EXTRACKT(1, x, y);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 21);
    EXPECT_EQ(take_lines(console), Lines{});
}

TEST_F(ListTest, ExtracktOfUnknownKeyLeavesOutputs) {
    three_nodes(list);
    SMALLINT x = 77, y = 88;
    // The outputs start at 77 and 88 so an untouched value can be seen.
    list.EXTRACKT(9, x, y);
    EXPECT_EQ(x, 77);
    EXPECT_EQ(y, 88);
    EXPECT_EQ(take_lines(console), (Lines{kNotFound, "Error(extrackt) : key. "}));
    EXPECT_EQ(contents(), kThree);
}

TEST_F(ListTest, FindByKeyGivesNodeAndPredecessor) {
    three_nodes(list);
    NODE sentinel{};
    // The sentinel tells "left as passed" apart from "set by the call".
    PNODE p = nullptr, pp = &sentinel;

    ASSERT_TRUE(list.FINDBYKEY(2, p, pp));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(pp, nullptr);
    EXPECT_EQ(p->X, 12);
    EXPECT_EQ(pp->KEY, 1);
    EXPECT_EQ(pp->P, p);
    // Key 2 is last, so its link is null.
    EXPECT_EQ(p->P, nullptr);

    // The first node has no predecessor: PP keeps what the caller passed.
    pp = &sentinel;
    ASSERT_TRUE(list.FINDBYKEY(0, p, pp));
    EXPECT_EQ(p->X, 10);
    EXPECT_EQ(pp, &sentinel);

    // Not found: P is null and PP the last node.
    EXPECT_FALSE(list.FINDBYKEY(9, p, pp));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(pp->KEY, 2);
    EXPECT_EQ(take_lines(console), Lines{kNotFound});
}

TEST_F(ListTest, FindByKeyOnEmptyListLeavesPredecessor) {
    NODE sentinel{};
    PNODE p = &sentinel, pp = &sentinel;
    // P is cleared even though the list is empty; PP keeps the sentinel.
    EXPECT_FALSE(list.FINDBYKEY(0, p, pp));
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(pp, &sentinel);
    EXPECT_EQ(take_lines(console), Lines{kNotFound});
}

TEST_F(ListTest, AddInEndReachesLargestKey) {
    // INIT(32765) makes keys 0..32765, and the two appends reach 32766 and 32767, the top key the
    // limit cases allow.
    list.INIT(32765, 0, 0);
    list.ADDINEND(1, 1);
    list.ADDINEND(2, 2);
    SMALLINT x = 0, y = 0;
    list.EXTRACKT(32767, x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 2);
    list.EXTRACKT(32766, x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(take_lines(console), Lines{});
}

// The animation's use: each pass renumbers, then takes the first node, removes it and
// appends its new position, so the list turns like a queue and keeps its length and order.
TEST_F(ListTest, AnimationPatternKeepsCountAndOrder) {
    for (const int count : {1, 2, 5}) {
        SCOPED_TRACE(count);
        list.INIT(0, 0, 0);
        // Node i sits at x = i, so x tells the original order apart from the keys.
        for (int i = 1; i < count; i++) list.ADDINEND(static_cast<SMALLINT>(i), 0);
        for (int pass = 1; pass <= 3; pass++) {
            // Renumbering each pass resets keys to 0..count-1; without it they would keep rising.
            const SMALLINT max = list.RICHTKEY();
            ASSERT_EQ(max, count - 1);
            for (SMALLINT key = 0; key <= max; key++) {
                SMALLINT x = -1, y = -1;
                list.EXTRACKT(key, x, y);
                list.DELBYKEY(key);
                // y + 1 per pass makes y equal the pass number in the listing.
                list.ADDINEND(x, static_cast<SMALLINT>(y + 1));
            }
            Lines expected;
            for (int i = 0; i < count; i++) {
                // With count 2, deleting key 0 and appending gives key 2, then key 1 gives key 3.
                // With count 1, the list empties and the append restarts at 0.
                const int key = count == 1 ? 0 : count + i;
                expected.push_back(std::to_string(key) + " " + std::to_string(i) + " " +
                                   std::to_string(pass));
            }
            EXPECT_EQ(contents(), expected) << "pass " << pass;
        }
        list.DONE();
    }
}

// In static storage, as the program holds it: empty before any INIT.
LINKLIST static_list;

TEST_F(ListTest, StaticInstanceStartsEmpty) {
    // Zero-initialised static storage counts as empty: -1, and DELLASTEL and the listing on empty
    // write nothing.
    EXPECT_EQ(static_list.RICHTKEY(), -1);
    static_list.DELLASTEL();
    static_list.PRINTLINKLIST();
    static_list.INIT(1, 2, 3);
    static_list.PRINTLINKLIST();
    static_list.DONE();
    EXPECT_EQ(take_lines(console), (Lines{"0 2 3", "1 2 3"}));
}

// Death tests: the run-time error stops the child with its number as the exit code.

// `setup` must succeed (it reaches the edge); `last` goes one step past it.
struct LimitCase {
    const char* name;
    std::function<void(LINKLIST&)> setup;
    std::function<void(LINKLIST&)> last;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

// Each case's last step pushes one key past the range -32768..32767.
const LimitCase kLimitCases[] = {
    {"AddInEndAfterLargestKey", [](LINKLIST& l) { l.INIT(32767, 0, 0); },
     [](LINKLIST& l) { l.ADDINEND(1, 1); }},
    {"AddInBegBelowSmallestKey",
     [](LINKLIST& l) {
         l.INIT(0, 0, 0);
         // After INIT's key 0, 32768 prepends reach key -32768.
         for (int i = 0; i < 32768; i++) l.ADDINBEG(1, 1);
     },
     [](LINKLIST& l) { l.ADDINBEG(2, 2); }},
    {"RenumberBeyondLargestKey",
     [](LINKLIST& l) {
         l.INIT(32767, 0, 0);
         // That makes 32769 nodes keyed -1..32767, and renumbering them needs key 32768.
         l.ADDINBEG(1, 1);
     },
     [](LINKLIST& l) { l.RICHTKEY(); }},
};

class ListLimitDeathTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ListLimitDeathTest, StopsWithRangeError) {
    // The child has its own runtime and console. "edge reached" on stderr shows that setup
    // survived. Exit 0 after the last step would fail the expected 201.
    EXPECT_EXIT(
        {
            InitRuntime();
            ScriptedConsole console;
            BindConsole(console);
            LINKLIST list{};
            GetParam().setup(list);
            WriteErrorLine("edge reached");
            GetParam().last(list);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(201), "edge reached");
}

INSTANTIATE_TEST_SUITE_P(Cases, ListLimitDeathTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef SPOKES_ASAN
// Keeps the filler blocks alive in the compiler's eyes.
void* volatile memory_sink = nullptr;

// Runs in the death-test child: no more address space than is mapped now, the heap's
// spare room used up, then appends until a node cannot be had.
[[noreturn]] void append_without_memory() {
    InitRuntime();
    ScriptedConsole console;
    BindConsole(console);
    LINKLIST list{};
    list.INIT(0, 0, 0);
    // The first statm field is the program's size in pages, and the limit is set to exactly that
    // many bytes. It exits 1 or 2 when it cannot be set, which fails the 203 check.
    const std::vector<long> statm = ProcStatm(0);
    const long pages = statm.empty() ? 0 : statm[0];
    if (pages == 0) std::_Exit(1);
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE);
    const rlimit address_space{limit, limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) std::_Exit(2);
    // Node-sized blocks are taken until malloc fails, at most 2^22, so the heap's spare room is
    // used up.
    for (long i = 0; i < (1L << 22); i++) {
        void* block = std::malloc(sizeof(NODE));
        if (block == nullptr) break;
        memory_sink = block;
    }
    WriteErrorLine("heap used up");
    // One of these appends is expected to fail to get a node and stop with 203.
    for (int i = 0; i < 1000; i++) list.ADDINEND(1, 1);
    std::_Exit(0);
}
#endif

TEST(ListDeathTest, FailedAllocationStopsWithOutOfMemory) {
#ifdef SPOKES_ASAN
    // The limit set in the child would leave AddressSanitizer too little address space.
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
    EXPECT_EXIT(append_without_memory(), ::testing::ExitedWithCode(203), "heap used up");
#endif
}

}  // namespace
