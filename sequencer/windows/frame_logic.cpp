#include "windows/frame_logic.h"

#include <algorithm>
#include <cstring>

#include "platform/messages.h"
#include "song/song.h"

namespace windows {

void RecentFiles::add(const std::string &path)
{
    if (path.empty())
        return;
    auto end = std::find(m_entries.begin(), m_entries.end(), std::string());
    auto at = std::find(m_entries.begin(), end, path);
    if (at == end)
        at = m_entries.end() - 1; // a new path takes the place of the oldest
    std::move_backward(m_entries.begin(), at, at + 1);
    m_entries[0] = path;
}

std::vector<std::pair<int, std::string>> RecentFiles::menuItems() const
{
    std::vector<std::pair<int, std::string>> items;
    for (int i = 0; i < kCount && !m_entries[size_t(i)].empty(); ++i)
        items.emplace_back(CMD_RECENT_FIRST + i, "&" + std::to_string(i + 1) + " " + m_entries[size_t(i)]);
    return items;
}

std::string FrameTitle(const std::string &songFileName)
{
    if (songFileName.empty())
        return "Quaverly - Untitled";
    const size_t slash = songFileName.find_last_of('/');
    return "Quaverly - " + (slash == std::string::npos ? songFileName : songFileName.substr(slash + 1));
}

bool ProgressMeter::ShowProgress(uint16_t position, int32_t maximum, bool remember)
{
    if (position == 0 && maximum == 0 && !remember) {
        m_range = m_rememberedRange;
        m_position = m_rememberedPosition;
        return true;
    }
    if (maximum != -1 && (position > maximum || maximum == 0))
        return false;
    if (remember) {
        m_rememberedPosition = position;
        if (maximum != -1)
            m_rememberedRange = uint16_t(maximum);
    }
    if (maximum != -1)
        m_range = uint16_t(maximum);
    m_position = position;
    return true;
}

std::optional<std::string> StatusLine::SetStatusText(unsigned id, bool base)
{
    char text[platform::kTextBufferSize];
    if (id == 0) {
        if (m_helpId == 0)
            return std::nullopt;
        m_helpId = 0;
        const unsigned restore = m_baseId;
        m_baseId = 0;
        if (restore == 0 || platform::LoadString(restore, text, sizeof text) == 0)
            return std::string();
        return std::string(text);
    }
    if (id == kTextInBuffer)
        return std::string(platform::TextBuffer());
    unsigned &shown = base ? m_baseId : m_helpId;
    if (id == shown || platform::LoadString(id, text, sizeof text) == 0)
        return std::nullopt;
    shown = id;
    if (base)
        m_helpId = 0;
    return std::string(text);
}

int32_t SongLength(const song::Song &song)
{
    int64_t length = 0;
    for (int i = 0; i < song.trackCount; ++i) {
        const song::TrackRec &t = song.tracks[size_t(i)];
        length = std::max<int64_t>(length, int64_t(t.endTime) * t.repeatCount + t.startOffset);
    }
    return int32_t(std::min<int64_t>(length, INT32_MAX));
}

int32_t ClampPosition(song::Song &song, int32_t ticks)
{
    if (ticks <= 0)
        return 0;
    const song::MeasurePos end = song.TicksToMeasure(SongLength(song));
    const int32_t limit = song.MeasureToTicks(end.measure + 1, song.timeMap.firstBeat(), 0);
    return std::min(ticks, std::max(limit, 0));
}

bool MenuItemGrayed(int id, const MenuState &s)
{
    const bool eventWindow = s.active == ActiveWindow::EventList || s.active == ActiveWindow::PianoRoll;
    const bool currentExists = s.currentTrack < s.trackCount;
    switch (id) {
    case CMD_NEW:
    case CMD_OPEN:
    case CMD_SAVE:
    case CMD_SAVE_AS:
    case CMD_IMPORT_ROL:
        return s.busy;
    case CMD_MERGE:
        return s.busy || s.trackCount == 0 || s.trackCount >= 64;
    case CMD_IMPORT_SYSEX:
        return s.busy || s.currentTrack == 0 || !s.hasCursorRow;
    case CMD_UNDO:
        return s.busy || !s.undoAvailable;
    case CMD_CUT_TRACK:
    case CMD_COPY_TRACK:
        if (s.active == ActiveWindow::TrackList)
            return s.busy || !s.cursorRowIsTrack;
        if (eventWindow)
            return s.running || s.selectedEvents == 0;
        return true;
    case CMD_PASTE_TRACK:
        if (s.active == ActiveWindow::TrackList)
            return s.busy || !s.clipboardHasTracks;
        if (eventWindow)
            return s.running || !s.clipboardHasSection;
        return true;
    case CMD_NEW_TRACK:
        if (s.active == ActiveWindow::TrackList)
            return s.busy || s.currentTrack == 0 || s.trackCount >= 64;
        return true;
    case CMD_CLEAR_TRACK:
    case CMD_DELETE_TRACK:
        if (s.active == ActiveWindow::TrackList)
            return s.busy || !s.cursorRowIsTrack;
        return true;
    case CMD_EVENT_EDIT:
        return !eventWindow || s.busy || s.selectedEvents == 0;
    case 121:
    case 122:
    case 125:
        return !eventWindow || s.busy;
    case 126:
    case 127:
    case 128:
        return s.active != ActiveWindow::EventList || s.busy;
    case CMD_CHANGE_CHANNEL:
    case CMD_CLEAR_SECTION:
    case CMD_FILTER_CHANNEL:
    case CMD_FILTER_EVENTS:
    case CMD_QUANTIZE:
    case CMD_REPLICATE:
    case CMD_TRANSFORM:
    case CMD_TRANSPOSE:
        return s.busy || !s.cursorRowIsTrack;
    case CMD_TRACK_INFO:
        return s.running || !s.hasCursorRow || !currentExists;
    case CMD_MERGE_TRACKS:
        return s.busy || s.trackCount == 0;
    case CMD_SPLIT:
        return s.busy || !s.hasCursorRow || !currentExists;
    case CMD_THRU:
    case CMD_RECORD_FILTER:
    case CMD_RESET:
    case CMD_SYSEX:
    case CMD_SYSEX_CUSTOMIZE:
    case CMD_ADVANCED:
    case CMD_CONFIGURE:
    case CMD_TIMEBASE:
    case CMD_SONG_KEY:
        return s.busy;
    case CMD_GENERAL_MIDI: // only a mark in the conductor track: it may change while playing
        return false;
    default:
        if (id >= CMD_RECENT_FIRST && id <= CMD_RECENT_LAST)
            return s.busy;
        if (id == 123 || id == 124 || (id >= 129 && id <= CMD_EVENT_LAST))
            return !eventWindow || s.busy || s.selectedEvents != 1;
        return false;
    }
}

bool MenuItemChecked(int id, const MenuState &s)
{
    switch (id) {
    case CMD_DOTTED:
        return s.dotted;
    case CMD_TRIPLET:
        return s.triplet;
    case CMD_THRU:
        return s.thru;
    case CMD_AUTO_RESET:
        return s.autoReset;
    case CMD_GENERAL_MIDI:
        return s.gmMark;
    case CMD_SOUND_EVENT:
        return s.soundEvent;
    case CMD_WARN_SYSEX:
        return s.warnSysEx;
    case CMD_USE_BAK:
        return s.useBak;
    case CMD_WARN_CACHE:
        return s.warnCache;
    case CMD_ROL_PITCH_WHEEL:
        return s.rolPitchWheel;
    case CMD_ROL_SAVE_PATCHES:
        return s.rolSavePatches;
    case CMD_SAVE_SETTINGS_ON_EXIT:
        return s.saveSettingsOnExit;
    default:
        return false;
    }
}

} // namespace windows
