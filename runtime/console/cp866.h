// The program's single-byte code page, CP866, against Unicode and UTF-8.
#pragma once

#include <cstdint>
#include <string>

// The character of a CP866 byte. Bytes below 128 are ASCII.
char32_t Cp866ToUnicode(unsigned char byte);

// The CP866 byte of a character, or '?' when the code page has no place for it.
unsigned char UnicodeToCp866(char32_t character);

// One UTF-8 character read a byte at a time: Start with its first byte, then Add the bytes
// it says follow (Missing).
class Utf8Character {
  public:
    // False for a byte that starts no character (a continuation byte, or a lead that would
    // give an overlong form or a value beyond Unicode).
    bool Start(unsigned char lead);
    // The continuation bytes still to come.
    int Missing() const { return missing_; }
    // False, and nothing taken, when `byte` is no continuation: the character is broken off.
    bool Add(unsigned char byte);
    // The whole character's CP866 byte: '?' for an overlong form or one CP866 has no place for.
    unsigned char Cp866() const;

  private:
    int missing_ = 0;
    char32_t value_ = 0;
    char32_t smallest_ = 0;  // anything below is an overlong form
};

// Appends the UTF-8 form of `character`.
void AppendUtf8(std::string& out, char32_t character);
