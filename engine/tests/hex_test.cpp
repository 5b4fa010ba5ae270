/*
 * Checks the two steps from a line of input text to MIDI messages: parseHexLine turns hexadecimal
 * text into bytes, and splitMessages cuts bytes into messages and returns how many faults it met.
 */
#include "devices/hex_log.h"

#include <gtest/gtest.h>

using namespace tonewire;

namespace {

using Bytes = std::vector<uint8_t>;

TEST(HexInput, ParsesLinesAndSplitsMessages)
{
    Bytes b;
    ASSERT_TRUE(parseHexLine("90 3c 7F 3E 40 ; chord", b));
    EXPECT_EQ(b, (Bytes{0x90, 0x3C, 0x7F, 0x3E, 0x40}));
    // An odd digit fails the line just as a non-hexadecimal letter does.
    Bytes bad;
    EXPECT_FALSE(parseHexLine("90 3", bad));
    EXPECT_FALSE(parseHexLine("zz", bad));

    struct Case {
        const char *name;
        Bytes in;
        std::vector<Bytes> messages;
        // Counts faults, not bytes: in the first case 40 and 41 follow a SysEx that cancelled
        // running status, and the two together add 1.
        size_t invalid;
    } cases[] = {
        {"running status, a SysEx that cancels it, stray data bytes, a real-time byte",
         {0x90, 0x3C, 0x7F, 0x3E, 0x40, 0xF0, 0x7E, 0x09, 0xF7, 0x40, 0x41, 0xF8, 0xC1, 0x05},
         {{0x90, 0x3C, 0x7F}, {0x90, 0x3E, 0x40}, {0xF0, 0x7E, 0x09, 0xF7}, {0xF8}, {0xC1, 0x05}},
         1},
        {"a note cut short by the next status", {0x90, 0x3C, 0xB0, 0x07, 0x64}, {{0xB0, 0x07, 0x64}}, 1},
        {"running status cut short at the end", {0x90, 0x3C, 0x7F, 0x3E}, {{0x90, 0x3C, 0x7F}}, 1},
        {"a SysEx without its end is kept as a piece", {0xF0, 0x43, 0x10}, {{0xF0, 0x43, 0x10}}, 0},
        {"a Song Position Pointer", {0xF2, 0x10, 0x00}, {{0xF2, 0x10, 0x00}}, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> msgs;
        EXPECT_EQ(splitMessages(c.in, msgs), c.invalid);
        EXPECT_EQ(msgs, c.messages);
    }
}

} // namespace
