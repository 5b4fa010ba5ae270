/*
 * Checks the hex text parser against a table of rules and the formatter against fixed texts, then
 * runs all 256 byte values through both. Each table row becomes a test of its own and goes through
 * the detailed parser and the plain C function, which must report the same byte count.
 */
#include "platform/hex_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::FormatHexText;
using platform::ParseHexTextEx;

namespace {

struct HexCase {
    // Also becomes the test's name, so it must stay unique after its punctuation and blanks turn
    // into underscores.
    const char *name;
    std::string text;
    // The limit given to the parser. The test's buffers hold 32 bytes, so a row must not ask for
    // more.
    uint32_t maxBytes;
    std::vector<uint8_t> bytes; // expected result; empty for an invalid text
    bool invalid;
    // Compared only when invalid is set. "B0 7G" gives 2: B0 is stored, then the lone 7 as 07,
    // before the G is refused.
    uint32_t storedBeforeInvalid;
};

// Digits pair up from the left, and a blank or a comment ends a pair early: "ABC" is AB 0C, but "1
// 23" is 01 23.
const HexCase kCases[] = {
    {"pairs", "B07B00", 16, {0xB0, 0x7B, 0x00}, false, 0},
    {"single digit at the end", "B0 7B 0", 16, {0xB0, 0x7B, 0x00}, false, 0},
    {"lower case", "f0 7e 7f", 16, {0xF0, 0x7E, 0x7F}, false, 0},
    {"single digit before a blank", "1 23", 16, {0x01, 0x23}, false, 0},
    {"blanks of every kind", " \tC0\r\n05 ", 16, {0xC0, 0x05}, false, 0},
    {"comment to the line end", "F0 ; reset\n41 F7", 16, {0xF0, 0x41, 0xF7}, false, 0},
    {"comment to the text end", "90 3C 40 ; note on", 16, {0x90, 0x3C, 0x40}, false, 0},
    {"comment right after a single digit", "5;x\n6", 16, {0x05, 0x06}, false, 0},
    {"three digits make a pair and a single", "ABC", 16, {0xAB, 0x0C}, false, 0},
    {"invalid character after a single digit", "B0 7G", 16, {}, true, 2},
    {"invalid first character", "x", 16, {}, true, 0},
    {"comma is invalid", "B0,7B", 16, {}, true, 1},
    {"empty text", "", 16, {}, false, 0},
    {"only a comment", "; nothing", 16, {}, false, 0},
    {"stops at the maximum", "01 02 03 04", 2, {0x01, 0x02}, false, 0},
    {"characters after the maximum are not read", "01 02 zz", 2, {0x01, 0x02}, false, 0},
    {"maximum zero", "01", 0, {}, false, 0},
};

// The test library finds this through the argument's namespace, so it must stay beside HexCase.
// Failures then show the text itself.
void PrintTo(const HexCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class HexTextCases : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexTextCases, ParsesByTheRules)
{
    const HexCase &c = GetParam();
    // A nonzero filler, so an expected 00 must really have been stored by the parser.
    std::vector<uint8_t> out(32, 0xEE);
    auto r = ParseHexTextEx(c.text, out.data(), c.maxBytes);
    EXPECT_EQ(r.invalid, c.invalid);
    // Rows with an invalid text have no bytes, so the count must be 0 even where some were stored
    // before the bad character.
    EXPECT_EQ(r.count, c.bytes.size());
    if (c.invalid) {
        EXPECT_EQ(r.storedBeforeInvalid, c.storedBeforeInvalid);
    }
    out.resize(r.count);
    EXPECT_EQ(out, c.bytes);
    // The C entry point agrees.
    std::vector<uint8_t> out2(32);
    EXPECT_EQ(ParseHexText(c.text.c_str(), out2.data(), c.maxBytes), c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Table, HexTextCases, ::testing::ValuesIn(kCases),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores.
                             std::string n = info.param.name;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(HexText, CountsBytesWrittenWithOneDigit)
{
    uint8_t out[32];
    // 43 digits: 21 pairs and one lone digit still give 22 bytes.
    const std::string text(43, 'A');
    auto r = ParseHexTextEx(text, out, sizeof out);
    EXPECT_EQ(r.count, 22u);
    EXPECT_EQ(r.singleDigitBytes, 1u);
    EXPECT_EQ(ParseHexTextEx(std::string(44, 'A'), out, sizeof out).singleDigitBytes, 0u);
}

TEST(HexText, FormatsUpperCasePairs)
{
    const uint8_t bytes[] = {0x16, 0x00, 0xAB, 0xff};
    EXPECT_EQ(FormatHexText(bytes, 4), "1600ABFF");
    EXPECT_EQ(FormatHexText(bytes, 2, " "), "16 00");
    EXPECT_EQ(FormatHexText(bytes, 0), "");
}

TEST(HexText, RoundTripsEveryByte)
{
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    const std::string text = FormatHexText(all.data(), all.size());
    ASSERT_EQ(text.size(), 512u);
    std::vector<uint8_t> back(256);
    EXPECT_EQ(ParseHexText(text.c_str(), back.data(), 256), 256u);
    EXPECT_EQ(back, all);
}

} // namespace
