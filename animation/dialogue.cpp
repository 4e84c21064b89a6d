#include "animation/dialogue.h"

#include "runtime/console/console.h"
#include "runtime/errors/checks.h"

// In both, a bad token's error is raised before the value is narrowed or stored, and both
// before the rest of the line is read.
SMALLINT AskWholeNumber(const char* prompt) {
    WriteText(prompt);
    IOCheck();
    const LONGINT value = ReadInteger();
    IOCheck();
    const SMALLINT narrowed = NarrowToSmallint(value);
    FinishLine();
    IOCheck();
    return narrowed;
}

DOUBLE AskRealNumber(const char* prompt) {
    WriteText(prompt);
    IOCheck();
    const EXTENDED value = ReadReal();
    IOCheck();
    const DOUBLE stored = StoreDouble(value);
    FinishLine();
    IOCheck();
    return stored;
}
