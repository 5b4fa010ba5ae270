/*
 * Converts between hexadecimal text and bytes. The parser skips white space and comments running
 * from ';' to the line end, and stops at the end of the text, at a full output buffer or at a bad
 * character.
 */
#include "platform/hex_text.h"

#include <cstring>

namespace platform {

namespace {

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

HexTextResult ParseHexTextEx(std::string_view text, uint8_t *out, uint32_t maxBytes)
{
    HexTextResult r;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && r.count < maxBytes) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == ';') {
            while (i < n && text[i] != '\n')
                ++i;
            continue;
        }
        const int high = digitValue(c);
        if (high < 0) {
            // Bad text yields no bytes: "12 G" gives count 0, storedBeforeInvalid 1 and stopOffset
            // 3, though out already holds 0x12.
            r.invalid = true;
            r.storedBeforeInvalid = r.count;
            r.count = 0;
            r.stopOffset = i;
            return r;
        }
        ++i;
        const int low = i < n ? digitValue(text[i]) : -1;
        // Two digits pair up only when adjacent: "ABC" gives AB and 0C, "A 1F" gives 0A and 1F.
        // Otherwise the following character is left for the next round to judge.
        if (low >= 0) {
            out[r.count++] = static_cast<uint8_t>(high << 4 | low);
            ++i;
        } else {
            out[r.count++] = static_cast<uint8_t>(high);
            ++r.singleDigitBytes;
        }
    }
    r.stopOffset = i;
    return r;
}

std::string FormatHexText(const uint8_t *bytes, size_t count, std::string_view separator)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(count * (2 + separator.size()));
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            s.append(separator);
        s.push_back(kDigits[bytes[i] >> 4]);
        s.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return s;
}

} // namespace platform

// Returns 0 for null, empty and invalid text alike; ParseHexTextEx tells them apart.
extern "C" uint32_t ParseHexText(const char *text, uint8_t *out, uint32_t maxBytes)
{
    if (!text)
        return 0;
    return platform::ParseHexTextEx(std::string_view(text, std::strlen(text)), out, maxBytes).count;
}
