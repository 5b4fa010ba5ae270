// The reset strings without devices: reading them from a settings file, and the messages
// that the walk over the templates makes for one channel.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/hex_text.h"
#include "transport/reset_strings.h"

namespace fs = std::filesystem;
using transport::kResetAreaBytes;
using Area = std::array<uint8_t, kResetAreaBytes>;

namespace {

// Keeps each message as text, in call order, so a whole walk is compared as one vector and a
// failed test prints readable bytes.
class Recorder : public transport::ResetSender {
public:
    std::vector<std::string> sent;
    void channelMessage(uint8_t status, uint8_t data1, uint8_t data2) override
    {
        // Three bytes are kept even for a program change or channel pressure; the walk passes 0 as
        // their second data byte, so C0 05 on channel 3 is recorded as "C3 05 00".
        const uint8_t bytes[] = {status, data1, data2};
        sent.push_back(platform::FormatHexText(bytes, 3, " "));
    }
};

// Builds the expected area through the hex parser. The bytes behind the parsed ones stay zero, as
// in a loaded area, so comparing two areas also checks the tail. The parser's result is not
// checked here, so pass valid text of at most 140 bytes.
Area area(const std::string &hex)
{
    Area a{};
    ParseHexText(hex.c_str(), a.data(), uint32_t(a.size()));
    return a;
}

// The 128 keys released one by one on a channel, as note-on with velocity 0.
std::vector<std::string> allKeysOff(int channel)
{
    std::vector<std::string> out;
    for (int k = 0; k < 128; ++k) {
        // The status is 0x90 for a note-off template too, because the walk turns both kinds into
        // note-on with velocity 0. Channel 3 gives "93 00 00" up to "93 7F 00".
        const uint8_t bytes[] = {uint8_t(0x90 | channel), uint8_t(k), 0};
        out.push_back(platform::FormatHexText(bytes, 3, " "));
    }
    return out;
}

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ResetTemplates, WalkOneChannel)
{
    // 138 bytes of program changes, then a controller template whose second data byte
    // would lie behind the area.
    std::string full;
    for (int i = 0; i < 69; ++i)
        full += "C001";
    full += "B007";
    std::vector<std::string> fullExpected(69, "C3 01 00");
    // B0 lies at index 138 and 07 at 139, the last one. The second data byte would be index 140,
    // which reads as 0; the index then moves to 141 and the walk ends.
    fullExpected.push_back("B3 07 00");

    const struct {
        const char *name;
        std::string templates;
        std::vector<std::string> expected;
    } rows[] = {
        {"defaults of the reset set", transport::kDefaultChannelReset,
         cat({"B3 7B 00", "B3 01 00", "B3 79 00", "B3 40 00", "E3 00 40"}, allKeysOff(3))},
        {"note-on template: every key, velocity 0", "900000", allKeysOff(3)},
        {"note-off template with data bytes: the same", "801234", allKeysOff(3)},
        {"program change", "C005", {"C3 05 00"}},
        {"program change, then a controller", "C005B07B00", {"C3 05 00", "B3 7B 00"}},
        {"channel pressure", "D040E00040", {"D3 40 00", "E3 00 40"}},
        {"a data byte first: nothing", "7B00B07B00", {}},
        {"a status with a channel stops the walk", "B07B00B17B00", {"B3 7B 00"}},
        {"empty", "", {}},
        {"the whole area", full, fullExpected},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Recorder r;
        // Channel 3 rather than 0, so a status sent without its channel nibble would differ from
        // the expected one.
        transport::WalkResetTemplates(area(row.templates), 3, r);
        EXPECT_EQ(r.sent, row.expected);
    }
}

TEST(ResetStrings, LoadFromTheSettingsFile)
{
    // The process id in the name keeps test processes running at the same time from sharing the
    // file.
    const fs::path file = fs::temp_directory_path() / ("qv_reset_" + std::to_string(::getpid()) + ".ini");
    std::string longValue;
    // 300 characters, more than the 255 that one read returns.
    for (int i = 0; i < 150; ++i)
        longValue += "B0";
    // An expected length of 1 stands for no System Exclusive bytes read: a load stores at least 1
    // to mark the set as loaded.
    const struct {
        const char *name;
        const char *section; // the lines of [Reset Strings]; null: no file at all
        std::string autoTemplates, resetTemplates, autoSysEx, resetSysEx;
        uint16_t autoLength, resetLength;
        std::vector<std::string> invalid;
    } rows[] = {
        {"no file: the defaults", nullptr, transport::kDefaultChannelAuto, transport::kDefaultChannelReset, "", "", 1,
         1, {}},
        {"a remark after the bytes, at the very end without a line feed",
         "ChannelAuto=B0 7B 0 ; all notes off\nChannelReset=C005; program 5", "B07B00", "C005", "", "", 1, 1, {}},
        {"System Exclusive of eleven and of two bytes",
         "SysExReset=F0 41 10 42 12 40 00 7F 00 41 F7\nSysExAuto=F0F7\n", transport::kDefaultChannelAuto,
         transport::kDefaultChannelReset, "F0F7", "F0411042124000 7F0041F7", 2, 11, {}},
        {"invalid texts give nothing, not even the bytes before the fault",
         "ChannelReset=B0 0x7B\nSysExAuto=F0 7E 7F 09 01 F7 !\n", transport::kDefaultChannelAuto, "", "", "", 1, 1,
         {"ChannelReset", "SysExAuto"}},
        {"an empty value is no template at all", "ChannelAuto=\n", "", transport::kDefaultChannelReset, "", "", 1, 1,
         {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(file);
        // The stream is a temporary, so the file is closed and fully written before the load below
        // reads it.
        if (row.section)
            std::ofstream(file) << "[Editor]\nAReset=1\n[Reset Strings]\n" << row.section;
        // A new object for each row, so nothing loaded by an earlier row can satisfy the checks.
        transport::ResetStrings s;
        EXPECT_EQ(transport::LoadResetStrings(s, file.string()), row.invalid);
        EXPECT_EQ(s.autoSet.templates, area(row.autoTemplates));
        EXPECT_EQ(s.resetSet.templates, area(row.resetTemplates));
        EXPECT_EQ(s.autoSet.sysEx, area(row.autoSysEx));
        EXPECT_EQ(s.resetSet.sysEx, area(row.resetSysEx));
        EXPECT_EQ(s.autoSet.sysExLength, row.autoLength);
        EXPECT_EQ(s.resetSet.sysExLength, row.resetLength);
    }

    // A value is read up to 255 characters: 127 whole bytes, and the 255th character alone.
    std::ofstream(file) << "[Reset Strings]\nSysExReset=" << longValue << "\n";
    transport::ResetStrings s;
    EXPECT_TRUE(transport::LoadResetStrings(s, file.string()).empty());
    // 254 characters make 127 bytes, and the single digit left over counts as one more: 128.
    EXPECT_EQ(s.resetSet.sysExLength, 128);
    EXPECT_EQ(s.resetSet.sysEx, area(longValue.substr(0, 254) + " B"));
    fs::remove(file);
}
