// What the Preferences, Note Colours, logo (About) and Welcome windows decide, without a
// screen: the values the dialogs show and store, how the song shows its times again after
// the time format changed, which Welcome texts a start shows, the version lines, and where
// the logo window puts its picture and texts. Sequencer thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/note_colours.h"
#include "settings/settings.h"

namespace song {
class Song;
}

namespace windows::options {

// Control ids.
enum : int {
    ID_PATCH_BASE_0 = 1076,
    ID_PATCH_BASE_1 = 1077,
    ID_OCTAVE = 1135,
    ID_OCTAVE_SPIN = 1134,
    ID_VELOCITY = 1137,
    ID_VELOCITY_SPIN = 1136,
    ID_TIME_FORMAT = 1066,
    ID_OK = 1,
    ID_CANCEL = 2,
    ID_HELP = 999,
    ID_VERSION_LINE = 1026,
    ID_MESSAGE_1 = 1134,
    ID_MESSAGE_2 = 1136,
    ID_MESSAGE_3 = 1138,
};

// The time formats offered, by the TimeFmt value (0-4).
inline constexpr std::array<const char *, 5> kTimeFormatTexts = {"0:000", "0.0:000", "1.0:000", "1.1:000", "0.1:000"};

// The octave spin shows MiddleC + 5 (3-6): note 60 is C 5 with the default 0.
constexpr int kOctaveOffset = 5;
constexpr int kOctaveMin = 3, kOctaveMax = 6;
constexpr int kVelocityScaleMin = 1, kVelocityScaleMax = 8;

struct Preferences {
    int patchBase = 1;     // 0 or 1
    int octave = 5;        // 3-6
    int velocityScale = 4; // 1-8
    int timeFormat = 3;    // 0-4
};

Preferences PreferencesOf(const sequencer::EditorSettings &e);

struct PreferencesChange {
    bool any = false;
    bool timeFormat = false;    // TimeFmt changed
    bool velocityScale = false; // Veloc changed
};
// Stores the dialog's values (each clamped to its range); a changed one marks the settings
// to be written at exit.
PreferencesChange StorePreferences(sequencer::SettingsState &settings, const Preferences &p);

// After the time format changed: the song's measures and beats are numbered anew and
// every window shows its times again (TimeSigMapChanged). The events, the undo record and
// the song's saved state are untouched. A song without tracks is reset.
void ShowTimesInFormat(song::Song &song, int timeFormat);

// The four colours of the Note Colours dialog, in NoteColour order.
std::array<sequencer::Rgb, 4> NoteColoursOf(const sequencer::EditorSettings &e);
// Stores them; true (and the settings marked to be written) when one changed.
bool StoreNoteColours(sequencer::SettingsState &settings, const std::array<sequencer::Rgb, 4> &colours);

// The Welcome box of a start: none, the first start's (no settings file yet), or the new
// version's (the settings were written by an older version).
enum class Welcome { None, FirstStart, NewVersion };
Welcome WelcomeFor(bool firstRun, int storedVersion);
// Its three message lines.
std::array<const char *, 3> WelcomeLines(Welcome kind);

// "Version 2.30, Feb  7 1994".
std::string ProgramVersionLine();
// "Tonewire Version 3.02, Dec 16 2025": the engine's version word (major in the high
// byte, the minor digits in hexadecimal in the low byte) and its build date YYYYMMDD.
std::string EngineVersionLine(uint16_t version, int32_t buildDate);

// Where the logo window puts its parts, in pixels: the picture at the caption-button
// size from the top left corner, the title under it a quarter of its height tall, two
// version lines below. A title or line wider than the picture widens the window so that
// nothing is cut, and the picture stays centred; a title font whose letters reach below
// its character height (descenders) moves the lines down by as much.
struct LogoLayout {
    int width = 0, height = 0;
    int bitmapX = 0, bitmapY = 0;
    int titleTop = 0, titleHeight = 0;
    int linesTop = 0;
};
LogoLayout LogoGeometry(int captionWidth, int captionHeight, int bitmapWidth, int bitmapHeight, int lineHeight,
                        int widestText, int titleTextHeight = 0);

} // namespace windows::options
