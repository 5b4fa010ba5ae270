// The rules of Preferences, Note Colours, Welcome and the logo window, without a screen.
#include <gtest/gtest.h>

#include <vector>

#include "song/song.h"
#include "windows/options/options_logic.h"

using namespace windows::options;

// The defaults serve as the baseline: one round trip without an edit, then one edit at a time,
// then the stored form of the octave.
TEST(Preferences, ShowTheSettingsAndStoreOnlyWhatChanged)
{
    sequencer::SettingsState s;
    const Preferences shown = PreferencesOf(s.editor);
    EXPECT_EQ(shown.patchBase, 1);
    EXPECT_EQ(shown.octave, 5) << "note 60 is C 5 with the defaults";
    EXPECT_EQ(shown.velocityScale, 4);
    EXPECT_EQ(shown.timeFormat, 3);
    EXPECT_EQ(kTimeFormatTexts[size_t(shown.timeFormat)], std::string("1.1:000"));

    PreferencesChange c = StorePreferences(s, shown);
    EXPECT_FALSE(c.any);
    EXPECT_FALSE(s.SettingsDirty) << "Ok without a change writes nothing";

    struct Case {
        const char *name;
        Preferences p;
        bool timeFormat, velocity;
    } cases[] = {
        {"patches from 0", {0, 5, 4, 3}, false, false},
        {"middle C an octave lower", {1, 4, 4, 3}, false, false},
        {"velocity scale", {1, 5, 8, 3}, false, true},
        {"time format", {1, 5, 4, 0}, true, false},
    };
    // Each case differs from the defaults 1, 5, 4, 3 in one field and starts from a new state, so
    // a flag can come from that field alone. The patch base and the octave set any but neither of
    // the two specific flags.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        sequencer::SettingsState fresh;
        c = StorePreferences(fresh, k.p);
        EXPECT_TRUE(c.any);
        EXPECT_TRUE(fresh.SettingsDirty);
        EXPECT_EQ(c.timeFormat, k.timeFormat);
        EXPECT_EQ(c.velocityScale, k.velocity);
        EXPECT_EQ(PreferencesOf(fresh.editor).octave, k.p.octave);
    }
    sequencer::SettingsState fresh;
    StorePreferences(fresh, {1, 4, 4, 3});
    // The setting holds the octave relative to 5: 4 is stored as -1, and PreferencesOf turns that
    // back into 4.
    EXPECT_EQ(fresh.editor.MiddleC, -1);
}

TEST(Preferences, ANewTimeFormatRenumbersTheSongWithoutTouchingIt)
{
    song::Song song;
    song.NewSong();
    song.timeMap.setTimeFormat(3);
    song.UpdateTimeSigMap();
    ASSERT_EQ(song.trackCount, 1);
    EXPECT_STREQ(song.FormatTime(0, true), "1.1:000");
    // Cleared by hand so that a mark left by the set-up cannot hide one made by ShowTimesInFormat.
    song.songDirty = 0;
    ShowTimesInFormat(song, 0);
    EXPECT_STREQ(song.FormatTime(0, true), "0:000");
    EXPECT_EQ(song.trackCount, 1) << "the conductor track stays";
    EXPECT_EQ(song.songDirty, 0) << "showing times differently is no change of the song";
    EXPECT_FALSE(song.undoAvailable());

    // A song without tracks is reset in the new format.
    song::Song empty;
    // NewSong was not called here, so there is not even a conductor track. Time 0 reads 0.1:000 in
    // format 4 where format 3 gives 1.1:000.
    ShowTimesInFormat(empty, 4);
    EXPECT_STREQ(empty.FormatTime(0, true), "0.1:000");
}

TEST(NoteColours, SplitIntoAndJoinFromRedGreenBlue)
{
    sequencer::SettingsState s;
    std::array<sequencer::Rgb, 4> colours = NoteColoursOf(s.editor);
    EXPECT_EQ(colours[1], (sequencer::Rgb{0, 0, 255})) << "loud notes blue";
    EXPECT_EQ(colours[3], (sequencer::Rgb{255, 0, 0})) << "loud accidentals red";
    EXPECT_FALSE(StoreNoteColours(s, colours));
    colours[3] = {0, 255, 0};
    EXPECT_TRUE(StoreNoteColours(s, colours));
    // Green is the middle byte, 255 x 256 = 65280. Pure green looks the same in either byte order;
    // the {1, 2, 3} check below settles that red is the lowest byte.
    EXPECT_EQ(s.editor.NoteClr4, 0x00FF00);
    EXPECT_TRUE(s.SettingsDirty);
    EXPECT_EQ(sequencer::NoteColourSetting(s.editor, sequencer::NoteColour::LoudAccidental), 65280);
    EXPECT_EQ(sequencer::ColourOf({1, 2, 3}), 0x030201);
}

TEST(Welcome, FirstStartThenNewVersionTexts)
{
    // firstRun outranks the version: 560 with it set still gives FirstStart. Without it the limit
    // lies between 559, which gets the new-version texts, and 560, which gets none.
    struct Case {
        bool firstRun;
        int version;
        Welcome kind;
    } cases[] = {{true, 0, Welcome::FirstStart},   {true, 560, Welcome::FirstStart}, {false, 0, Welcome::NewVersion},
                 {false, 559, Welcome::NewVersion}, {false, 560, Welcome::None},      {false, 600, Welcome::None}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(WelcomeFor(c.firstRun, c.version), c.kind);
    }
    EXPECT_STREQ(WelcomeLines(Welcome::FirstStart)[0], "Welcome to Quaverly.  I hope you enjoy it.");
    EXPECT_STREQ(WelcomeLines(Welcome::NewVersion)[2], "information on the changes.  Enjoy!");
}

TEST(Logo, VersionLinesAndLayout)
{
    EXPECT_EQ(ProgramVersionLine(), "Version 2.30, Feb  7 1994");
    // The high byte is the major version and the low byte fills two digits, so 0x0302 reads 3.02;
    // the date is packed as year, month, day. The engine's single-digit day is not padded, unlike
    // the program's line above.
    EXPECT_EQ(EngineVersionLine(0x0302, 20251216), "Tonewire Version 3.02, Dec 16 2025");
    EXPECT_EQ(EngineVersionLine(0x0302, 19940107), "Tonewire Version 3.02, Jan 7 1994");

    // The picture of 152 x 199 framed by caption buttons of 18 pixels, lines of 16.
    LogoLayout l = LogoGeometry(18, 18, 152, 199, 16, 100);
    // 188: the text of 100 is narrower than the picture, so the picture decides the width, with 18
    // on both sides.
    EXPECT_EQ(l.width, 2 * 18 + 152);
    EXPECT_EQ(l.height, 2 * 18 + 99 + 5 * 16 + 199 - 49 + 12);
    EXPECT_EQ(l.bitmapX, 18);
    EXPECT_EQ(l.bitmapY, 18);
    EXPECT_EQ(l.titleTop, 18 + 199);
    EXPECT_EQ(l.titleHeight, 49);
    EXPECT_EQ(l.linesTop, 18 + 199 + 49 + 4);
    EXPECT_LE(l.linesTop + 2 * 16, l.height);
    // A wider text widens the window; the picture stays in the middle.
    l = LogoGeometry(18, 18, 152, 199, 16, 230);
    EXPECT_EQ(l.width, 230 + 36);
    // 57 on either side, more than the border of 18, because the text now decides the width.
    EXPECT_EQ(l.bitmapX, (266 - 152) / 2);
    // A title font 60 pixels tall from top to the bottom of its descenders: the lines
    // start under it.
    l = LogoGeometry(18, 18, 152, 199, 16, 100, 60);
    // 281, against 270 with the title height of 49 used when no font height is passed; the gap of
    // 4 stays.
    EXPECT_EQ(l.linesTop, 18 + 199 + 60 + 4);
    EXPECT_GE(l.height, l.linesTop + 2 * 16 + 18);
}
