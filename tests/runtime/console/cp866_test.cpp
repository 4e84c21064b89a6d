/*
 * Checks the CP866 table in both directions. to_utf8 decodes prompt bytes into UTF-8 strings to
 * compare with the expected text, and each upper-half byte is compared against the system's iconv
 * CP866 converter. Every byte must also survive a round trip through UnicodeToCp866, while
 * characters outside the code page become '?'.
 */
#include "runtime/console/cp866.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

std::string to_utf8(std::string_view cp866) {
    std::string out;
    // The cast to unsigned char keeps bytes 0x80..0xFF from arriving as negative values.
    for (char c : cp866) AppendUtf8(out, Cp866ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

TEST(Cp866, ThePromptsSpellTheirRussianWords) {
    EXPECT_EQ(to_utf8("\x82\xA2\xA5\xA4\xA8\xE2\xA5 \xAA\xAE\xAB \xA2\xAE \xA1\xA0\xA7\xAE\xA2\xEB"
                      "\xE5 \xE2\xAE\xE7\xA5\xAA  "),
              "Введите кол во базовых точек  ");
    EXPECT_EQ(
        to_utf8("\x90\xA0\xE1\xE1\xE2\xAE\xEF\xAD\xA8\xA5 \xAE\xE2 \xE6\xA5\xAD\xE2\xE0\xA0  "),
        "Расстояние от центра  ");
}

// The table against the system's own converter, byte by byte.
TEST(Cp866, UpperHalfAgreesWithIconv) {
    iconv_t converter = iconv_open("UTF-8", "CP866");
    // Debian's C library always has CP866; a missing converter is a broken system, not a
    // reason to check nothing.
    ASSERT_NE(converter, (iconv_t)-1) << "no CP866 converter on this system";
    for (int byte = 0x80; byte < 0x100; byte++) {
        char in_byte = static_cast<char>(byte);
        char* in = &in_byte;
        std::size_t in_left = 1;
        char out_buffer[8];
        char* out = out_buffer;
        std::size_t out_left = sizeof out_buffer;
        // iconv advances out past what it wrote, so out - out_buffer is that character's UTF-8
        // length.
        ASSERT_NE(iconv(converter, &in, &in_left, &out, &out_left), static_cast<std::size_t>(-1));
        EXPECT_EQ(to_utf8(std::string(1, in_byte)),
                  std::string(out_buffer, static_cast<std::size_t>(out - out_buffer)))
            << "byte " << byte;
    }
    iconv_close(converter);
}

TEST(Cp866, EveryByteComesBackFromItsCharacter) {
    // Passing needs Cp866ToUnicode to give 256 distinct characters, one per byte.
    for (int byte = 0; byte < 0x100; byte++)
        EXPECT_EQ(UnicodeToCp866(Cp866ToUnicode(static_cast<unsigned char>(byte))), byte);
    EXPECT_EQ(UnicodeToCp866(U'€'), '?');
    EXPECT_EQ(UnicodeToCp866(U'é'), '?');
}

}  // namespace
