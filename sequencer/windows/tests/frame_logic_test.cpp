// The frame's decisions without a screen.
#include <gtest/gtest.h>

#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "song/song.h"
#include "windows/frame_logic.h"

using namespace windows;

// Each add puts its path at the front of a list of four, and a path already there is moved instead
// of repeated.
TEST(RecentFilesList, MostRecentFirstWithoutDuplicates)
{
    RecentFiles recent;
    EXPECT_TRUE(recent.menuItems().empty()) << "no items (and so no separator) without recent files";
    for (const char *p : {"/a/One.mid", "/a/two.mid", "/a/three.mid", "/a/four.mid"})
        recent.add(p);
    // The list stood at four, three, two, One. Moving "two" to the front leaves the other three in
    // their order.
    recent.add("/a/two.mid");
    EXPECT_EQ(recent.entries(), (std::array<std::string, 4>{"/a/two.mid", "/a/four.mid", "/a/three.mid", "/a/One.mid"}));
    recent.add("/a/five.mid");
    EXPECT_EQ(recent.entries(), (std::array<std::string, 4>{"/a/five.mid", "/a/two.mid", "/a/four.mid", "/a/three.mid"}))
        << "a fifth file drops the oldest";
    // An empty path is not added, so the items below still start with "five" and end with "three".
    recent.add("");
    const auto items = recent.menuItems();
    ASSERT_EQ(items.size(), 4u);
    // Command ids run from 109 in list order, and the digit after the ampersand is the item's
    // keyboard mnemonic.
    EXPECT_EQ(items[0], (std::pair<int, std::string>{109, "&1 /a/five.mid"}));
    EXPECT_EQ(items[3], (std::pair<int, std::string>{112, "&4 /a/three.mid"}));
}

TEST(FrameTitleText, NameWithoutFolder)
{
    EXPECT_EQ(FrameTitle(""), "Quaverly - Untitled");
    EXPECT_EQ(FrameTitle("/home/me/Songs/Waltz.mid"), "Quaverly - Waltz.mid");
    EXPECT_EQ(FrameTitle("Waltz.mid"), "Quaverly - Waltz.mid");
}

// The last argument tells the song position (true) from a long operation (false). The song
// position is remembered while an operation has the meter.
TEST(ProgressMeterRules, LongOperationsGiveTheSongPositionBack)
{
    ProgressMeter meter;
    EXPECT_TRUE(meter.ShowProgress(30, 200, true)); // the transport: song position
    EXPECT_TRUE(meter.ShowProgress(2, 8, false));   // a file load borrows the meter
    EXPECT_EQ((std::pair{meter.position(), meter.range()}), (std::pair{uint16_t(2), uint16_t(8)}));
    EXPECT_FALSE(meter.ShowProgress(9, 8, false)) << "past the maximum: nothing happens";
    EXPECT_FALSE(meter.ShowProgress(1, 0, false)) << "maximum 0: nothing happens";
    EXPECT_TRUE(meter.ShowProgress(5, -1, false)) << "-1 keeps the range";
    EXPECT_EQ(meter.range(), 8);
    // Position 0 with maximum 0 hands the meter back, and the stored 30 of 200 returns. Position 1
    // with maximum 0 was refused above because it lies past its maximum.
    EXPECT_TRUE(meter.ShowProgress(0, 0, false));
    EXPECT_EQ((std::pair{meter.position(), meter.range()}), (std::pair{uint16_t(30), uint16_t(200)}));
}

TEST(StatusLineRules, MenuHelpOverTheBaseText)
{
    // Status texts are looked up by string id, so the table must be installed before the first
    // call.
    sequencer::InstallStringTable();
    StatusLine line;
    EXPECT_EQ(line.SetStatusText(1, true), "Press F1 for Help");
    EXPECT_EQ(line.SetStatusText(1, true), std::nullopt) << "the same base text is not set again";
    EXPECT_EQ(line.SetStatusText(0, false), std::nullopt) << "nothing to restore without a help line";
    EXPECT_EQ(line.SetStatusText(101, false), "Open an existing song");
    EXPECT_EQ(line.SetStatusText(7777, false), std::nullopt) << "a missing string changes nothing";
    // Id 0 takes the help line away and returns the base text set with true. The missing id 7777
    // did not disturb that.
    EXPECT_EQ(line.SetStatusText(0, false), "Press F1 for Help");
    std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "12 bytes");
    // This special id takes the text from the shared buffer, which must be filled before the call.
    EXPECT_EQ(line.SetStatusText(StatusLine::kTextInBuffer, false), "12 bytes");
}

TEST(Positions, ClampedToTheSongAndTheMeasureAfterItsEnd)
{
    sequencer::InstallStringTable();
    song::Song s;
    s.NewSong();
    // Room for the event has to exist before slot 0 is written.
    ASSERT_EQ(s.EnsureCapacity(1, 1), 0);
    s.LockTrack(1, true)[0] = {1000, 0x90, 60, 64, 0, 100}; // ends at 1100, in measure 3
    // Writing the slot does not count the event, so the number in use is set by hand before the
    // length is asked for.
    s.tracks[1].eventsUsed = 1;
    s.UnlockTrack(1, true);
    EXPECT_EQ(SongLength(s), 1100);
    EXPECT_EQ(ClampPosition(s, -5), 0);
    EXPECT_EQ(ClampPosition(s, 700), 700);
    // Measures here are 480 ticks, so measure 3 covers 960 to 1439. The song ends inside it at
    // 1100, and the limit becomes 1440.
    EXPECT_EQ(ClampPosition(s, 999999), 1440) << "the start of measure 4";
}

TEST(MenuRules, GrayedAndChecked)
{
    // The states below are copies of this one with a field or two changed, so a different answer
    // comes from those fields.
    MenuState idle;
    idle.trackCount = 3;
    idle.currentTrack = 1;
    idle.cursorRowIsTrack = true;
    MenuState busy = idle;
    busy.busy = busy.running = true;
    for (int id : {100, 101, 102, 103, 104, 105, 109, 113, 139, 145, 146, 150, 153, 154, 158, 165})
        EXPECT_TRUE(MenuItemGrayed(id, busy)) << id;
    EXPECT_FALSE(MenuItemGrayed(157, busy)) << "Metronome stays available";
    EXPECT_FALSE(MenuItemGrayed(169, busy)) << "the General MIDI mark may change while playing";
    EXPECT_FALSE(MenuItemGrayed(101, idle));
    EXPECT_TRUE(MenuItemGrayed(113, idle)) << "nothing to undo";
    EXPECT_FALSE(MenuItemGrayed(117, idle));
    MenuState conductor = idle;
    // Track 0 is the conductor.
    conductor.currentTrack = 0;
    EXPECT_TRUE(MenuItemGrayed(117, conductor)) << "no new track in front of the conductor";
    EXPECT_TRUE(MenuItemGrayed(106, conductor));
    MenuState events = idle;
    events.active = ActiveWindow::EventList;
    events.selectedEvents = 2;
    EXPECT_FALSE(MenuItemGrayed(114, events));
    EXPECT_TRUE(MenuItemGrayed(117, events));
    EXPECT_TRUE(MenuItemGrayed(129, events)) << "dotted needs exactly one event";
    EXPECT_FALSE(MenuItemGrayed(126, events));
    // The selection is still two events. Only the active window differs, and that alone grays the
    // search.
    events.active = ActiveWindow::PianoRoll;
    EXPECT_TRUE(MenuItemGrayed(126, events)) << "search is the Event List's";
    MenuState full = idle;
    // With 64 tracks, command 104 is grayed even though nothing is running.
    full.trackCount = 64;
    EXPECT_TRUE(MenuItemGrayed(104, full));
    // Set last, because the earlier copies were taken from idle without these marks.
    idle.useBak = idle.gmMark = true;
    EXPECT_TRUE(MenuItemChecked(181, idle));
    EXPECT_TRUE(MenuItemChecked(169, idle));
    EXPECT_FALSE(MenuItemChecked(154, idle));
}
