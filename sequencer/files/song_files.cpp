/*
 * Moves songs between the song object and Standard MIDI Files, on disk or on the clipboard.
 * Opening, merging and pasting differ in where the bytes come from, but all go through LoadSong,
 * which reads the header, then attaches one track chunk per slot and has the song expand it into
 * events. Saving runs the other way: the tracks are encoded first, then writeSong lays the file
 * out in a memory block that goes to disk or to the clipboard. m_dropped links the two directions:
 * when a load leaves something out, OpenSongFile marks the song incomplete, and SaveSong then asks
 * for a name before it touches that file.
 */
#include "files/song_files.h"


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/global_memory.h"
#include "platform/memory_file.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "song/song_settings.h"
#include "sequencer/resources/strings.h"

namespace files {

using namespace sequencer;
using platform::MemoryFile;

namespace {

// Shared by Open and Merge; Merge copies it and changes only the title.
const FileDialogSpec kOpenDialog{
    "File Open", {{"MIDI File", "*.mid;*.mff"}, {"Backup MIDI File", "*.bak"}}, "mid"};

bool readBytes(MemoryFile &f, void *dest, int32_t n)
{
    return f.read(dest, n) == n;
}

// Builds the value from its most significant byte down: 01 E0 gives 1 * 256 + 224 = 480. At most 4
// bytes fit the buffer, and value keeps its old content when the read falls short.
bool readBigEndian(MemoryFile &f, int bytes, uint32_t &value)
{
    uint8_t b[4];
    if (!readBytes(f, b, bytes))
        return false;
    value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | b[i];
    return true;
}

// Scans forward for a chunk tag. A byte that breaks a partial match is not itself taken
// as the start of a new one.
bool searchTag(MemoryFile &f, const char *tag)
{
    uint8_t b;
    while (f.read(&b, 1) == 1) {
        if (b != uint8_t(tag[0]))
            continue;
        int k = 1;
        for (; k < 4; ++k) {
            if (f.read(&b, 1) != 1)
                return false;
            if (b != uint8_t(tag[k]))
                break;
        }
        // The position is now just past the tag, where tagAtPosition also leaves it on a match, so
        // callers go on to the length field either way.
        if (k == 4)
            return true;
    }
    return false;
}

// Reads 4 bytes and checks them against the tag; on a mismatch the file is back where it was.
bool tagAtPosition(MemoryFile &f, const char *tag)
{
    char got[4] = {};
    const int32_t n = f.read(got, 4);
    if (n == 4 && std::memcmp(got, tag, 4) == 0)
        return true;
    // Steps back by the bytes really read, since fewer than 4 may be left at the end of the file.
    if (n > 0)
        f.seek(-n, MemoryFile::Origin::Current);
    return false;
}

// Appends the low bytes of v, highest first: 480 in 2 bytes is shifted by 8 and then by 0, giving
// 01 E0.
void putBigEndian(std::vector<uint8_t> &out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Whether two names lead to one file (the second need not exist yet).
bool sameFile(const std::string &a, const std::string &b)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // This test works on the files themselves, so links to one file compare equal. It fails when a
    // name does not exist, and then the normalized absolute paths decide, where "a/../song.mid"
    // and "song.mid" agree.
    if (fs::equivalent(a, b, ec))
        return true;
    return fs::absolute(a, ec).lexically_normal() == fs::absolute(b, ec).lexically_normal();
}

} // namespace

// Walks from chunk to chunk, adding 8 bytes of tag and length to each body. A header of 6 bytes
// and one track of 10 give 14 + 18 = 32, even in a block of 1024 bytes. The walk ends at the first
// tag that is neither MThd nor MTrk.
uint32_t SmfLength(const void *data, uint32_t size)
{
    const auto *b = static_cast<const uint8_t *>(data);
    // 64 bits wide, so that a huge chunk length cannot wrap the position round and keep the loop
    // going inside the block.
    uint64_t pos = 0;
    while (pos + 8 <= size) {
        const bool header = std::memcmp(b + pos, "MThd", 4) == 0;
        if (!header && std::memcmp(b + pos, "MTrk", 4) != 0)
            break;
        const uint32_t length = uint32_t(b[pos + 4]) << 24 | uint32_t(b[pos + 5]) << 16 | uint32_t(b[pos + 6]) << 8 |
                                uint32_t(b[pos + 7]);
        pos += 8 + uint64_t(length);
    }
    // A last chunk that claims more bytes than the block holds is cut to the block's size.
    return uint32_t(std::min<uint64_t>(pos, size));
}

// Tries the name as given first, then with the extension added. For "song" and the pattern "*.MID"
// the order is song, song.MID, song.mid. The name is left unchanged when none of them is a regular
// file.
bool SongFiles::ResolveSongFileName(std::string &name, const char *defaultPattern)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> candidates{name};
    const char *dot = defaultPattern ? std::strrchr(defaultPattern, '.') : nullptr;
    // A pattern without a dot, or with nothing after it, adds no candidates.
    if (dot && dot[1]) {
        std::string ext = dot;
        candidates.push_back(name + ext);
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        candidates.push_back(name + ext);
    }
    for (const std::string &c : candidates) {
        if (fs::is_regular_file(c, ec)) {
            name = fs::absolute(c, ec).lexically_normal().string();
            return true;
        }
    }
    return false;
}

// Examples: songs/take.mid gives songs/take.bak, and take.bak gives itself, a case that saveToFile
// checks for.
std::string SongFiles::BackupName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // Cut at the last '.', so that song.v1.mid and song.v2.mid keep backups of their own.
    const size_t dot = path.rfind('.');
    // The last dot belongs to a folder, as in my.songs/take, so there is no extension to cut and
    // the result is my.songs/take.bak.
    if (dot != std::string::npos && dot < start)
        return path + ".bak";
    return path.substr(0, dot == std::string::npos ? path.size() : dot) + ".bak";
}

// Returns 0 with the position at the first track chunk, or 1 to give up the load. The song's track
// count is set only at the very end, so a rejected header leaves it as it was.
int SongFiles::readHeader(MemoryFile &f, int firstSlot, uint16_t &division)
{
    if (!tagAtPosition(f, "MThd")) {
        // A nonzero answer gives up; otherwise the tag is searched for further on in the file.
        if (platform::AskOkCancel(MSG_NO_HEADER_AT_START))
            return 1;
        if (!searchTag(f, "MThd")) {
            platform::ShowMessage(MSG_NO_HEADER);
            return 1;
        }
    }
    uint32_t length = 0, format = 0, tracks = 0, div = 0;
    // The three 16-bit fields that follow need 6 bytes, so a length of 5 or less cannot hold them.
    if (!readBigEndian(f, 4, length) || length <= 5 || !readBigEndian(f, 2, format) ||
        !readBigEndian(f, 2, tracks) || !readBigEndian(f, 2, div)) {
        platform::ShowMessage(MSG_HEADER_TOO_SHORT);
        return 1;
    }
    if (format != 0 && format != 1 && platform::AskOkCancel(MSG_UNSUPPORTED_FORMAT, int(format)))
        return 1;
    // The count includes the tracks already in the song: merging 4 tracks into a song of 10 gives
    // 14. Past the limit the user may go on with the tracks that fit, and the load then counts as
    // incomplete.
    int count = firstSlot + int(tracks);
    if (count > song::kMaxTracks) {
        if (platform::AskOkCancel(MSG_TOO_MANY_TRACKS, song::kMaxTracks, count))
            return 1;
        count = song::kMaxTracks;
        m_dropped = true;
    }
    // Header bytes beyond the sixth belong to later versions of the format.
    if (length > 6 && f.seek(int32_t(std::min<uint32_t>(length - 6, INT32_MAX)), MemoryFile::Origin::Current) < 0) {
        platform::ShowMessage(MSG_HEADER_TOO_SHORT);
        return 1;
    }
    m_song.trackCount = int16_t(count);
    division = uint16_t(div);
    return 0;
}

// Returns a new block holding the chunk's body, which the caller then owns, or 0 after a question
// or message to the user. The length is set only on success.
HGLOBAL SongFiles::readTrackChunk(MemoryFile &f, int slot, int32_t &length)
{
    if (!tagAtPosition(f, "MTrk")) {
        if (platform::AskOkCancel(MSG_NO_TRACK_HEADER_AT, slot))
            return 0;
        if (!searchTag(f, "MTrk")) {
            platform::ShowMessage(MSG_NO_TRACK_HEADER);
            return 0;
        }
    }
    uint32_t size = 0;
    if (!readBigEndian(f, 4, size)) {
        platform::ShowMessage(MSG_TRACK_READ_ERROR, slot);
        return 0;
    }
    // Checked before the allocation, so that a damaged length field cannot ask for an enormous
    // block.
    if (size > uint32_t(song::kMaxEncodedSize)) {
        platform::ShowMessage(MSG_TRACK_TOO_BIG, slot);
        return 0;
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size);
    if (!block) {
        platform::ShowMessage(MSG_NO_MEMORY_FOR_TRACK, slot);
        return 0;
    }
    bool ok;
    {
        platform::GlobalPtr<uint8_t> body(block);
        // An empty track is accepted without a read. The inner scope ends body before the block is
        // freed or handed back.
        ok = size == 0 || readBytes(f, body.get(), int32_t(size));
    }
    if (!ok) {
        GlobalFree(block);
        platform::ShowMessage(MSG_TRACK_READ_ERROR, slot);
        return 0;
    }
    length = int32_t(size);
    return block;
}

// Converts a track's event times from division to m_song.timebase, so the caller must have put the
// target timebase there first.
void SongFiles::rescaleTrack(int slot, uint16_t division)
{
    song::EventRec *recs = m_song.LockTrack(slot, false);
    song::RescaleRecords(recs, m_song.tracks[size_t(slot)].eventsUsed, m_song.timebase, division);
    m_song.UnlockTrack(slot, false);
}

void SongFiles::ChooseSpelling()
{
    // ByKey takes song keys below 7 as flat keys; 7, which LoadSong uses when there is no valid
    // key, gives sharps.
    flatNames = settings.spelling == FileSettings::Spelling::Flats ||
                (settings.spelling == FileSettings::Spelling::ByKey && m_song.songKey < 7);
}

int SongFiles::LoadSong(MemoryFile &f, int firstSlot, bool fromClipboard)
{
    m_dropped = false;
    const uint16_t songTimebase = m_song.timebase;
    uint16_t division = 0;
    if (readHeader(f, firstSlot, division) != 0) {
        m_song.timebase = songTimebase;
        return 1;
    }
    // A division of 0 cannot measure time; such files are read as 120 ticks per quarter.
    if (division == 0)
        division = 120;
    // Loading from slot 0 means a new song, which takes over the file's division. Tracks added
    // behind existing ones are converted to the song's own timebase instead.
    const bool newSong = firstSlot == 0;
    const uint16_t keepTimebase = newSong ? division : songTimebase;
    if (newSong) {
        // Outside the valid range of 0 to 14, so the check after a track is expanded can tell that
        // no key has been found.
        m_song.songKey = -1;
        m_song.gmMark = 2;
        m_song.fromTime = 0;
        m_song.toTime = song::kEndOfSong;
    }
    // While the tracks are read, times are in the file's ticks.
    m_song.timebase = division;
    std::vector<int> rescaled;
    for (int slot = firstSlot; slot < m_song.trackCount; ++slot) {
        int32_t length = 0;
        // Taken before the chunk is read, because a failed attempt may leave the position
        // elsewhere.
        const int32_t chunkStart = f.tell();
        HGLOBAL block = readTrackChunk(f, slot, length);
        if (!block) {
            // The load still succeeds with the tracks read so far: if a new song's header promises
            // 5 tracks and the fourth cannot be read, slot 3 fails and the count becomes 3.
            m_song.trackCount = int16_t(slot);
            // A header that promised more tracks than the file holds loses nothing; bytes
            // left unread (a chunk too big, a search not made) may hold tracks.
            if (chunkStart < f.size())
                m_dropped = true;
            break;
        }
        song::TrackRec &t = m_song.tracks[size_t(slot)];
        // The slot's old block is released before the new one takes its place; from here on the
        // track record holds the block.
        GlobalFree(t.encoded);
        t.encoded = block;
        t.encodedSize = length;
        if (m_song.ExpandTrack(slot) != 0) {
            // A track that cannot be expanded is replaced by a cleared one and the loop goes on,
            // so one bad track neither ends the load nor shifts the tracks after it.
            m_song.ClearTrack(slot, true);
            m_song.ExpandTrack(slot);
            platform::ShowMessage(MSG_TRACK_TOO_BIG, slot);
            m_dropped = true;
        } else if (m_song.lastScanDamaged) {
            m_dropped = true;
        }
        if (m_song.songKey < 0 || m_song.songKey > 14) {
            m_song.songKey = 7;
            m_song.minorKey = 0;
        }
        ChooseSpelling();
        if (m_song.gmMark == 2)
            m_song.gmMark = 0;
        if (division != keepTimebase) {
            // rescaleTrack reads its target from m_song.timebase, so that is switched for the call
            // and then set back for the next track. Merging a 480-tick file into a 120-tick song
            // passes 120 as the target and 480 as the division.
            m_song.timebase = keepTimebase;
            rescaleTrack(slot, division);
            m_song.timebase = division;
            rescaled.push_back(slot);
        }
        m_song.MarkTrackChanged(slot, false);
        if (slot == 0)
            m_song.SetCurrentTrack(0);
        if (!fromClipboard) {
            const uint16_t flags = t.contentFlags;
            if (slot != 0 && (flags & song::CONTENT_TEMPO_OR_TIMESIG) && settings.warnFile)
                platform::ShowMessage(MSG_TEMPO_NOT_IN_TRACK_ZERO, slot);
            if (settings.warnFile && slot == 0 && (flags & song::CONTENT_CHANNEL) && m_song.trackCount > 1)
                platform::ShowMessage(MSG_EVENTS_IN_TRACK_ZERO);
            if ((flags & song::CONTENT_SYSEX) && settings.warnSysEx)
                platform::ShowMessage(MSG_TRACK_HAS_SYSEX, slot);
        }
    }
    m_song.timebase = keepTimebase;
    // Rescaled tracks' lengths and measures, now in the song's own ticks.
    for (int slot : rescaled)
        m_song.UpdateTrackStats(slot);
    if (newSong)
        m_song.songDirty = 0;
    return 0;
}

// Cancelling returns before the song is touched. After that the old song is gone, so a failed load
// ends in a new song rather than in the previous one.
int SongFiles::OpenSongFile(bool ask)
{
    std::string path = m_song.songFileName;
    if (ask) {
        std::optional<std::string> chosen = m_chooser ? m_chooser->openFile(kOpenDialog) : std::nullopt;
        if (!chosen)
            return 0;
        path = *chosen;
    }
    m_song.ResetSong();
    m_song.UndoBegin(true);
    m_song.songFileName = path;
    MemoryFile file;
    int result = 1;
    if (!file.openRead(path))
        platform::ShowMessage(MSG_OPEN_FAILED, path);
    else
        result = LoadSong(file, 0, false);
    file.close();
    m_song.UndoEnd();
    if (result != 0) {
        m_song.NewSong();
        return 1;
    }
    if (m_dropped) {
        // The file keeps what the song lost: the song is not what the file holds.
        m_song.incompleteLoad = true;
        m_incompletePath = path;
        // Set after LoadSong, which clears the flag for a new song.
        m_song.songDirty = 1;
    }
    m_song.notify(song::SongChanged, 1);
    return 1;
}

int SongFiles::MergeSongFile()
{
    FileDialogSpec request = kOpenDialog;
    request.title = "File Merge";
    std::optional<std::string> chosen = m_chooser ? m_chooser->openFile(request) : std::nullopt;
    if (!chosen)
        return 1;
    const int before = m_song.trackCount;
    m_song.UndoBegin(true);
    MemoryFile file;
    int result = 1;
    if (!file.openRead(*chosen))
        platform::ShowMessage(MSG_OPEN_FAILED, *chosen);
    else
        result = LoadSong(file, before, false);
    file.close();
    m_song.UndoEnd();
    if (result != 0) {
        // Clears every slot from the old end up to the limit, since the load may have stopped
        // anywhere, and then restores the old count.
        for (int slot = before; slot < song::kMaxTracks; ++slot)
            m_song.ClearTrack(slot, true);
        m_song.trackCount = int16_t(before);
    } else {
        // Set after the load, because LoadSong clears the flag when the song had no tracks before
        // the merge.
        m_song.songDirty = 1;
    }
    m_song.notify(song::SongChanged, 0);
    return result;
}

// Loads the clipboard's file behind the existing tracks and then moves the new tracks into place.
// The clipboard stays open while its block is being read, and is closed on each way out once it
// has been opened.
int SongFiles::PasteTracks()
{
    const int current = m_song.currentTrack;
    const int before = m_song.trackCount;
    if (!m_clipboard || !m_clipboard->open()) {
        platform::ShowMessage(MSG_CLIPBOARD_BUSY);
        return 1;
    }
    const HGLOBAL data = m_clipboard->data(kSmfClipboardFormat);
    if (!data) {
        m_clipboard->close();
        platform::ShowMessage(MSG_CLIPBOARD_NO_DATA);
        return 1;
    }
    // A paste cannot be undone.
    m_song.UndoBegin(true);
    MemoryFile file;
    int result = 1;
    if (!file.openBlockRead(data, GlobalSize(data)))
        platform::ShowMessage(MSG_CLIPBOARD_FILE);
    else
        result = LoadSong(file, before, true);
    file.close();
    m_clipboard->close();
    if (result != 0) {
        platform::ShowMessage(MSG_CLIPBOARD_READ);
        for (int slot = before; slot < song::kMaxTracks; ++slot)
            m_song.ClearTrack(slot, true);
        m_song.trackCount = int16_t(before);
        m_song.UndoEnd();
        return 1;
    }
    // LoadSong selects track 0 when it fills slot 0, so the earlier choice is put back.
    m_song.SetCurrentTrack(current);
    // Pasted tracks go in front of the current track, in their file order.
    const int pasted = m_song.trackCount - before;
    // Each rotation moves one pasted track forward and shifts those between by one. With tracks A
    // B C D, current 1 and X Y pasted, the first pass gives A X B C D Y and the second A X Y B C
    // D. With no track at current, the pasted ones stay at the end.
    if (current < before) {
        for (int k = 0; k < pasted; ++k)
            std::rotate(m_song.tracks.begin() + current + k, m_song.tracks.begin() + before + k,
                        m_song.tracks.begin() + before + k + 1);
    }
    m_song.songDirty = 1;
    m_song.UndoEnd();
    m_song.notify(song::SongChanged, 0);
    return 0;
}

int SongFiles::CutTrack()
{
    if (CopyTrack() != 0)
        return 1;
    m_song.DeleteTracks();
    return 0;
}

// Writes the blocks that EncodeTrack left in the track records, so each listed track must have
// been encoded beforehand. A single track makes a format 0 file, several make format 1.
int SongFiles::writeSong(MemoryFile &out, const std::vector<int> &tracks)
{
    std::vector<uint8_t> header = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    putBigEndian(header, tracks.size() == 1 ? 0 : 1, 2);
    putBigEndian(header, uint32_t(tracks.size()), 2);
    putBigEndian(header, m_song.timebase, 2);
    if (out.write(header.data(), int32_t(header.size())) != int32_t(header.size()))
        return 1;
    for (int slot : tracks) {
        const song::TrackRec &t = m_song.tracks[size_t(slot)];
        std::vector<uint8_t> chunk = {'M', 'T', 'r', 'k'};
        putBigEndian(chunk, uint32_t(t.encodedSize), 4);
        platform::GlobalPtr<uint8_t> body(t.encoded);
        if (out.write(chunk.data(), 8) != 8 || !body ||
            (t.encodedSize > 0 && out.write(body.get(), t.encodedSize) != t.encodedSize))
            return 1;
    }
    return 0;
}

int SongFiles::saveToFile(const std::string &path, const std::vector<int> &tracks)
{
    // The whole file is built in memory and written safely beside the target; only once it
    // is on disk is the old file renamed to its backup and the new one put in its place,
    // so a failed write never loses the previous song.
    m_saveError.clear();
    // The block is made the file's size at once, so that it never grows while the
    // chunks are written, and is not zero-filled, since every byte is written.
    uint32_t fileSize = 14;
    // Must match what writeSong puts out: 14 header bytes plus 8 and the body for each track.
    // Tracks of 100 and 50 bytes give 14 + 108 + 58 = 180.
    for (int slot : tracks)
        fileSize += 8 + uint32_t(std::max(m_song.tracks[size_t(slot)].encodedSize, 0));
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, fileSize);
    MemoryFile out;
    if (!block || !out.openBlockWrite(block) || writeSong(out, tracks) != 0) {
        GlobalFree(block);
        m_saveError = std::strerror(ENOMEM);
        return 1;
    }
    const int32_t size = out.size();
    out.close();
    namespace fs = std::filesystem;
    // A song goes only into a folder that exists, and never takes the place of a folder.
    std::error_code missing;
    // The path is made absolute first because a bare name such as take.mid has an empty parent,
    // which would not pass as a folder.
    if (!fs::is_directory(fs::absolute(path, missing).parent_path(), missing)) {
        GlobalFree(block);
        m_saveError = std::strerror(ENOENT);
        return 1;
    }
    if (fs::is_directory(path, missing)) {
        GlobalFree(block);
        m_saveError = std::strerror(EISDIR);
        return 1;
    }
    std::string target, backup;
    // Runs inside WriteFileSafely with the real path of the target. It notes that path for the
    // recovery below, and sets backup only once the rename has worked, so a filled backup means
    // the old file has been moved away.
    auto makeBackup = [&](const std::string &realPath) {
        target = realPath;
        std::error_code ec;
        if (!settings.useBak || !fs::exists(realPath, ec))
            return true;
        const std::string name = BackupName(realPath);
        // A song opened from its own backup (take.bak) is simply replaced: renaming it
        // onto itself would remove the only copy.
        if (name == realPath)
            return true;
        fs::remove(name, ec);
        if (std::rename(realPath.c_str(), name.c_str()) != 0) {
            m_saveError = std::strerror(errno);
            m_saveError += " (making the backup " + name + ")";
            return false;
        }
        backup = name;
        return true;
    };
    bool ok;
    {
        platform::GlobalPtr<char> bytes(block);
        // Reset so that an error left by some earlier call is not reported as the reason. A text
        // already set by makeBackup is kept, and EIO stands in when the system gave no code.
        errno = 0;
        ok = bytes && platform::WriteFileSafely(path, std::string_view(bytes.get(), size_t(size)), 0644, makeBackup);
        if (!ok && m_saveError.empty())
            m_saveError = std::strerror(errno ? errno : EIO);
    }
    GlobalFree(block);
    // The new file could not take the old one's place: the old one comes back.
    std::error_code ec;
    // Done only when the old file was moved and nothing stands in its place, so a file that is
    // there is not overwritten.
    if (!ok && !backup.empty() && !fs::exists(target, ec))
        std::rename(backup.c_str(), target.c_str());
    return ok ? 0 : 1;
}

void SongFiles::showSaveFailed(const std::string &path)
{
    // The song's own text, and on a line of its own what the system said went wrong.
    char text[platform::kTextBufferSize];
    // Without a reason, or without the message text to extend, the plain message is shown.
    if (m_saveError.empty() || !platform::LoadString(MSG_SAVE_FAILED, text, sizeof text)) {
        platform::ShowMessage(MSG_SAVE_FAILED, path);
        return;
    }
    const std::string format = std::string(text) + "\n%s";
    platform::ShowMessage(format.c_str(), path, m_saveError);
}

int SongFiles::SaveSong(bool ask, bool toClipboard)
{
    // Cleared here too, because EncodeTrack can fail before saveToFile runs and the message would
    // then give the reason of an earlier save.
    m_saveError.clear();
    std::vector<int> tracks;
    if (toClipboard) {
        int selected = -1;
        // The first track selected in the list wins; without one the current track is copied,
        // provided it exists.
        for (int i = 0; i < m_song.trackCount && selected < 0; ++i)
            if (m_song.tracks[size_t(i)].listSelected)
                selected = i;
        if (selected < 0 && m_song.currentTrack < m_song.trackCount)
            selected = m_song.currentTrack;
        if (selected < 0)
            return 1;
        tracks.push_back(selected);
    } else {
        for (int i = 0; i < m_song.trackCount; ++i)
            tracks.push_back(i);
    }
    auto fail = [&](const std::string &path) {
        if (toClipboard)
            platform::ShowMessage(MSG_CLIPBOARD_WRITE);
        else
            showSaveFailed(path);
        return 1;
    };
    for (int slot : tracks) {
        if (m_song.EncodeTrack(slot) != 0)
            return fail(m_song.songFileName);
        if (toClipboard)
            continue;
        const uint16_t flags = m_song.tracks[size_t(slot)].contentFlags;
        // A nonzero answer ends the save before any file is written. Copying to the clipboard
        // skips these questions.
        if (slot != 0 && (flags & song::CONTENT_TEMPO_OR_TIMESIG) && settings.warnFile &&
            platform::AskYesNo(MSG_SAVE_TEMPO_NOT_IN_TRACK_ZERO, slot))
            return 1;
        if (slot == 0 && (flags & song::CONTENT_CHANNEL) && m_song.trackCount > 1 && settings.warnFile &&
            platform::AskYesNo(MSG_SAVE_EVENTS_IN_TRACK_ZERO))
            return 1;
        if ((flags & song::CONTENT_SYSEX) && settings.warnSysEx)
            platform::ShowMessage(MSG_TRACK_HAS_SYSEX, slot);
    }

    if (toClipboard) {
        // 1024 is only a starting size, and a short track leaves zeros behind it. SmfLength stops
        // at them, as they are no chunk tag.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, 1024);
        MemoryFile out;
        bool ok = block && out.openBlockWrite(block) && writeSong(out, tracks) == 0;
        out.close();
        if (ok && m_clipboard && m_clipboard->open()) {
            m_clipboard->empty();
            // Once this succeeds the block belongs to the clipboard and must not be freed here; on
            // any failure it is still ours and is released below.
            ok = m_clipboard->setData(kSmfClipboardFormat, block);
            m_clipboard->close();
        } else {
            ok = false;
        }
        if (!ok) {
            GlobalFree(block);
            return fail("");
        }
        return 0;
    }

    std::string path = m_song.songFileName;
    // A song that was loaded without some of its file's tracks or events is never saved over
    // that file unasked: the name is chosen again, and keeping it needs a confirmation.
    const bool incomplete = m_song.incompleteLoad && !path.empty() && sameFile(path, m_incompletePath);
    if (ask || path.empty() || incomplete) {
        FileDialogSpec request{"Save As", {{"MIDI File", "*.mid;*.mff"}}, "mid"};
        request.proposedPath = path;
        std::optional<std::string> chosen = m_chooser ? m_chooser->saveFile(request) : std::nullopt;
        if (!chosen)
            return 1;
        // Asked only when the chosen name is again the file that was loaded incompletely; a
        // nonzero answer leaves that file alone.
        if (incomplete && sameFile(*chosen, path) && platform::AskOkCancel(MSG_REPLACE_INCOMPLETE, path))
            return 1;
        path = *chosen;
    }
    if (saveToFile(path, tracks) != 0)
        return fail(path);
    // Reached only after the file has been written, so a failed save keeps the old name, the
    // unsaved mark and the incomplete mark.
    m_song.songFileName = path;
    m_song.incompleteLoad = false;
    m_song.songDirty = 0;
    m_song.UndoBegin(true);
    m_song.UndoEnd();
    return 0;
}

} // namespace files
