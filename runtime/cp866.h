// The program's single-byte code page, CP866, against Unicode and UTF-8.
#pragma once

#include <cstdint>
#include <string>

// The character of a CP866 byte. Bytes below 128 are ASCII.
char32_t Cp866ToUnicode(unsigned char byte);

// The CP866 byte of a character, or '?' when the code page has no place for it.
unsigned char UnicodeToCp866(char32_t character);

// Appends the UTF-8 form of `character`.
void AppendUtf8(std::string& out, char32_t character);
