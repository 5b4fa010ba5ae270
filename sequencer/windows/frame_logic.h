// What the main frame decides without drawing anything: command ids, the recent-file list,
// the title, the progress meter's memory, the status line, the clamping of positions, and
// which menu items are grayed or checked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace song {
class Song;
}

namespace windows {

enum CommandId : int {
    CMD_NEW = 100,
    CMD_OPEN = 101,
    CMD_SAVE = 102,
    CMD_SAVE_AS = 103,
    CMD_MERGE = 104,
    CMD_IMPORT_ROL = 105,
    CMD_IMPORT_SYSEX = 106,
    CMD_EXIT = 107,
    CMD_RECENT_FIRST = 109,
    CMD_RECENT_LAST = 112,
    CMD_UNDO = 113,
    CMD_CUT_TRACK = 114,
    CMD_COPY_TRACK = 115,
    CMD_PASTE_TRACK = 116,
    CMD_NEW_TRACK = 117,
    CMD_CLEAR_TRACK = 118,
    CMD_DELETE_TRACK = 119,
    CMD_EVENT_FIRST = 120,
    CMD_EVENT_EDIT = 120,
    CMD_EVENT_INSERT = 121,
    CMD_EVENT_DELETE = 122,
    CMD_EVENT_SEARCH = 126,
    CMD_EVENT_PREVIOUS = 128,
    CMD_DOTTED = 129,
    CMD_TRIPLET = 130,
    CMD_EVENT_LAST = 137,
    CMD_CHANGE_CHANNEL = 139,
    CMD_CLEAR_SECTION = 140,
    CMD_FILTER_CHANNEL = 142,
    CMD_FILTER_EVENTS = 143,
    CMD_TRACK_INFO = 145,
    CMD_MERGE_TRACKS = 146,
    CMD_QUANTIZE = 147,
    CMD_REPLICATE = 148,
    CMD_SPLIT = 150,
    CMD_TRANSFORM = 152,
    CMD_TRANSPOSE = 153,
    CMD_THRU = 154,
    CMD_RECORD_FILTER = 155,
    CMD_METRONOME = 157,
    CMD_RESET = 158,
    CMD_AUTO_RESET = 159,
    CMD_SYSEX = 162,
    CMD_SYSEX_CUSTOMIZE = 163,
    CMD_ADVANCED = 164,
    CMD_CONFIGURE = 165,
    CMD_TIMEBASE = 167,
    CMD_SONG_KEY = 168,
    CMD_GENERAL_MIDI = 169,
    CMD_PREFERENCES = 175,
    CMD_RELATIVE = 176,
    CMD_SOUND_EVENT = 177,
    CMD_WARN_FILE = 178,
    CMD_WARN_SYSEX = 179,
    CMD_USE_BAK = 181,
    CMD_WARN_CACHE = 183,
    CMD_ROL_PITCH_WHEEL = 184,
    CMD_ROL_SAVE_PATCHES = 185,
    CMD_SAVE_SETTINGS_ON_EXIT = 186,
    CMD_RESTORE_SETTINGS = 187,
    CMD_SAVE_SETTINGS = 188,
    CMD_CASCADE = 189,
    CMD_TILE_VERTICAL = 190,
    CMD_TILE_HORIZONTAL = 191,
    CMD_ARRANGE_ICONS = 192,
    CMD_HELP_INDEX = 194,
    CMD_ABOUT = 200,
};

// The last four songs, most recent first. Paths keep their case (file names are
// case-sensitive here), and a path already in the list moves to the top.
class RecentFiles {
public:
    static constexpr int kCount = 4;
    void add(const std::string &path);
    const std::array<std::string, kCount> &entries() const { return m_entries; }
    void setEntry(int index, const std::string &path) { m_entries[size_t(index)] = path; }
    // The File menu items: "&1 path" … with ids 109 onwards; empty when there are none.
    std::vector<std::pair<int, std::string>> menuItems() const;

private:
    std::array<std::string, kCount> m_entries;
};

// "Quaverly - name" with the song file's name without its folder, or "Quaverly - Untitled".
std::string FrameTitle(const std::string &songFileName);

// The status row's meter. It normally shows the song position against the song length
// (remembered); long operations borrow it and give it back with (0, 0, false).
class ProgressMeter {
public:
    // maximum -1 keeps the range. Returns false when the call changed nothing.
    bool ShowProgress(uint16_t position, int32_t maximum, bool remember);
    uint16_t range() const { return m_range; }
    uint16_t position() const { return m_position; }

private:
    uint16_t m_range = 1, m_position = 0;
    uint16_t m_rememberedRange = 1, m_rememberedPosition = 0;
};

// The status line: a base text of the active window and menu help lines over it.
class StatusLine {
public:
    static constexpr unsigned kTextInBuffer = 999;
    // The text to show now, or nothing when the line stays as it is.
    std::optional<std::string> SetStatusText(unsigned id, bool base);

private:
    unsigned m_baseId = 0, m_helpId = 0;
};

// The song length in ticks: the largest end time (times repeats, plus start offset).
int32_t SongLength(const song::Song &song);
// A play position clamped to 0 .. the start of the measure after the one holding the end.
int32_t ClampPosition(song::Song &song, int32_t ticks);

// What the menu rules look at.
enum class ActiveWindow { None, TrackList, EventList, PianoRoll, AuditionPatches };
struct MenuState {
    bool busy = false;       // a pass or a SysEx transfer holds the devices
    bool running = false;    // a pass plays or records
    ActiveWindow active = ActiveWindow::TrackList;
    bool hasCursorRow = true;        // the Track List has a cursor row
    bool cursorRowIsTrack = false;   // ... and it is an existing track, not the new-track row
    int trackCount = 0;
    int currentTrack = 0;
    bool undoAvailable = false;
    bool clipboardHasTracks = false;   // "Standard MIDI File"
    bool clipboardHasSection = false;  // "Quaverly Section"
    int selectedEvents = 0;
    // Settings shown as check marks.
    bool dotted = false, triplet = false, thru = false, autoReset = false, gmMark = false, soundEvent = false,
         warnSysEx = false, useBak = false, warnCache = false, rolPitchWheel = false, rolSavePatches = false,
         saveSettingsOnExit = false;
};
bool MenuItemGrayed(int id, const MenuState &state);
bool MenuItemChecked(int id, const MenuState &state);

} // namespace windows
