// Ad Lib ROL songs: eleven voices of notes, instrument (timbre) changes, volumes and pitch
// bends, with a tempo track. Instruments are named, not numbered, so a dialog assigns a
// General MIDI program to each name before the song is finished.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/song_files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "sequencer/resources/strings.h"

namespace files {

using namespace sequencer;

namespace {

constexpr int kRolVoices = 11;
// The sections start right after these bytes. readRol checks that the file is at least this long
// before it reads header fields.
constexpr size_t kRolHeaderSize = 182;

// Little-endian reading with bounds; any read past the end fails the import.
class RolReader {
public:
    explicit RolReader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    bool skip(size_t n)
    {
        // Compares with the bytes left instead of adding to the position, so a large n cannot
        // overflow. The position never passes the end, so the subtraction does not wrap, and a
        // failed read leaves it unchanged.
        if (m_bytes.size() - m_pos < n)
            return false;
        m_pos += n;
        return true;
    }
    bool u16(uint16_t &v)
    {
        if (m_bytes.size() - m_pos < 2)
            return false;
        v = uint16_t(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
        m_pos += 2;
        return true;
    }
    bool f32(float &v)
    {
        if (m_bytes.size() - m_pos < 4)
            return false;
        // Put together byte by byte and then copied into the float, so the result does not depend
        // on the byte order of the machine.
        uint32_t bits = uint32_t(m_bytes[m_pos]) | uint32_t(m_bytes[m_pos + 1]) << 8 |
                        uint32_t(m_bytes[m_pos + 2]) << 16 | uint32_t(m_bytes[m_pos + 3]) << 24;
        std::memcpy(&v, &bits, 4);
        m_pos += 4;
        return true;
    }
    bool text(size_t n, std::string &out)
    {
        if (m_bytes.size() - m_pos < n)
            return false;
        const char *p = reinterpret_cast<const char *>(m_bytes.data() + m_pos);
        // The text ends at the first zero or after n bytes, but the position moves by the full
        // field width either way.
        out.assign(p, strnlen(p, n));
        m_pos += n;
        return true;
    }
    // Takes an offset from the start of the file and leaves the reading position alone. Null past
    // the end.
    const uint8_t *at(size_t offset) const { return offset < m_bytes.size() ? &m_bytes[offset] : nullptr; }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

// A section starts with a 15-byte name; a wrong name asks whether to go on.
bool section(RolReader &in, const char *marker, unsigned question)
{
    std::string name;
    if (!in.text(15, name))
        return false;
    // A prefix is enough, since the rest of the field may hold other characters.
    if (name.rfind(marker, 0) == 0)
        return true;
    // Yes ends the import and No carries on. The name has been consumed by then, so reading
    // continues with the section's contents.
    return !platform::AskYesNo(question);
}

// Infinity and NaN give lo. The clamp is done in double because converting an out-of-range double
// to an integer is undefined. 63.5 becomes 63.
int32_t clampedFloor(double v, int32_t lo, int32_t hi)
{
    if (!std::isfinite(v))
        return lo;
    return int32_t(std::clamp(std::floor(v), double(lo), double(hi)));
}

// Appends a record, growing the array by 100 records at a time.
bool append(song::Song &s, int slot, const song::EventRec &e)
{
    song::TrackRec &t = s.tracks[size_t(slot)];
    if (t.eventsUsed >= t.eventsCapacity && s.EnsureCapacity(slot, t.eventsUsed + 100) != 0)
        return false;
    // Locked after the array has grown, so the pointer refers to the array that has room for the
    // new record.
    song::EventRec *recs = s.LockTrack(slot, true);
    recs[t.eventsUsed++] = e;
    s.UnlockTrack(slot, false);
    return true;
}

// Records arrive section by section, for example all notes of a voice before its program changes,
// so they need one sort by time at the end.
void finishTrack(song::Song &s, int slot)
{
    song::EventRec *recs = s.LockTrack(slot, true);
    song::SortEvents(recs, s.tracks[size_t(slot)].eventsUsed);
    s.UnlockTrack(slot, true);
}

} // namespace

// Reads the sections in their fixed order: tempo, then notes, timbres, volumes and pitches for
// each voice. Returns 0, or 1 on failure with the song partly filled, which the caller has to
// discard. rows gains one entry per distinct instrument name, in order of first appearance.
int SongFiles::readRol(const std::string &path, std::vector<RolInstrumentRow> &rows, RolAssignmentStore &store)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        platform::ShowMessage(MSG_ROL_CANNOT_OPEN, path);
        return 1;
    }
    RolReader in(std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}));
    if (in.size() < kRolHeaderSize)
        return 1;

    // Track 0: the time signature, the timebase and the tempo changes.
    const uint8_t *h = in.at(44);
    m_song.timebase = uint16_t(h[0] | (h[1] << 8));
    const uint8_t beatsPerMeasure = *in.at(46);
    // Reading through at() did not move the position, so the whole header is skipped here.
    in.skip(kRolHeaderSize);
    if (m_song.EnsureCapacity(0, 0) != 0)
        return 1;
    std::snprintf(m_song.tracks[0].name, sizeof m_song.tracks[0].name, "%s",
                  std::filesystem::path(path).filename().string().c_str());
    if (!append(m_song, 0, {0, song::KIND_TIME_SIG, beatsPerMeasure, 2, 0, 0}))
        return 1;
    float basicTempo = 0;
    uint16_t tempoEvents = 0;
    if (!section(in, "Tempo", MSG_ROL_NO_TEMPO_MARK) || !in.f32(basicTempo) || !in.u16(tempoEvents))
        return 1;
    for (uint16_t i = 0; i < tempoEvents; ++i) {
        uint16_t time;
        float multiplier;
        if (!in.u16(time) || !in.f32(multiplier))
            return 1;
        // Tempo is stored in hundredths and rounded by the added half: a basic tempo of 120 with
        // multiplier 1.5 gives 18000.
        const int32_t value = clampedFloor(double(multiplier) * basicTempo * 100.0 + 0.5, 0, 0x7FFFFFFF) & 0xFFFF;
        if (!append(m_song, 0, {time, song::KIND_TEMPO, 0, 0, 0, value}))
            return 1;
    }
    finishTrack(m_song, 0);

    for (int voice = 1; voice <= kRolVoices; ++voice) {
        song::TrackRec &t = m_song.tracks[size_t(voice)];
        if (m_song.EnsureCapacity(voice, 0) != 0)
            return 1;
        // Notes: rests advance the time too.
        uint16_t total = 0;
        if (!section(in, "Voix", MSG_ROL_NO_NOTE_MARK) || !in.u16(total))
            return 1;
        int32_t time = 0;
        // Key 0 is a rest, which adds no record but still advances the time. A duration of 0 does
        // not advance it, yet the loop ends because each pass consumes four bytes and the data
        // runs out.
        while (time < total) {
            uint16_t key, duration;
            if (!in.u16(key) || !in.u16(duration))
                return 1;
            if (key != 0 && !append(m_song, voice, {time, 0x90, uint8_t(std::min<int>(key, 127)), 64, 0, duration}))
                return 1;
            time += duration;
        }
        // Instrument changes: program changes that hold their row in the assignment list
        // until the dialog has given every row a program.
        uint16_t timbres = 0;
        if (!section(in, "Timbre", MSG_ROL_NO_TIMBRE_MARK) || !in.u16(timbres))
            return 1;
        for (uint16_t i = 0; i < timbres; ++i) {
            uint16_t at;
            std::string name;
            if (!in.u16(at) || !in.text(9, name) || !in.skip(3))
                return 1;
            // An unnamed track takes the first timbre's name, and the second timbre fills the
            // instrument field if that is empty.
            if (i == 0 && !t.name[0])
                std::snprintf(t.name, sizeof t.name, "%s", name.c_str());
            if (i == 1 && !t.instrument[0])
                std::snprintf(t.instrument, sizeof t.instrument, "%s", name.c_str());
            auto row = std::find_if(rows.begin(), rows.end(), [&](const RolInstrumentRow &r) { return r.name == name; });
            if (row == rows.end()) {
                const int index = int(rows.size());
                // A name without a stored program proposes its own row number, up to 127, so new
                // instruments start out with different programs.
                rows.push_back({name, std::clamp(store.program(name).value_or(index), 0, 127)});
                // Adding a row can move the vector's storage, so the iterator is taken again.
                row = rows.end() - 1;
            }
            if (!append(m_song, voice, {at, 0xC0, uint8_t(row - rows.begin()), song::kNoBank, 0, 0}))
                return 1;
        }
        // Volumes become the velocities of the notes that start while they are in force.
        uint16_t volumes = 0;
        if (!section(in, "Volume", MSG_ROL_NO_VOLUME_MARK) || !in.u16(volumes))
            return 1;
        {
            song::EventRec *recs = m_song.LockTrack(voice, false);
            // Notes that start before the first volume change get full velocity.
            uint8_t velocity = 127;
            // Each change first gives the velocity in force so far to the unmarked notes before
            // it. With 0.5 at time 0 and 1.0 at 480, notes from 0 to 479 get 63 and later ones
            // 127. The mark in flags keeps a note from being given a second velocity.
            auto applyBefore = [&](int32_t limit) {
                for (int32_t i = 0; i < t.eventsUsed; ++i)
                    if (song::isNote(recs[i].kind) && recs[i].flags == 0 && recs[i].time < limit) {
                        recs[i].data2 = velocity;
                        recs[i].flags = 1; // given its velocity
                    }
            };
            bool ok = true;
            for (uint16_t i = 0; i < volumes && ok; ++i) {
                uint16_t at;
                float volume;
                // A failed read ends the loop instead of returning at once, because the track is
                // locked and must be unlocked first.
                ok = in.u16(at) && in.f32(volume);
                if (ok) {
                    applyBefore(at);
                    // A velocity of 0 would turn the note into a note-off.
                    velocity = uint8_t(clampedFloor(127.0 * volume, 1, 127));
                }
            }
            // The last velocity has no later change to end it, so it goes to all notes still
            // unmarked.
            applyBefore(INT32_MAX);
            // The marks were temporary, and flags also holds the selected bit, so they are cleared
            // before the track is unlocked.
            for (int32_t i = 0; i < t.eventsUsed; ++i)
                recs[i].flags = 0;
            m_song.UnlockTrack(voice, false);
            if (!ok)
                return 1;
        }
        uint16_t pitches = 0;
        if (!section(in, "Pitch", MSG_ROL_NO_PITCH_MARK) || !in.u16(pitches))
            return 1;
        for (uint16_t i = 0; i < pitches; ++i) {
            uint16_t at;
            float factor;
            if (!in.u16(at) || !in.f32(factor))
                return 1;
            // Tested after reading, so that the position still reaches the next voice when bends
            // are not wanted.
            if (!settings.rolPitchWheel)
                continue;
            // A factor of 1.0 gives 8192, the centre, split into 0 and 64. A factor of 2.0 gives
            // 16384, which is held at 16383, or 127 and 127.
            const int32_t bend = clampedFloor(8192.0 * factor, 0, 16383);
            if (!append(m_song, voice, {at, 0xE0, uint8_t(bend & 0x7F), uint8_t((bend >> 7) & 0x7F), 0, 0}))
                return 1;
        }
        finishTrack(m_song, voice);
    }
    return 0;
}

// Returns 0 when the song was imported and 1 otherwise. Without a chooser or a chosen file, it
// leaves before the current song is touched.
int SongFiles::ImportRolFile(RolAssignmentDialog &dialog, RolAssignmentStore &store)
{
    const FileDialogSpec request{"File Import ROL", {{"Ad lib ROL", "*.ROL"}}, "ROL"};
    std::optional<std::string> path = m_chooser ? m_chooser->openFile(request) : std::nullopt;
    if (!path)
        return 1;
    m_song.ResetSong();
    m_song.UndoBegin(true);
    std::vector<RolInstrumentRow> rows;
    bool ok = readRol(*path, rows, store) == 0;
    if (!ok)
        platform::ShowMessage(MSG_ROL_IMPORT_FAILED);
    // The assignment dialog appears only after a successful read, and cancelling it discards the
    // song just as a failed read does.
    ok = ok && dialog.assign(rows);
    if (ok) {
        // An instrument without a stored program compares unequal to any number, so new names are
        // saved along with changed ones.
        for (const RolInstrumentRow &row : rows)
            if (settings.rolSavePatches && store.program(row.name) != row.program)
                store.setProgram(row.name, row.program);
        for (int voice = 1; voice <= kRolVoices && voice < m_song.trackCount; ++voice) {
            song::EventRec *recs = m_song.LockTrack(voice, false);
            // Replaces the row number held in data1 by the program chosen for that row. This must
            // happen exactly once per record, since afterwards the byte can no longer be told from
            // a row number.
            for (int32_t i = 0; i < m_song.tracks[size_t(voice)].eventsUsed; ++i)
                if (recs[i].kind == 0xC0 && recs[i].data1 < rows.size())
                    recs[i].data1 = uint8_t(std::clamp(rows[recs[i].data1].program, 0, 127));
            m_song.UnlockTrack(voice, true);
        }
    }
    // Closes the undo step on success and failure alike, before a failed import is replaced by a
    // new song.
    m_song.UndoEnd();
    if (!ok) {
        m_song.NewSong();
        return 1;
    }
    m_song.SetCurrentTrack(0);
    m_song.notify(song::SongChanged, 1);
    return 0;
}

std::string ProfileRolAssignmentStore::path() const
{
    return m_file.empty() ? platform::SettingsFilePath() : m_file;
}

std::optional<int> ProfileRolAssignmentStore::program(const std::string &instrument)
{
    const std::string file = path();
    // The default of -1 tells a missing entry from program 0, which is a valid choice.
    const int value = GetPrivateProfileInt("ROLImport", instrument.c_str(), -1, file.c_str());
    if (value < 0)
        return std::nullopt;
    return std::min(value, 127);
}

void ProfileRolAssignmentStore::setProgram(const std::string &instrument, int program)
{
    const std::string file = path();
    const std::string value = std::to_string(std::clamp(program, 0, 127));
    WritePrivateProfileString("ROLImport", instrument.c_str(), value.c_str(), file.c_str());
}

} // namespace files
