// The Track menu's operations on whole tracks. Each engine first works out what the track
// would become; only when the result fits (at most 8,000 records, an encoding within the
// track's byte limit) does it lock the track with an undo snapshot and change it. So an
// engine that refuses leaves the track, its statistics and the undo step as they were, and
// an engine that finds nothing to do does not mark the track changed.
#include "song/track_operations.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/global_memory.h"
#include "platform/messages.h"
#include "song/song.h"
#include "song/sub_heap.h"
#include "song/track_conversion.h"

namespace song {

namespace {

TrackRec &slotOf(Song &song, int track) { return song.tracks[static_cast<size_t>(track)]; }

bool isTrack(const Song &song, int track) { return track >= 0 && track < song.trackCount; }

// The track's records as they stand (expanding the track when needed).
std::vector<EventRec> copyRecords(Song &song, int track)
{
    const EventRec *r = song.LockTrack(track, false);
    std::vector<EventRec> out(r, r + std::max(slotOf(song, track).eventsUsed, 0));
    song.UnlockTrack(track, false);
    return out;
}


// Whether records (in time order) would encode within a track's byte limit with the
// track's own name, port and, in slot 0, song key. Encodes a scratch copy: the encoder
// lengthens zero-length notes in the array it is given.
bool encodesWithinLimit(const Song &song, int track, const std::vector<EventRec> &records)
{
    if (int32_t(records.size()) > kMaxEvents)
        return false;
    std::vector<EventRec> scratch(records);
    HGLOBAL buffer = GlobalAlloc(GMEM_MOVEABLE, kLargestBlock);
    if (!buffer)
        return false;
    const int32_t size = ConvertTrack(scratch.data(), int32_t(scratch.size()), TrackHeaderOf(song, track), buffer);
    GlobalFree(buffer);
    return size > 0 && size <= kMaxEncodedSize;
}

// Replaces the track's records by records (already checked to fit) as one change: snapshot
// for undo, the new records, the track marked changed.
int replaceRecords(Song &song, int track, const std::vector<EventRec> &records)
{
    if (song.EnsureCapacity(track, int32_t(records.size())) != 0)
        return TRACK_OP_TOO_BIG;
    EventRec *r = song.LockTrack(track, true);
    if (!records.empty())
        std::memcpy(r, records.data(), records.size() * sizeof(EventRec));
    slotOf(song, track).eventsUsed = int32_t(records.size());
    song.UnlockTrack(track, true);
    return TRACK_OP_DONE;
}

// Changes the track's records in place with edit (a function of one record that returns
// whether it changed it). Nothing is locked for change when no record would change. Used
// only by edits that cannot lengthen the encoding (data bytes, channels of a status).
template <typename Edit> void editInPlace(Song &song, int track, Edit edit)
{
    if (!isTrack(song, track))
        return;
    std::vector<EventRec> records = copyRecords(song, track);
    bool any = false;
    for (EventRec &e : records)
        any |= edit(e);
    if (any)
        replaceRecords(song, track, records);
}

// Deletes the records for which doomed(record) holds, freeing their text and SysEx data.
// Deleting events never lengthens an encoding: a status byte that a deleted event made
// necessary goes with it, and two deltas joined never need more bytes than both did.
template <typename Pred> void deleteWhere(Song &song, int track, Pred doomed)
{
    if (!isTrack(song, track))
        return;
    const std::vector<EventRec> records = copyRecords(song, track);
    if (std::none_of(records.begin(), records.end(), doomed))
        return;
    EventRec *r = song.LockTrack(track, true);
    TrackRec &t = slotOf(song, track);
    int32_t out = 0;
    for (int32_t i = 0; i < t.eventsUsed; ++i) {
        if (!doomed(r[i])) {
            r[out++] = r[i];
            continue;
        }
        if (hasDataBlock(r[i]))
            song.FreeDataBlock(track, blockOf(r[i]));
    }
    t.eventsUsed = out;
    song.UnlockTrack(track, true);
}

int32_t clampTo32(int64_t v, int64_t low, int64_t high) { return int32_t(std::clamp(v, low, high)); }

// a x b / c rounded to the nearest whole number, halves away from zero, with an exact
// 64-bit product (c > 0): the pitch wheel's scaling around its centre.
int64_t mulDivRounded(int64_t a, int64_t b, int64_t c)
{
    const int64_t p = a * b;
    return p >= 0 ? (p + c / 2) / c : (p - c / 2) / c;
}

// q x floor((v + floor((q + 1) / 2)) / q): the nearest multiple of q, a tie to the later.
int64_t roundToInterval(int64_t v, int64_t q)
{
    const int64_t shifted = v + (q + 1) / 2;
    int64_t n = shifted / q;
    if (shifted % q != 0 && shifted < 0)
        --n;
    return n * q;
}

// Encodes a track and expands it again, so that the text and SysEx blocks its records
// point at are copied into its own pool. The pool about to be replaced is first kept for
// undo (the saved records may still share its blocks).
void reexpand(Song &song, int track)
{
    song.UndoChgSubHeap(track);
    if (song.EncodeTrack(track) == 0)
        song.ExpandTrack(track);
}

// Diatonic steps from a place in the octave, counted from the key's tonic: semitones to
// add for 1-6 scale steps. Keys with flats spell the notes between the scale's notes as
// lowered notes, the others as raised ones, which moves those notes differently.
constexpr int kSharpSteps[6][12] = {
    {2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1},
    {4, 4, 3, 3, 3, 4, 4, 4, 4, 3, 3, 3},
    {5, 5, 5, 5, 5, 6, 6, 5, 5, 5, 5, 5},
    {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 6},
    {9, 9, 9, 9, 8, 9, 9, 9, 9, 8, 8, 8},
    {11, 11, 10, 10, 10, 11, 11, 10, 10, 10, 10, 10},
};
constexpr int kFlatSteps[6][12] = {
    {2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 1, 1},
    {4, 3, 3, 3, 3, 4, 4, 4, 3, 3, 3, 3},
    {5, 5, 5, 5, 5, 6, 5, 5, 5, 5, 5, 5},
    {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 6, 6},
    {9, 9, 9, 8, 8, 9, 9, 9, 8, 8, 8, 8},
    {11, 10, 10, 10, 10, 11, 10, 10, 10, 10, 10, 10},
};

// Whole octaves and the remaining 0-6 scale steps of a number of steps.
void splitSteps(int steps, int &octaveSemitones, int &remainder)
{
    octaveSemitones = 0;
    remainder = steps;
    while (remainder < 0) {
        remainder += 7;
        octaveSemitones -= 12;
    }
    while (remainder > 6) {
        remainder -= 7;
        octaveSemitones += 12;
    }
}

bool isNoteOrKeyPressure(uint8_t kind)
{
    const uint8_t type = eventType(kind);
    return type == 0x90 || type == 0xA0;
}

// The key of a record for Split: which group it belongs to, or -1 for none.
int splitGroupOf(const EventRec &e, SplitMode mode, int splitNote)
{
    switch (mode) {
    case SplitMode::Channel:
        return isChannelKind(e.kind) ? (e.kind & 0x0F) : -1;
    case SplitMode::EventType:
        return eventType(e.kind) >> 4;
    case SplitMode::IndividualNote:
        return isNoteOrKeyPressure(e.kind) ? e.data1 : -1;
    case SplitMode::AtNote:
        return isNoteOrKeyPressure(e.kind) && e.data1 < splitNote ? 0 : -1;
    }
    return -1;
}

int splitGroupCount(SplitMode mode)
{
    switch (mode) {
    case SplitMode::Channel:
    case SplitMode::EventType:
        return 16;
    case SplitMode::IndividualNote:
        return 128;
    case SplitMode::AtNote:
        return 1;
    }
    return 0;
}

} // namespace

TrackHeaderInfo TrackHeaderOf(const Song &song, int track)
{
    const TrackRec &t = song.tracks[static_cast<size_t>(track)];
    TrackHeaderInfo info;
    info.name = t.name;
    info.instrument = t.instrument;
    info.port = t.port;
    info.conductor = track == 0;
    info.gmMark = song.gmMark;
    info.songKey = song.songKey;
    info.minorKey = song.minorKey;
    return info;
}

// ---- Channels and notes ---------------------------------------------------------------

void ChangeChannel(Song &song, int track, int from, int through, int to)
{
    if (!isTrack(song, track))
        return;
    // Always marked changed, even when no event moves: the Track List relies on it to
    // store a channel chosen for a track that has no channel events yet. Channels only
    // merge here, so running status gets longer runs and the encoding cannot grow.
    EventRec *r = song.LockTrack(track, true);
    const int32_t used = slotOf(song, track).eventsUsed;
    for (int32_t i = 0; i < used; ++i) {
        EventRec &e = r[i];
        if (!isChannelKind(e.kind))
            continue;
        const int channel = (e.kind & 0x0F) + 1;
        if (channel >= from && channel <= through)
            e.kind = uint8_t((e.kind & 0xF0) | ((to - 1) & 0x0F));
    }
    song.UnlockTrack(track, true);
}

void TransposeSemitones(Song &song, int track, int semitones)
{
    editInPlace(song, track, [&](EventRec &e) {
        if (!isNoteOrKeyPressure(e.kind))
            return false;
        const uint8_t note = uint8_t(std::clamp(int(e.data1) + semitones, 0, 127));
        const bool changed = note != e.data1;
        e.data1 = note;
        return changed;
    });
}

int InKeySemitones(int note, int keyIndex, int steps)
{
    int octave = 0;
    int remainder = 0;
    splitSteps(steps, octave, remainder);
    if (remainder == 0)
        return octave;
    // The note's place in the octave counted from the tonic of the key's major scale:
    // each sharp moves the tonic a fifth (7 semitones) up, each flat a fifth down.
    const int tonic = 7 * (std::clamp(keyIndex, 0, 14) - 7);
    const int place = (((note - tonic) % 12) + 12) % 12;
    const auto &table = keyIndex < 7 ? kFlatSteps : kSharpSteps;
    return table[remainder - 1][place] + octave;
}

void TransposeInKey(Song &song, int track, int keyIndex, int steps)
{
    editInPlace(song, track, [&](EventRec &e) {
        if (!isNoteOrKeyPressure(e.kind))
            return false;
        const uint8_t note = uint8_t(std::clamp(e.data1 + InKeySemitones(e.data1, keyIndex, steps), 0, 127));
        const bool changed = note != e.data1;
        e.data1 = note;
        return changed;
    });
}

// ---- Times and values -----------------------------------------------------------------

int Quantize(Song &song, int track, int32_t interval, NoteLengthMode mode)
{
    if (!isTrack(song, track) || interval < 1)
        return TRACK_OP_DONE;
    const int64_t q = interval;
    // The latest time a record may get: the last multiple of the interval a time can hold.
    const int64_t latest = (int64_t(INT32_MAX) / q) * q;
    std::vector<EventRec> records = copyRecords(song, track);
    bool any = false;
    for (EventRec &e : records) {
        const int32_t time = int32_t(std::min(roundToInterval(e.time, q), latest));
        any |= time != e.time;
        e.time = time;
        // A note without an end keeps its open duration: it still has no end.
        if (!isNote(e.kind) || e.value == kOpenDuration || mode == NoteLengthMode::Unaffected)
            continue;
        int64_t duration = q - 1;
        if (mode == NoteLengthMode::Aligned && e.value >= q)
            duration = std::min(roundToInterval(e.value, q), latest) - 1;
        any |= duration != e.value;
        e.value = int32_t(duration);
    }
    if (!any)
        return TRACK_OP_DONE;
    // Rounding keeps the times in order; the note-offs may move and deltas grow.
    if (!encodesWithinLimit(song, track, records))
        return TRACK_OP_TOO_BIG;
    return replaceRecords(song, track, records);
}

int Transform(Song &song, int track, TransformField field, int controller, int32_t add, int32_t multiply,
              int32_t divide)
{
    if (!isTrack(song, track) || divide < 1)
        return TRACK_OP_DONE;
    auto scaled = [&](int64_t old) { return (old + add) * multiply / divide; };
    std::vector<EventRec> records = copyRecords(song, track);
    bool any = false;
    bool resort = false;
    for (EventRec &e : records) {
        const EventRec before = e;
        const uint8_t type = eventType(e.kind);
        switch (field) {
        case TransformField::NoteVelocity:
            if (type == 0x90)
                e.data2 = uint8_t(clampTo32(scaled(e.data2), 1, 127));
            break;
        case TransformField::KeyPressure:
            if (type == 0xA0)
                e.data2 = uint8_t(clampTo32(scaled(e.data2), 0, 127));
            break;
        case TransformField::ControlChange:
            if (type == 0xB0 && e.data1 == controller)
                e.data2 = uint8_t(clampTo32(scaled(e.data2), 0, 127));
            break;
        case TransformField::ChannelPressure:
            if (type == 0xD0)
                e.data1 = uint8_t(clampTo32(scaled(e.data1), 1, 127));
            break;
        case TransformField::PitchWheel:
            if (type == 0xE0) {
                // The 14-bit wheel value around its centre 8192: -8192 .. 8191.
                const int64_t centred = ((int64_t(e.data2 & 0x7F) << 7) | (e.data1 & 0x7F)) - 8192;
                const int64_t v = std::clamp<int64_t>(mulDivRounded(centred + add, multiply, divide) + 8192, 1, 16383);
                e.data1 = uint8_t(v & 0x7F);
                e.data2 = uint8_t(v >> 7);
            }
            break;
        case TransformField::SongTempo:
            // Hundredths of a beat per minute: 8.00 to 350.00.
            if (e.kind == KIND_TEMPO)
                e.value = clampTo32(scaled(e.value), 800, 35000);
            break;
        case TransformField::StartTime:
            // An event at the open end of the song stays there.
            if (e.time != kEndOfSong)
                e.time = clampTo32(scaled(e.time), 0, INT32_MAX);
            resort |= e.time != before.time;
            break;
        case TransformField::NoteLength:
            // A note without an end keeps it open; no other note may become open-ended.
            if (type == 0x90 && e.value != kOpenDuration)
                e.value = clampTo32(scaled(e.value), 1, kOpenDuration - 1);
            break;
        }
        any |= std::memcmp(&before, &e, sizeof e) != 0;
    }
    if (!any)
        return TRACK_OP_DONE;
    if (resort)
        SortEvents(records.data(), int32_t(records.size()));
    if (!encodesWithinLimit(song, track, records))
        return TRACK_OP_TOO_BIG;
    return replaceRecords(song, track, records);
}

// ---- Deleting -------------------------------------------------------------------------

void ClearSection(Song &song, int track, int32_t from, int32_t to)
{
    deleteWhere(song, track, [&](const EventRec &e) { return e.time >= from && e.time <= to; });
}

void FilterChannel(Song &song, int track, int first, int last)
{
    deleteWhere(song, track, [&](const EventRec &e) {
        return isChannelKind(e.kind) && (e.kind & 0x0F) >= first && (e.kind & 0x0F) <= last;
    });
}

void FilterEvents(Song &song, int track, uint8_t typeNibble)
{
    const uint8_t type = eventType(typeNibble);
    deleteWhere(song, track, [&](const EventRec &e) { return eventType(e.kind) == type; });
}

// ---- Replicate ------------------------------------------------------------------------

int Replicate(Song &song, int track, int32_t from, int32_t to, int32_t start, int count)
{
    if (!isTrack(song, track))
        return TRACK_OP_DONE;
    std::vector<EventRec> records = copyRecords(song, track);
    std::vector<EventRec> section;
    for (const EventRec &e : records)
        if (e.time >= from && e.time <= to)
            section.push_back(e);
    if (section.empty())
        return TRACK_OP_NOTHING_TO_COPY;
    if (count <= 0)
        return TRACK_OP_DONE;
    if (int64_t(records.size()) + int64_t(section.size()) * count > kMaxEvents)
        return TRACK_OP_TOO_BIG;
    const int64_t period = int64_t(to) - from;
    const size_t firstCopy = records.size();
    for (int k = 0; k < count; ++k) {
        for (EventRec e : section) {
            const int64_t time = int64_t(start) + k * period + (int64_t(e.time) - from);
            // Copies past the latest time a track can hold do not fit in it either.
            if (time < 0 || time > INT32_MAX)
                return TRACK_OP_TOO_BIG;
            e.time = int32_t(time);
            e.flags &= uint8_t(~kSelectedFlag);
            records.push_back(e);
        }
    }
    // The size check encodes the copies with the originals' data, which has the same bytes.
    std::vector<EventRec> sorted(records);
    SortEvents(sorted.data(), int32_t(sorted.size()));
    if (!encodesWithinLimit(song, track, sorted))
        return TRACK_OP_TOO_BIG;
    if (song.EnsureCapacity(track, int32_t(records.size())) != 0)
        return TRACK_OP_TOO_BIG;

    EventRec *r = song.LockTrack(track, true);
    TrackRec &t = slotOf(song, track);
    // Each copied text or SysEx event gets a block of its own with the same bytes, so that
    // deleting or editing one copy leaves the others alone.
    bool copied = true;
    for (size_t i = firstCopy; i < records.size(); ++i) {
        EventRec &e = records[i];
        if (!hasDataBlock(e))
            continue;
        const HGLOBAL source = blockOf(e);
        const uint32_t length = DataBlockLength(source);
        HGLOBAL block = song.NewDataBlock(track, length);
        if (!block) {
            e.value = 0;
            copied = false;
            continue;
        }
        if (length) {
            std::memcpy(LockDataBlock(block), LockDataBlock(source), length);
            UnlockDataBlock(source);
        }
        UnlockDataBlock(block);
        e.value = blockValue(block);
    }
    if (!copied) {
        // Memory ran short: give back the blocks made so far and leave the track alone.
        for (size_t i = firstCopy; i < records.size(); ++i)
            if (hasDataBlock(records[i]))
                song.FreeDataBlock(track, blockOf(records[i]));
        song.UnlockTrack(track, false);
        return TRACK_OP_TOO_BIG;
    }
    std::memcpy(r, records.data(), records.size() * sizeof(EventRec));
    t.eventsUsed = int32_t(records.size());
    SortEvents(r, t.eventsUsed);
    song.UnlockTrack(track, true);
    return TRACK_OP_DONE;
}

// ---- Merge ----------------------------------------------------------------------------

int MergeInto(Song &song, int target, int source)
{
    if (target == source || !isTrack(song, source) || target < 0 || target > song.trackCount ||
        target >= kMaxTracks)
        return TRACK_OP_DONE;
    std::vector<EventRec> merged = target < song.trackCount || slotOf(song, target).events
                                       ? copyRecords(song, target)
                                       : std::vector<EventRec>{};
    const std::vector<EventRec> appended = copyRecords(song, source);
    merged.insert(merged.end(), appended.begin(), appended.end());
    SortEvents(merged.data(), int32_t(merged.size()));
    if (!encodesWithinLimit(song, target, merged))
        return TRACK_OP_TOO_BIG;
    if (replaceRecords(song, target, merged) != TRACK_OP_DONE)
        return TRACK_OP_TOO_BIG;
    // The appended text and SysEx records still point into the source's pool: going
    // through the encoding gives the target copies in its own pool.
    reexpand(song, target);
    return TRACK_OP_DONE;
}

// ---- Split ----------------------------------------------------------------------------

int Split(Song &song, int track, SplitMode mode, int splitNote)
{
    if (!isTrack(song, track))
        return TRACK_OP_DONE;
    std::vector<EventRec> rest = copyRecords(song, track);
    int result = TRACK_OP_DONE;
    bool moved = false;
    for (int group = 0; group < splitGroupCount(mode) && song.trackCount < kMaxTracks; ++group) {
        std::vector<EventRec> taken;
        std::vector<EventRec> kept;
        for (const EventRec &e : rest)
            (splitGroupOf(e, mode, splitNote) == group ? taken : kept).push_back(e);
        if (taken.empty())
            continue;
        // The last group stays in the track rather than leave it empty.
        if (kept.empty())
            break;
        const int target = song.trackCount;
        if (!encodesWithinLimit(song, target, taken) || replaceRecords(song, target, taken) != TRACK_OP_DONE) {
            result = TRACK_OP_TOO_BIG;
            break;
        }
        // The new track plays where its events came from.
        slotOf(song, target).port = slotOf(song, track).port;
        // The moved text and SysEx records point into the source's pool until the new
        // track has been through its encoding.
        reexpand(song, target);
        rest.swap(kept);
        moved = true;
    }
    if (moved) {
        // The source keeps what no group took, with its own data; blocks of moved events go
        // with its old pool (kept by the undo step).
        replaceRecords(song, track, rest);
        reexpand(song, track);
    }
    return result;
}

// ---- Commands -------------------------------------------------------------------------

int ApplyToSelectedTracks(Song &song, const std::function<int(int track)> &op, const TrackProgress &progress)
{
    std::vector<int> selected;
    for (int i = 0; i < song.trackCount; ++i)
        if (slotOf(song, i).listSelected)
            selected.push_back(i);
    // Expanded before the step begins, so that an operation that finds nothing to change
    // leaves nothing to undo.
    for (int track : selected) {
        song.LockTrack(track, false);
        song.UnlockTrack(track, false);
    }
    int first = TRACK_OP_DONE;
    song.UndoBegin(false);
    int done = 0;
    for (int track : selected) {
        const int result = op(track);
        if (result != TRACK_OP_DONE && first == TRACK_OP_DONE) {
            first = result;
            platform::ShowMessage(unsigned(result));
        }
        if (progress)
            progress(++done, int(selected.size()));
    }
    song.UndoEnd();
    song.notify(SongChanged, 0);
    return first;
}

int MergeTracks(Song &song, const bool (&sources)[kMaxTracks], int target, bool deleteSources,
                const TrackProgress &progress)
{
    if (target < 0 || target > song.trackCount || target >= kMaxTracks)
        return TRACK_OP_DONE;
    const int tracks = song.trackCount;
    std::vector<int> chosen;
    for (int i = 0; i < tracks; ++i)
        if (sources[i] && i != target)
            chosen.push_back(i);
    if (chosen.empty())
        return TRACK_OP_DONE;
    // Expand every track taking part before the step begins: an expansion inside the step
    // would count as a change of the source, which then could not be deleted undoably.
    for (int i : chosen)
        copyRecords(song, i);
    if (target < tracks)
        copyRecords(song, target);

    song.UndoBegin(false);
    int first = TRACK_OP_DONE;
    std::vector<int> merged;
    int done = 0;
    for (int source : chosen) {
        const int result = MergeInto(song, target, source);
        if (result == TRACK_OP_DONE) {
            merged.push_back(source);
        } else if (first == TRACK_OP_DONE) {
            first = result;
            platform::ShowMessage(unsigned(result));
        }
        if (progress)
            progress(++done, int(chosen.size()));
    }
    if (deleteSources) {
        for (auto it = merged.rbegin(); it != merged.rend(); ++it)
            song.DeleteTrack(*it);
        if (song.currentTrack > song.trackCount)
            song.SetCurrentTrack(song.trackCount);
    }
    song.UndoEnd();
    song.notify(SongChanged, 0);
    return first;
}

} // namespace song
