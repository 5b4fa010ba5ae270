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
    Bytes bad;
    EXPECT_FALSE(parseHexLine("90 3", bad));
    EXPECT_FALSE(parseHexLine("zz", bad));

    std::vector<Bytes> msgs;
    // Running status, a SysEx (which cancels it), a real-time byte, a stray data byte.
    splitMessages(Bytes{0x90, 0x3C, 0x7F, 0x3E, 0x40, 0xF0, 0x7E, 0x09, 0xF7, 0x40, 0xF8, 0xC1, 0x05}, msgs);
    std::vector<Bytes> expected = {{0x90, 0x3C, 0x7F}, {0x90, 0x3E, 0x40}, {0xF0, 0x7E, 0x09, 0xF7},
                                   {0x40},             {0xF8},             {0xC1, 0x05}};
    EXPECT_EQ(msgs, expected);
}

} // namespace
