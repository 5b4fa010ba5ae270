// A raw System Exclusive file (one or more F0 ... F7 messages) onto the current track.
#include <algorithm>
#include <cstring>
#include <vector>

#include "files/song_files.h"
#include "platform/memory_file.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "song/sub_heap.h"

namespace files {

using namespace sequencer;

// Reads a chosen file whole into memory, cuts it into System Exclusive messages and appends one
// event record per message to the current track. The result is 0 when done, even with no message
// found, and 1 after a cancelled dialog or an error. The song is touched only after the file is
// read, and then between UndoBegin and UndoEnd, so one Undo removes the import.
int SongFiles::ImportSysExFile()
{
    const std::string ext = settings.sysExExtension;
    const FileDialogSpec request{"Import System Exclusive", {{"System Exclusive", "*." + ext}}, ext};
    std::optional<std::string> path = m_chooser ? m_chooser->openFile(request) : std::nullopt;
    if (!path)
        return 1;
    platform::MemoryFile file;
    if (!file.openRead(*path)) {
        platform::ShowMessage(MSG_SYSEX_FILE_NOT_FOUND, *path);
        return 1;
    }
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(file.size()));
    } catch (const std::bad_alloc &) {
        platform::ShowMessage(MSG_SYSEX_NO_MEMORY);
        return 1;
    }
    for (size_t done = 0; done < data.size();) {
        const int32_t n = file.read(data.data() + done, int32_t(std::min<size_t>(32768, data.size() - done)));
        if (n <= 0) {
            platform::ShowMessage(MSG_SYSEX_READ_ERROR);
            return 1;
        }
        done += size_t(n);
    }
    file.close();

    const int track = m_song.currentTrack;
    song::TrackRec &t = m_song.tracks[size_t(track)];
    m_song.UndoBegin(false);
    // Each record needs its own F0, so this count is never less than the records appended below; a
    // stray or unfinished F0 just reserves a spare one.
    const auto starts = int32_t(std::count(data.begin(), data.end(), uint8_t(0xF0)));
    if (m_song.EnsureCapacity(track, 0) != 0 || m_song.EnsureCapacity(track, t.eventsUsed + starts) != 0) {
        platform::ShowMessage(MSG_SYSEX_TRACK_TOO_BIG);
        m_song.UndoEnd();
        return 1;
    }
    song::EventRec *recs = m_song.LockTrack(track, true);
    int32_t time = 0;
    for (size_t pos = 0; pos < data.size();) {
        const auto begin = std::find(data.begin() + std::ptrdiff_t(pos), data.end(), uint8_t(0xF0));
        if (begin == data.end())
            break;
        const auto end = std::find(begin + 1, data.end(), uint8_t(0xF7));
        if (end == data.end())
            break; // the last message lacks its F7: dropped
        const auto length = uint32_t(end - begin); // the bytes after F0, up to and with F7
        HGLOBAL block = m_song.NewDataBlock(track, length);
        if (block) {
            std::memcpy(song::LockDataBlock(block), &*(begin + 1), length);
            song::UnlockDataBlock(block);
        }
        // Successive messages get ticks 0, 1, 2 and so on, which keeps their file order through
        // SortEvents. For bytes 00 F0 41 F7, begin is 1, end is 3, length is 2 and the next search
        // starts at 4.
        recs[t.eventsUsed++] = {time++, song::KIND_SYSEX, 0xF0, 0, 0, song::blockValue(block)};
        pos = size_t(end - data.begin()) + 1;
    }
    song::SortEvents(recs, t.eventsUsed);
    m_song.UnlockTrack(track, true);
    m_song.UndoEnd();
    return 0;
}

} // namespace files
