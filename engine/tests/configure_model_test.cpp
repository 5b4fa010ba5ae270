/*
 * Checks the port editing behind the configure dialog without any window. The model starts from
 * device tables whose port slots say what is assigned, add and remove take the displayed lines,
 * and result turns the edited state into an Assignment. Ports count from 0 while the lines shown
 * count from 1.
 */
#include "configure_model.h"

#include <gtest/gtest.h>

using namespace tonewire;

namespace {

using Lines = std::vector<std::string>;

// Five synths, A and B on ports 0 and 1; one input.
ConfigureModel fiveSynths()
{
    DeviceTables t = buildTables({{"Synth A", false}, {"Synth B", false}, {"Synth C", false}, {"Synth D", false},
                                  {"Synth E", false}},
                                 {{"Keys", false}}, true, "Mapper", false);
    // The remaining outputs keep their default slot and so appear as available.
    t.outputs[0].portSlot = 0;
    t.outputs[1].portSlot = 1;
    return ConfigureModel(t, 0);
}

TEST(ConfigureModel, AddNumbersAfterTheHighestPortAndDeleteRenumbers)
{
    ConfigureModel m = fiveSynths();
    EXPECT_EQ(m.assignedLines(), (Lines{" 1. Synth A", " 2. Synth B"}));
    EXPECT_EQ(m.availableNames(), (Lines{"Mapper", "Synth C", "Synth D", "Synth E"}));

    m.add({"Synth C", "Synth D", "Synth E"});
    EXPECT_EQ(m.assignedLines(), (Lines{" 1. Synth A", " 2. Synth B", " 3. Synth C", " 4. Synth D", " 5. Synth E"}));

    // Lines are matched with their number prefix, as displayed. Synth D and E move from 4 and 5 to
    // 3 and 4.
    m.remove({" 3. Synth C"});
    EXPECT_EQ(m.assignedLines(), (Lines{" 1. Synth A", " 2. Synth B", " 3. Synth D", " 4. Synth E"}));
    EXPECT_EQ(m.availableNames(), (Lines{"Mapper", "Synth C"}));

    // Deleting several lines at once, then adding into an empty list starts at port 0.
    m.remove({" 1. Synth A", " 2. Synth B", " 3. Synth D", " 4. Synth E"});
    EXPECT_TRUE(m.assignedLines().empty());
    m.add({"Mapper"});
    EXPECT_EQ(m.assignedLines(), Lines{" 1. Mapper"});
}

TEST(ConfigureModel, ResultCarriesPortsAndTheInputChoice)
{
    ConfigureModel m = fiveSynths();
    m.add({"Mapper"});
    EXPECT_EQ(m.inputChoices(), (Lines{"<none>", "Keys"}));
    m.setInputChoice(1);
    Assignment a = m.result();
    EXPECT_EQ(a.configuredCount(), 3);
    // Ports 0 and 1 were taken, so the mapper landed on port 2.
    EXPECT_EQ(a.portDevice[2], kMapperDeviceId);
    EXPECT_EQ(a.portChecksum[2], kMapperChecksum);
    EXPECT_EQ(a.inputDevice, 2);
    EXPECT_EQ(formatConfiguration(a), "D" + std::to_string(deviceChecksum("Keys")) + "," +
                                          std::to_string(deviceChecksum("Synth A")) + "," +
                                          std::to_string(deviceChecksum("Synth B")) + ",65535");
}

} // namespace
