/*
 * Converts between the bytes of a MIDI file track and EventRec arrays. ToNote loads the rest of an
 * open memory file and hands it to the track decoder, while the ConvertTrack functions pass
 * records to the shared encoder and differ only in the watcher they supply. OutEvent writes one
 * record as a delta time followed by its bytes. OutputState carries the last time, the running
 * status and the failure flag from one event to the next, so events must be written in time order.
 */
#include "song/track_conversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/global_memory.h"
#include "platform/memory_file.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "song/smf_reader.h"
#include "song/sub_heap.h"
#include "song/track_decoder.h"
#include "song/track_encoder.h"

namespace song {

// Returns the number of records, or -1 if the file isn't open or the decoder reports the array
// full. Reading starts at the file's current position, so the caller must have moved past any
// header.
int32_t ToNote(platform::MemoryFile &file, EventRec *records, int32_t capacity, bool takeNames, SubHeapHandle pool)
{
    if (!file.isOpen()) {
        platform::ShowMessage(sequencer::MSG_TONOTE_MEMFILE);
        return -1;
    }
    std::vector<uint8_t> body(static_cast<size_t>(std::max(file.size() - file.tell(), 0)));
    const int32_t got = body.empty() ? 0 : file.read(body.data(), static_cast<int32_t>(body.size()));
    // Shrinks to what was really read; a failed read leaves an empty body to decode.
    body.resize(static_cast<size_t>(std::max(got, 0)));

    TrackBodyReader in(body.data(), body.size());
    NoDecodeWatcher watcher;
    const DecodeResult r = DecodeTrackBody(in, records, capacity, takeNames, pool, watcher);
    return r.full ? -1 : r.count;
}

// Writes 7 bits per byte, highest group first, with the top bit set on all but the last byte: 200
// becomes 0x81 0x48. The groups come out lowest first, hence the reversal through tmp. Zero still
// takes one byte, and out needs room for up to 10.
int writeVarLen(uint8_t *out, uint64_t value)
{
    uint8_t tmp[10];
    int n = 0;
    do {
        tmp[n++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value && n < 10);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(tmp[n - 1 - i] | (i < n - 1 ? 0x80 : 0));
    return n;
}

void OutEvent(OutputState &out, const EventRec &e, int64_t time)
{
    using namespace encoding;
    HGLOBAL block = 0;
    if (e.kind == KIND_TEXT || e.kind == KIND_SYSEX) {
        block = blockOf(e);
        // Leaves before lastTime moves, so the next event's delta still covers this gap.
        if (e.value == 0)
            return;
    }
    // A time running backward would wrap to a huge unsigned delta. Quiet output fails instead;
    // otherwise the event is moved to the last time and gets delta 0.
    if (time < out.lastTime) {
        if (out.quiet) {
            out.failed = true;
            return;
        }
        platform::ShowMessage(sequencer::MSG_EVENT_TIME_BEFORE_OUTPUT, static_cast<int32_t>(time),
                              static_cast<int32_t>(out.lastTime));
        time = out.lastTime;
    }
    const uint8_t type = eventType(e.kind);
    // A file's running status ends at every meta and System Exclusive event: strict readers
    // expect the status byte again after them, so only a channel event can keep it.
    if (!isChannelKind(e.kind))
        out.runningStatus = 0;
    if (e.kind == KIND_TEMPO) {
        // The value is hundredths of a beat per minute: 12000 gives 500000 microseconds per
        // quarter note, written 07 A1 20. Zero and very slow tempos become the largest number
        // three bytes can hold.
        const uint32_t v = static_cast<uint32_t>(e.value) & 0xFFFF;
        const uint32_t us = v == 0 ? 0xFFFFFF : std::min<uint32_t>(6000000000ULL / v, 0xFFFFFF);
        putVarLen(out, uint64_t(time - out.lastTime));
        const uint8_t bytes[] = {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)};
        put(out, bytes, sizeof bytes);
    } else if (e.kind == KIND_TIME_SIG) {
        putVarLen(out, uint64_t(time - out.lastTime));
        // 24 MIDI clocks per metronome click and 8 thirty-second notes per quarter note;
        // a 6/8 signature is written with 12 in the last byte.
        const uint8_t last = (e.data1 == 6 && e.data2 == 3) ? 0x0C : 0x08;
        const uint8_t bytes[] = {0xFF, 0x58, 0x04, e.data1, e.data2, 0x18, last};
        put(out, bytes, sizeof bytes);
    } else if (e.kind == KIND_TEXT) {
        uint32_t stored = 0;
        const uint8_t *data = LockDataBlock(block, stored);
        const uint32_t length = stored > 0 ? stored - 1 : 0; // without the terminating zero
        putVarLen(out, uint64_t(time - out.lastTime));
        const uint8_t head[] = {0xFF, e.data1};
        put(out, head, 2);
        putVarLen(out, length);
        if (length)
            put(out, data, length);
        if (data)
            UnlockDataBlock(block);
    } else if (e.kind == KIND_SYSEX) {
        uint32_t length = 0;
        const uint8_t *data = LockDataBlock(block, length);
        putVarLen(out, uint64_t(time - out.lastTime));
        // The status byte comes from the record itself and stands before the length.
        put(out, &e.data1, 1);
        putVarLen(out, length);
        if (length)
            put(out, data, length);
        if (data)
            UnlockDataBlock(block);
    } else if (isChannelKind(e.kind)) {
        putVarLen(out, uint64_t(time - out.lastTime));
        // The status byte is left out when it repeats the previous channel event's, including its
        // channel.
        if (e.kind != out.runningStatus) {
            put(out, &e.kind, 1);
            out.runningStatus = e.kind;
        }
        // Masking to 7 bits keeps a data byte from being read as a status byte. Program change and
        // channel pressure carry only one.
        const uint8_t data[] = {uint8_t(e.data1 & 0x7F), uint8_t(e.data2 & 0x7F)};
        put(out, data, (type == 0xC0 || type == 0xD0) ? 1 : 2);
    } else {
        if (out.quiet) {
            out.failed = true;
            return;
        }
        platform::ShowMessage(sequencer::MSG_INVALID_STATUS_OUT, int(e.kind));
        out.failed = true;
        return;
    }
    // Reached only once an event has been written, so lastTime is always the base of the next
    // delta.
    out.lastTime = time;
}

// The buffer handle is passed by reference, so use the caller's variable after the call rather
// than an earlier copy of it.
int32_t ConvertTrack(EventRec *records, int32_t count, const TrackHeaderInfo &info, HGLOBAL &buffer)
{
    NoEncodeWatcher watcher;
    return EncodeRecords(records, count, info, buffer, watcher);
}

int32_t ConvertTrackQuietly(EventRec *records, int32_t count, const TrackHeaderInfo &info, HGLOBAL &buffer)
{
    QuietEncodeWatcher watcher;
    return EncodeRecords(records, count, info, buffer, watcher);
}

} // namespace song
