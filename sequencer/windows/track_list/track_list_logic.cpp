/*
 * Holds the Track List's rules as functions over a song and a cursor, with no widget involved. A
 * key or click first moves the cursor; CellAction then turns the cursor's column and the input
 * code into an action. An edit in place takes its text from EditStartText and hands the result to
 * CommitEdit. A patch assignment runs CheckPatchAssignment first, needs the new patch and bank
 * stored in the track, and ends with AssignPatch. Row numbers are track numbers, and the row after
 * the last track stands for a new one.
 */
#include "windows/track_list/track_list_logic.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/messages.h"
#include "sequencer/patch_names/patch_names.h"
#include "sequencer/resources/strings.h"
#include "song/track_operations.h"

namespace windows::tracklist {

// Indexed by the COL_ constants, so rows here must stay in their order. Widths are in characters;
// the last number limits the characters typed into an edit, as with 2 for Chan.
const ColumnSpec kColumns[kColumnCount] = {
    {"#", 3, Editable::No, Align::Right, 0},
    {"Name", 20, Editable::InPlace, Align::Left, 32},
    {"Instrument", 20, Editable::InPlace, Align::Left, 32},
    {"Chan", 6, Editable::InPlace, Align::Right, 2},
    {"Port", 5, Editable::InPlace, Align::Right, 2},
    {"Patch", 20, Editable::ByDialog, Align::Left, 0},
    {"\xFC", 2, Editable::Toggles, Align::Left, 0},
    {"Time", 6, Editable::No, Align::Right, 0},
    {"Events", 7, Editable::No, Align::Right, 0},
};

namespace {

song::TrackRec &slot(song::Song &song, int track) { return song.tracks[static_cast<size_t>(track)]; }
const song::TrackRec &slot(const song::Song &song, int track) { return song.tracks[static_cast<size_t>(track)]; }

constexpr int kMessageNoRoom = 8025;
constexpr unsigned kMessageNoTrack = 8043;
constexpr unsigned kMessageSeveralChannels = 8044;
constexpr unsigned kMessageDifferentSets = 8045;

} // namespace

// ---- Columns --------------------------------------------------------------------------

ColumnLayout::ColumnLayout(int charWidth) : m_cw(charWidth)
{
    // One character of space follows each column. With a character width of 8, "#" covers 0 to 23,
    // Name starts at 32 and Instrument at 200.
    int x = 0;
    for (int c = 0; c < kColumnCount; ++c) {
        m_x[c] = x;
        m_w[c] = kColumns[c].widthChars * charWidth;
        x += m_w[c] + charWidth;
    }
}

int ColumnLayout::columnAt(int px) const
{
    for (int c = 0; c < kColumnCount; ++c)
        if (px >= m_x[c] && px < m_x[c] + m_w[c])
            return c;
    // Reached in the gaps between columns too: with a character width of 8, x = 28 belongs to no
    // column.
    return -1;
}

int ColumnLayout::windowWidth(int frameWidth, int scrollBarWidth) const
{
    // The half character after the last column leaves room for its dividing line. At width 8 that
    // makes 776 + 4 pixels, plus frame and scroll bar.
    const int last = kColumnCount - 1;
    return 2 * frameWidth + scrollBarWidth + m_cw / 2 + m_x[last] + m_w[last];
}

// ---- Rows -----------------------------------------------------------------------------

int RowCount(const song::Song &song) { return std::min<int>(song.trackCount + 1, song::kMaxTracks); }

uint8_t DisplayPatch(const song::TrackRec &t)
{
    // A track without channel events shows no patch, whatever its patch field still holds.
    if (t.eventCount == 0 || !(t.contentFlags & song::CONTENT_CHANNEL))
        return song::kNoPatch;
    if (t.channelUse == song::CHANNELS_SEVERAL)
        return song::kSeveralPatches;
    return t.patch;
}

std::string TrackLengthText(song::Song &song, int track)
{
    // A negative end time counts as an empty track.
    const int32_t end = std::max<int32_t>(slot(song, track).endTime, 0);
    int64_t n;
    if (song.timeMap.timeFormat() == 0) {
        const int64_t tb = std::max<int>(song.timebase, 1);
        // Rounds up, so a started unit counts whole: at timebase 120, an end of 240 gives 2 and
        // 241 gives 3. The sum is 64-bit because an end near the 32-bit limit would overflow.
        n = (int64_t(end) + tb - 1) / tb;
    } else {
        // Counted from the measure's start rather than as a multiple of the measure length:
        // after a change of time signature, measure starts are no multiples of the new
        // length.
        const song::MeasurePos p = song.TicksToMeasure(end);
        // An end exactly on a measure's start has not begun that measure, so it adds nothing; any
        // later position counts the measure as used.
        const bool atMeasureStart = p.beat == song.timeMap.firstBeat() && p.tick == 0 && p.time == end;
        n = int64_t(p.measure) + (atMeasureStart ? 0 : 1);
    }
    return std::to_string(n);
}

Cell CellText(song::Song &song, int row, int column)
{
    // Checked against the slot array and not the track count, because the new-track row is drawn
    // from its unused slot.
    if (row < 0 || row >= song::kMaxTracks)
        return {};
    const song::TrackRec &t = slot(song, row);
    char buf[64];
    switch (column) {
    case COL_INDEX:
        return {std::to_string(row)};
    case COL_NAME:
        // strnlen stops at the field's length even if no terminator comes before it.
        return {std::string(t.name, strnlen(t.name, song::kNameLength))};
    case COL_INSTRUMENT:
        return {std::string(t.instrument, strnlen(t.instrument, song::kNameLength))};
    case COL_CHAN:
        if (t.channelUse == song::CHANNELS_NONE)
            return {"none"};
        if (t.channelUse == song::CHANNELS_SEVERAL)
            return {"Mult"};
        // Channels and ports are stored from 0 and shown from 1.
        return {std::to_string(t.channel + 1)};
    case COL_PORT:
        return {std::to_string(t.port + 1)};
    case COL_PATCH: {
        const uint8_t patch = DisplayPatch(t);
        // Both special values must be sorted out before the name lookup, which would take them for
        // program numbers.
        if (patch == song::kSeveralPatches)
            return {"Mult"};
        if (patch == song::kNoPatch)
            return {"none"};
        // The bank goes into the high byte: bank 1 with patch 40 is looked up as 0x0128.
        sequencer::PatchNameText(t.port, t.channel, uint16_t(patch | t.bank << 8), buf, sizeof buf, false);
        return {buf};
    }
    case COL_MUTE:
        return t.muted ? Cell{"m", false} : Cell{std::string(1, kCheckMark), true};
    case COL_TIME:
        return {TrackLengthText(song, row)};
    case COL_EVENTS:
        return {std::to_string(t.eventCount)};
    default:
        return {};
    }
}

// ---- Cursor movement ------------------------------------------------------------------

KeyOutcome ListKeyDown(ListCursor &cursor, Key key)
{
    KeyOutcome out;
    switch (key) {
    case Key::Right:
    case Key::Tab:
        cursor.column = (cursor.column + 1) % kColumnCount;
        out.consumed = out.redrawRow = true;
        break;
    case Key::Left:
        // Adding the column count first keeps the remainder from going negative: from column 0, (0
        // + 9 - 1) % 9 gives 8, the last column.
        cursor.column = (cursor.column + kColumnCount - 1) % kColumnCount;
        out.consumed = out.redrawRow = true;
        break;
    case Key::Enter:
        // Enter leaves the cursor in place; the caller has to carry out the cell's action.
        out.cellAction = true;
        break;
    default:
        break;
    }
    return out;
}

int MoveCursorRow(Key key, int row, int rowCount, int pageRows)
{
    if (rowCount <= 0)
        return -1;
    const int last = rowCount - 1;
    // A page move keeps one row of overlap, so 10 visible rows move by 9, but a tiny window still
    // moves by at least one row.
    const int page = std::max(pageRows - 1, 1);
    // With no row selected yet, a movement key selects the first row, or the last for End; other
    // keys leave the selection empty.
    if (row < 0) {
        switch (key) {
        case Key::Up: case Key::Down: case Key::PageUp: case Key::PageDown: case Key::Home: case Key::End:
            return key == Key::End ? last : 0;
        default:
            return row;
        }
    }
    switch (key) {
    case Key::Up: return std::max(row - 1, 0);
    case Key::Down: return std::min(row + 1, last);
    case Key::PageUp: return std::max(row - page, 0);
    case Key::PageDown: return std::min(row + page, last);
    case Key::Home: return 0;
    case Key::End: return last;
    // Other keys keep the row, pulled back to the last one if the list has become shorter.
    default: return std::min(row, last);
    }
}

void MouseDown(ListCursor &cursor, const ColumnLayout &layout, int x)
{
    // A click in a gap between columns leaves the column cursor where it was.
    const int c = layout.columnAt(x);
    if (c >= 0)
        cursor.column = c;
}

CellActionKind CellAction(int column, int code, bool running)
{
    // Comes before the running test, so that muting and soloing work during playback.
    if (column == COL_MUTE) {
        switch (code) {
        case kCodeDoubleClick: case kCodeEnter: case ' ': case 'M': case 'm':
            return CellActionKind::Mute;
        case kCodeRightDoubleClick: case 'S': case 's': case 'O': case 'o':
            return CellActionKind::Solo;
        default:
            return CellActionKind::None;
        }
    }
    if (code == kCodeRightDoubleClick)
        return CellActionKind::None;
    // Also ahead of the running test: the Event List can be activated during playback, by whatever
    // code gets this far.
    if (column == COL_INDEX)
        return CellActionKind::ActivateEventList;
    // The range test also guards the table lookup below, since a column can be -1. While running,
    // edits and the patch dialog are refused.
    if (column < 0 || column >= kColumnCount || running)
        return CellActionKind::None;
    switch (kColumns[column].editable) {
    case Editable::ByDialog: return CellActionKind::SelectPatch;
    case Editable::InPlace: return CellActionKind::BeginEdit;
    default: return CellActionKind::None;
    }
}

// ---- Selection and editing ------------------------------------------------------------

int NextSelectedTrack(const song::Song &song, const ListCursor &cursor, int after)
{
    // The list has a single selection: the cursor row.
    return RowIsTrack(song, cursor.row) && cursor.row > after ? cursor.row : -1;
}

bool CursorRowIsTrack(const song::Song &song, const ListCursor &cursor, bool allowNewRow)
{
    if (cursor.row < 0 || cursor.row >= RowCount(song))
        return false;
    // The range test above lets the new-track row through, so only callers that can handle a row
    // without a track may pass allowNewRow.
    return allowNewRow || RowIsTrack(song, cursor.row);
}

std::string EditStartText(const song::TrackRec &t, int column)
{
    switch (column) {
    case COL_NAME: return std::string(t.name, strnlen(t.name, song::kNameLength));
    case COL_INSTRUMENT: return std::string(t.instrument, strnlen(t.instrument, song::kNameLength));
    // Starts from the stored number even where the cell shows "none" or "Mult".
    case COL_CHAN: return std::to_string(t.channel + 1);
    case COL_PORT: return std::to_string(t.port + 1);
    default: return {};
    }
}

// Gives 0 for blank text and for text with a stray character, so "12a" is 0, not 12. " -3 " gives
// -3.
int ParseNumber(const std::string &text)
{
    size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1])))
        --n;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i == n)
        return 0;
    long value = 0;
    for (; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return 0;
        // Capping at each digit keeps a long row of digits from overflowing.
        value = std::min(value * 10 + (text[i] - '0'), 1000000L);
    }
    return int(negative ? -value : value);
}

namespace {

// Makes sure the track's records are in memory, so that the statistics recomputed by
// MarkTrackChanged come from its real events.
void ensureExpanded(song::Song &song, int track)
{
    if (!slot(song, track).events) {
        song.LockTrack(track, false);
        song.UnlockTrack(track, false);
    }
}

void commitText(song::Song &song, int track, char *field, const std::string &text)
{
    // Cut before comparing, so that text differing only beyond the field's length counts as
    // unchanged and doesn't mark the track.
    const std::string value = text.substr(0, song::kNameLength);
    if (value == std::string(field, strnlen(field, song::kNameLength)))
        return;
    // The field must have kNameLength + 1 bytes. Clearing them all guarantees a terminator and
    // leaves no tail of a longer old name.
    std::memset(field, 0, song::kNameLength + 1);
    std::memcpy(field, value.data(), value.size());
    ensureExpanded(song, track);
    song.MarkTrackChanged(track, true);
}

} // namespace

void CommitEdit(song::Song &song, int track, int column, const std::string &text, int outputPortCount)
{
    // Keeps text typed on the new-track row out of the empty slot.
    if (!RowIsTrack(song, track))
        return;
    song::TrackRec &t = slot(song, track);
    const std::string typed = text.substr(0, 80);
    switch (column) {
    case COL_NAME:
        commitText(song, track, t.name, typed);
        break;
    case COL_INSTRUMENT:
        commitText(song, track, t.instrument, typed);
        break;
    case COL_CHAN: {
        // Out-of-range input goes to the nearest channel: "99" becomes 15, shown as 16, while "0"
        // or unreadable text becomes 0, shown as 1.
        const int channel = std::clamp(ParseNumber(typed) - 1, 0, 15);
        song.UndoBegin(false);
        t.channel = uint8_t(channel);
        // Without this, a track with no channel events would go on showing "none" after a channel
        // was typed.
        if (t.channelUse == song::CHANNELS_NONE)
            t.channelUse = song::CHANNELS_ASSIGNED;
        // This call counts channels from 1. Events on all 16 channels move to the new one, so
        // typing "5" turns a note-on kind of 0x91 into 0x94.
        song::ChangeChannel(song, track, 1, 16, channel + 1);
        song.UndoEnd();
        break;
    }
    case COL_PORT: {
        // The inner max keeps the upper bound from falling below 0 when there are no output ports,
        // which std::clamp does not allow.
        const int port = std::clamp(ParseNumber(typed) - 1, 0, std::max(outputPortCount - 1, 0));
        if (port != t.port) {
            t.port = uint8_t(port);
            ensureExpanded(song, track);
            song.MarkTrackChanged(track, true);
        }
        break;
    }
    default:
        break;
    }
}

// ---- Mute and solo --------------------------------------------------------------------

std::vector<int> Solo(song::Song &song, int soloTrack)
{
    // Settled for all tracks before any flag changes, since the second loop alters the flags it
    // depends on.
    bool othersPlay = false;
    for (int i = 0; i < song.trackCount; ++i)
        othersPlay |= i != soloTrack && !slot(song, i).muted;
    std::vector<int> changed;
    for (int i = 0; i < song.trackCount; ++i) {
        // With three audible tracks, soloing track 1 mutes 0 and 2 and returns both. Soloing it
        // again finds no other track playing and unmutes everything.
        const int16_t muted = othersPlay && i != soloTrack ? 1 : 0;
        if (slot(song, i).muted != muted) {
            slot(song, i).muted = muted;
            changed.push_back(i);
        }
    }
    return changed;
}

// ---- Patch assignment -----------------------------------------------------------------

unsigned CheckPatchAssignment(const song::Song &song, const ListCursor &cursor)
{
    // Returns the number of the message to show, or 0 if a patch can be given.
    const int first = NextSelectedTrack(song, cursor, -1);
    if (first < 0)
        return kMessageNoTrack;
    const song::TrackRec &f = slot(song, first);
    const sequencer::PatchNameSet *set = sequencer::PatchSetFor(f.port, f.channel);
    for (int t = first; t >= 0; t = NextSelectedTrack(song, cursor, t)) {
        const song::TrackRec &r = slot(song, t);
        if (r.channelUse == song::CHANNELS_SEVERAL)
            return kMessageSeveralChannels;
        // Sets are compared by address: one chosen patch name must mean the same program on every
        // selected track.
        if (sequencer::PatchSetFor(r.port, r.channel) != set)
            return kMessageDifferentSets;
    }
    return 0;
}

// ---- Track edits ----------------------------------------------------------------------

int AssignPatch(song::Song &song, int track)
{
    // Writes the patch and bank already stored in the track into its events, so the caller sets
    // those first. Returns 0 on success, or 1 after telling the user there is no room.
    song::TrackRec &t = slot(song, track);
    ensureExpanded(song, track);
    // Room for one more record is made before the lock, so recs is fetched after any growth.
    // Failure isn't final yet, because a track that already has a program change needs no extra
    // record.
    const bool room = song.EnsureCapacity(track, t.eventsUsed + 1) == 0;
    song::EventRec *recs = song.LockTrack(track, true);
    int32_t n = t.eventsUsed;
    int32_t first = -1;
    for (int32_t i = 0; i < n; ++i)
        if (song::eventType(recs[i].kind) == 0xC0) {
            first = i;
            break;
        }
    // Nothing has been altered at this point, so the track is released as unchanged before the
    // message appears.
    if (first < 0 && (!room || n >= t.eventsCapacity)) {
        song.UnlockTrack(track, false);
        platform::ShowMessage(kMessageNoRoom);
        return 1;
    }
    // The first program change keeps its time and channel and takes the new patch; later ones are
    // dropped, or they would switch the sound back. Program, note, program, note becomes program,
    // note, note, with n going from 4 to 3.
    if (first >= 0) {
        recs[first].data1 = t.patch;
        recs[first].data2 = t.bank;
        int32_t out = first + 1;
        for (int32_t i = first + 1; i < n; ++i)
            if (song::eventType(recs[i].kind) != 0xC0)
                recs[out++] = recs[i];
        n = out;
    } else {
        // At time 0, in front of the channel events there, so that the first notes already
        // sound with the new patch.
        int32_t at = 0;
        // Steps over records at time 0 that aren't channel events, such as a tempo. This relies on
        // the records being in time order.
        while (at < n && recs[at].time == 0 && !song::isChannelKind(recs[at].kind))
            ++at;
        // The ranges overlap, which memmove allows; the capacity test above ensures the space for
        // the shifted tail.
        std::memmove(recs + at + 1, recs + at, size_t(n - at) * sizeof(song::EventRec));
        recs[at] = {0, uint8_t(0xC0 | (t.channel & 0x0F)), t.patch, t.bank, 0, 0};
        ++n;
    }
    // The new count is stored before the track is released as changed, so that it matches the
    // records.
    t.eventsUsed = n;
    song.UnlockTrack(track, true);
    return 0;
}

} // namespace windows::tracklist
