// The keyed point list: a singly linked list of pixel points, each with a 16-bit key.
//
// LINKLIST lives by value in static storage; INIT and DONE are its constructor and
// destructor, called explicitly. It stays trivially constructible so that a static
// instance starts as an empty list (all fields zero) before INIT has run; an instance
// anywhere else must be value-initialized (LINKLIST list{}) to start so.
//
// A key that is not found is reported as a console line and the operation returns
// normally; a key that no longer fits a SMALLINT (201) and a failed allocation (203) stop
// the process.
#pragma once

#include "runtime/types.h"

struct NODE;
using PNODE = NODE*;

struct NODE {
    SMALLINT KEY;
    SMALLINT X;
    SMALLINT Y;
    PNODE P;  // the next node; null at the last node
};

class LINKLIST {
  public:
    // Builds SIZE_ + 1 nodes keyed 0 .. SIZE_, all at (X_, Y_). A negative size is reported
    // and leaves the list empty. Nodes still held from before are released first.
    void INIT(SMALLINT SIZE_, SMALLINT X_, SMALLINT Y_);
    // Appends with the last key plus 1; on an empty list the node starts it with key 0.
    void ADDINEND(SMALLINT X_, SMALLINT Y_);
    // Removes the last node; a one-node list is released whole, an empty one is left alone.
    void DELLASTEL();
    // P: the first node with the key, PP: the node before it (not written when P is the
    // first node). Not found: reported, P is null and PP the last node (untouched if empty).
    bool FINDBYKEY(SMALLINT KEY_, PNODE& P, PNODE& PP);
    // Puts the point before the first node with the first key minus 1; on an empty list it
    // starts the list with key 0.
    void ADDINBEG(SMALLINT X_, SMALLINT Y_);
    // Removes the node with the key; not found: reported, the list is unchanged.
    void DELBYKEY(SMALLINT KEY_);
    // One line per node: key, x and y in decimal, separated by one blank.
    void PRINTLINKLIST();
    // The point of the node with the key; not found: reported, X_ and Y_ are unchanged.
    void EXTRACKT(SMALLINT KEY_, SMALLINT& X_, SMALLINT& Y_);
    // Renumbers the nodes 0, 1, 2, ... in list order and returns the last key given,
    // -1 for an empty list. A list longer than 32768 nodes (grown by ADDINBEG) stops with 201.
    SMALLINT RICHTKEY();
    // Releases every node; the object is empty afterwards.
    void DONE();

  private:
    SMALLINT SIZE;  // the size given to the last INIT that built a list; read by nothing
    PNODE BEG;      // the first node; null when the list is empty
    PNODE LAST;     // the last node; meaningful only while BEG is not null
};
