/* Hexadecimal text: the one form in which the programs store and accept byte strings as
   text (window placements in the settings file, reset strings, System Exclusive requests,
   the data field of the System Exclusive event dialog, clipboard text).

   Reading rules, left to right:
   - space, tab, carriage return and line feed are skipped;
   - ";" starts a comment that runs to the next line feed or to the end of the text;
   - a hexadecimal digit (0-9, a-f, A-F) starts a byte: when the next character is also a
     hexadecimal digit the two form the byte (first digit high), otherwise the single
     digit is the byte and the next character is read normally again ("B07B00" and
     "B0 7B 0" both give B0 7B 00);
   - any other character makes the whole text invalid: the result is 0 bytes;
   - reading stops at the end of the text or as soon as the maximum number of bytes has
     been stored (characters after that point are not looked at).
   Nothing checks that the bytes form MIDI messages. Any thread may call these. */
#ifndef QV_PLATFORM_HEX_TEXT_H
#define QV_PLATFORM_HEX_TEXT_H
#include <stddef.h>
#include <stdint.h>
#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the zero-terminated text into out (at most maxBytes bytes). Returns the number of
   bytes stored, 0 for an invalid text. out may be null only when maxBytes is 0. */
QV_PLATFORM_API uint32_t ParseHexText(const char *text, uint8_t *out, uint32_t maxBytes);

#ifdef __cplusplus
}

#include <string>
#include <string_view>

namespace platform {

/* The full outcome of reading a hexadecimal text. */
struct HexTextResult {
    uint32_t count = 0;            /* bytes stored; 0 when the text is invalid */
    bool invalid = false;          /* a character outside the rules was met */
    uint32_t storedBeforeInvalid = 0; /* bytes that had been stored when it was met */
    uint32_t singleDigitBytes = 0; /* bytes that were written with one digit only */
    size_t stopOffset = 0;         /* where reading ended (offset of the bad character) */
};

/* As ParseHexText, over a text that need not be zero-terminated (a zero byte inside it
   counts as an invalid character). */
QV_PLATFORM_API HexTextResult ParseHexTextEx(std::string_view text, uint8_t *out, uint32_t maxBytes);

/* Bytes as two upper-case digits each, in order, joined by separator (none by default):
   {0xB0, 0x7B} gives "B07B", or "B0 7B" with separator " ". */
QV_PLATFORM_API std::string FormatHexText(const uint8_t *bytes, size_t count, std::string_view separator = {});

} /* namespace platform */
#endif
#endif
