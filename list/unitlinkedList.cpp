#include "list/unitlinkedList.h"

#include <charconv>
#include <new>
#include <string_view>
#include <type_traits>

#include "runtime/console/console.h"
#include "runtime/errors/checks.h"
#include "runtime/errors/errors.h"

static_assert(std::is_trivially_default_constructible_v<LINKLIST> &&
                  std::is_trivially_destructible_v<LINKLIST>,
              "a static LINKLIST must start empty and need no destructor");

namespace {

// One heap allocation per node. Allocation never throws here: a failure is run-time error
// 203, raised before any null pointer could be followed.
PNODE new_node(SMALLINT key, SMALLINT x, SMALLINT y) {
    const PNODE node = new (std::nothrow) NODE{key, x, y, nullptr};
    if (node == nullptr) [[unlikely]]
        SPOKES_RAISE(OutOfMemory);
    return node;
}

void write_message(std::string_view text) {
    WriteLine(text);
    IOCheck();
}

}  // namespace

void LINKLIST::INIT(SMALLINT SIZE_, SMALLINT X_, SMALLINT Y_) {
    // Nodes from an earlier life would otherwise be lost for good.
    DONE();
    SIZE = 0;
    if (SIZE_ < 0) {
        write_message("Init error : enter correct size > 0");
        return;
    }
    SIZE = SIZE_;
    BEG = new_node(0, X_, Y_);
    LAST = BEG;
    // A size of 0 is accepted: it gives the one-node list the spoke layout relies on.
    for (int count = 0; count < SIZE_; count++) ADDINEND(X_, Y_);
}

void LINKLIST::ADDINEND(SMALLINT X_, SMALLINT Y_) {
    if (BEG == nullptr) {
        // The animation removes the only node of a one-node list and appends its new
        // position: the node must start the list again, not be lost.
        BEG = new_node(0, X_, Y_);
        LAST = BEG;
        return;
    }
    // The key is checked before the node exists, so a failed check leaves nothing behind.
    const SMALLINT key = NarrowToSmallint(LONGINT{LAST->KEY} + 1);
    const PNODE node = new_node(key, X_, Y_);
    LAST->P = node;
    LAST = node;
}

void LINKLIST::DELLASTEL() {
    if (BEG == nullptr) return;
    if (BEG->P == nullptr) {
        DONE();
        return;
    }
    PNODE before = BEG;
    while (before->P != LAST) before = before->P;
    delete LAST;
    before->P = nullptr;
    LAST = before;
}

bool LINKLIST::FINDBYKEY(SMALLINT KEY_, PNODE& P, PNODE& PP) {
    P = BEG;
    while (P != nullptr) {
        if (P->KEY == KEY_) return true;
        PP = P;
        P = P->P;
    }
    write_message("error(findByKey) : key");
    return false;
}

void LINKLIST::ADDINBEG(SMALLINT X_, SMALLINT Y_) {
    if (BEG == nullptr) {
        BEG = new_node(0, X_, Y_);
        LAST = BEG;
        return;
    }
    // Keys must keep increasing along the list, so the new first key is one below the old.
    const SMALLINT key = NarrowToSmallint(LONGINT{BEG->KEY} - 1);
    const PNODE node = new_node(key, X_, Y_);
    node->P = BEG;
    BEG = node;
}

void LINKLIST::DELBYKEY(SMALLINT KEY_) {
    PNODE found = nullptr;
    PNODE before = nullptr;
    if (!FINDBYKEY(KEY_, found, before)) {
        write_message("Error(del) : key");
        return;
    }
    // In this order, so that a one-node list always leaves by the first branch.
    if (found == BEG) {
        BEG = found->P;
        if (BEG == nullptr) LAST = nullptr;
        delete found;
    } else if (found == LAST) {
        DELLASTEL();
    } else {
        before->P = found->P;
        delete found;
    }
}

void LINKLIST::PRINTLINKLIST() {
    for (PNODE node = BEG; node != nullptr; node = node->P) {
        // Built on the stack: printing must not allocate, and so cannot fail for memory.
        char line[3 * 7];
        char* end = line;
        for (const SMALLINT value : {node->KEY, node->X, node->Y}) {
            if (end != line) *end++ = ' ';
            end = std::to_chars(end, line + sizeof line, value).ptr;
        }
        write_message(std::string_view(line, static_cast<std::size_t>(end - line)));
    }
}

void LINKLIST::EXTRACKT(SMALLINT KEY_, SMALLINT& X_, SMALLINT& Y_) {
    PNODE found = nullptr;
    PNODE before = nullptr;
    if (!FINDBYKEY(KEY_, found, before)) {
        write_message("Error(extrackt) : key. ");
        return;
    }
    X_ = found->X;
    Y_ = found->Y;
}

SMALLINT LINKLIST::RICHTKEY() {
    // No node gives a key: -1 makes a walk over keys 0 .. result visit nothing.
    // ADDINBEG can grow a list beyond 32768 nodes, so the count is checked like any key.
    SMALLINT key = -1;
    for (PNODE node = BEG; node != nullptr; node = node->P) {
        key = NarrowToSmallint(LONGINT{key} + 1);
        node->KEY = key;
    }
    return key;
}

void LINKLIST::DONE() {
    PNODE node = BEG;
    while (node != nullptr) {
        const PNODE next = node->P;
        delete node;
        node = next;
    }
    BEG = nullptr;
    LAST = nullptr;
}
