/*
 * Checks how listed device names become tables and how a configuration string is turned into port
 * assignments and back. buildTables gives the devices ids and checksums, parseConfiguration looks
 * up a string's checksums in those tables to fill an Assignment, and formatConfiguration writes
 * the configured ports out again. Because checksums come from the names, the tests work out their
 * strings with deviceChecksum.
 */
#include "config.h"

#include <gtest/gtest.h>

#include <string>

using namespace tonewire;

namespace {

std::vector<std::string> g_names; // keeps the c_str()s alive

// Only the pointers are stored, so the names must outlive the list; string literals do. A nullptr
// is passed on as it is and stands for a device that cannot be read.
std::vector<ListedDevice> devices(std::initializer_list<const char *> names)
{
    std::vector<ListedDevice> list;
    for (const char *n : names)
        list.push_back(ListedDevice{n, false});
    return list;
}

// Outputs get ids 2, 3 and 4 in listing order, followed by the mapper; the one input gets id 2.
DeviceTables machine()
{
    return buildTables(devices({"Synth A", "Synth B", "Port C"}), devices({"Keyboard"}), true, "Built-in Synth", true);
}

TEST(DeviceChecksum, SumsSignedCharactersWrapping)
{
    EXPECT_EQ(deviceChecksum("AB"), 65 + 66);
    // The sum is kept in 16 bits, so -1 wraps to 65535.
    EXPECT_EQ(deviceChecksum("\xff"), 65535); // -1 as a signed byte
    EXPECT_EQ(deviceChecksum(""), 0);
}

TEST(DeviceTables, IdsMapperAndListingLimits)
{
    DeviceTables t = machine();
    ASSERT_EQ(t.outputs.size(), 4u);
    EXPECT_EQ(t.outputs[0].deviceId, 2);
    EXPECT_EQ(t.outputs[2].deviceId, 4);
    EXPECT_EQ(t.outputs[3].deviceId, kMapperDeviceId);
    EXPECT_EQ(t.outputs[3].checksum, kMapperChecksum);
    EXPECT_EQ(t.outputs[3].cacheFlag, 1);
    EXPECT_EQ(t.inputs[0].deviceId, 2);

    // 20 outputs: the first 15 plus the mapper.
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("Out " + std::to_string(i));
    std::vector<ListedDevice> many;
    for (auto &n : names)
        many.push_back(ListedDevice{n.c_str(), false});
    DeviceTables big = buildTables(many, {}, true, "M", false);
    ASSERT_EQ(big.outputs.size(), 16u);
    EXPECT_STREQ(big.outputs[14].name, "Out 14");
    EXPECT_EQ(big.outputs[15].deviceId, kMapperDeviceId);

    // Exactly 16 are listed in full, and then there is no room for the mapper.
    many.resize(16);
    // Ids start at 2, so the sixteenth device has id 17. Seeing it last shows that the mapper was
    // left out although it was asked for.
    EXPECT_EQ(buildTables(many, {}, true, "M", false).outputs.back().deviceId, 17);

    // Listing stops at the first device whose capabilities cannot be read.
    auto broken = devices({"One", nullptr, "Three"});
    // The list ends before the unreadable second entry, so "Three" is left out too.
    EXPECT_EQ(buildTables(broken, {}, false, "", false).outputs.size(), 1u);
}

TEST(Configuration, RestoresAndFormats)
{
    DeviceTables t = machine();
    std::string a = "D" + std::to_string(deviceChecksum("Keyboard")) + "," + std::to_string(deviceChecksum("Port C")) +
                    ",65535," + std::to_string(deviceChecksum("Synth A"));
    Assignment out;
    ASSERT_EQ(parseConfiguration(a.c_str(), t, out), 0);
    EXPECT_EQ(out.configuredCount(), 3);
    EXPECT_EQ(out.portDevice[0], 4);
    EXPECT_EQ(out.portDevice[1], kMapperDeviceId);
    EXPECT_EQ(out.portCache[1], 1);
    EXPECT_EQ(out.inputDevice, 2);
    EXPECT_EQ(formatConfiguration(out), a);

    // Reuses the filled Assignment: the three ports and the input from before must not survive.
    ASSERT_EQ(parseConfiguration(nullptr, t, out), 0);
    EXPECT_EQ(formatConfiguration(out), "D0,65535");
}

TEST(Configuration, VanishedOutputLeavesItAndLaterPortsUnconfigured)
{
    DeviceTables t = machine();
    std::string s = "D0," + std::to_string(deviceChecksum("Synth A")) + ",1234," + std::to_string(deviceChecksum("Synth B"));
    Assignment out;
    ASSERT_EQ(parseConfiguration(s.c_str(), t, out), 0);
    EXPECT_EQ(out.configuredCount(), 1);
    // Synth B has id 3. configuredCount stops at the gap in slot 1, so slot 2 counts for nothing.
    EXPECT_EQ(out.portDevice[2], 3); // the slot is filled but lies beyond the run
    EXPECT_EQ(formatConfiguration(out), "D0," + std::to_string(deviceChecksum("Synth A")));
}

TEST(Configuration, EqualChecksumsTakeTheFirstDevice)
{
    // "AD" and "BC" have the same checksum.
    DeviceTables t = buildTables(devices({"AD", "BC"}), {}, false, "", false);
    // 65 + 68 and 66 + 67 both make 133. The string below is made from "BC", yet the lookup stops
    // at "AD", id 2.
    ASSERT_EQ(t.outputs[0].checksum, t.outputs[1].checksum);
    Assignment out;
    std::string s = "D0," + std::to_string(deviceChecksum("BC"));
    ASSERT_EQ(parseConfiguration(s.c_str(), t, out), 0);
    EXPECT_EQ(out.portDevice[0], 2);
}

TEST(Configuration, RefusesMalformedStrings)
{
    DeviceTables t = machine();
    const struct {
        const char *name;
        std::string text;
    } rows[] = {
        {"no D", "X0,65535"},
        {"no digit after D", "D,65535"},
        {"no comma after input", "D0"},
        {"missing input device", "D999,65535"},
        {"empty port", "D0,"},
        {"stray character", "D0,65535;"},
        {"more ports than devices", "D0,65535,65535,65535,65535,65535"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Assignment out;
        // A leftover value that a refused string must wipe: failure clears the assignment instead
        // of keeping the old one.
        out.portDevice[0] = 9;
        EXPECT_EQ(parseConfiguration(row.text.c_str(), t, out), 10);
        EXPECT_EQ(out.portDevice[0], 0);
        EXPECT_EQ(out.inputDevice, 0);
    }
}

} // namespace
