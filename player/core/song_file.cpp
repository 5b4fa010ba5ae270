#include "player/core/song_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/global_memory.h"
#include "platform/messages.h"
#include "player/core/player_strings.h"

namespace player {

namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads exactly n bytes; false on a short read.
bool readExactly(std::FILE *f, void *out, size_t n)
{
    return std::fread(out, 1, n, f) == n;
}

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t be16(const uint8_t *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

// Bytes left in the file from the current position.
uint64_t bytesLeft(std::FILE *f)
{
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return 0;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end > here ? uint64_t(end - here) : 0;
}

// Reads one track chunk's body into a new shareable block.
bool readTrack(std::FILE *f, LoadedTrack &track)
{
    uint8_t header[8];
    if (!readExactly(f, header, 4)) {
        platform::ShowMessage(MSG_READ_ERROR);
        return false;
    }
    if (std::memcmp(header, "MTrk", 4) != 0) {
        platform::ShowMessage(MSG_UNKNOWN_CHUNK);
        return false;
    }
    if (!readExactly(f, header + 4, 4)) {
        platform::ShowMessage(MSG_READ_ERROR);
        return false;
    }
    const uint32_t size = be32(header + 4);
    // A length beyond the end of the file is a damaged file, not a reason to ask for
    // gigabytes of memory.
    if (size > bytesLeft(f)) {
        platform::ShowMessage(MSG_READ_ERROR);
        return false;
    }
    track.data = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size);
    if (!track.data) {
        platform::ShowMessage(MSG_NO_MEMORY);
        return false;
    }
    track.size = size;
    auto *p = static_cast<uint8_t *>(GlobalLock(track.data));
    bool ok = true;
    for (uint32_t done = 0; ok && done < size;) {
        const uint32_t piece = std::min<uint32_t>(size - done, 32768);
        ok = readExactly(f, p + done, piece);
        done += piece;
    }
    GlobalUnlock(track.data);
    if (!ok)
        platform::ShowMessage(MSG_READ_ERROR);
    return ok;
}

// Reads a variable-length quantity of at most 5 bytes; false when the data ends first.
bool readVarLen(const uint8_t *data, uint32_t size, uint32_t &pos, uint64_t &value)
{
    value = 0;
    for (int i = 0; i < 5; ++i) {
        if (pos >= size)
            return false;
        const uint8_t b = data[pos++];
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return true;
}

// Milliseconds of a span of ticks at one tempo: ticks x microseconds per quarter /
// (ticks per quarter x 1000), truncated as MULTDIV truncates. The product is taken in 64
// bits so that a long span at a slow tempo cannot wrap.
uint64_t spanMs(uint64_t ticks, uint32_t tempo, int timebase)
{
    const uint64_t per = uint64_t(timebase) * 1000;
    // ticks below 2^40 and a tempo below 2^24: the product fits in 64 bits.
    if (ticks < (uint64_t(1) << 40))
        return ticks * tempo / per;
    return ticks / per * tempo + ticks % per * tempo / per;
}

// What the scan of one track found.
struct TrackScan {
    bool playable = true;
    uint64_t endTicks = 0;
};

// Walks a track's events. On the first track, tempo events add their segment to lengthMs.
TrackScan scanTrack(const uint8_t *d, uint32_t size, int index, bool first, int timebase, uint64_t &lengthMs,
                    uint64_t &tempoAt, uint32_t &tempo)
{
    TrackScan scan;
    uint32_t pos = 0;
    uint64_t now = 0;
    uint8_t running = 0;
    while (pos < size) {
        uint64_t delta = 0;
        if (!readVarLen(d, size, pos, delta) || pos >= size)
            break;
        now += delta;
        uint8_t status = d[pos];
        if (status & 0x80) {
            ++pos;
        } else if (running) {
            status = running; // running status: the data bytes follow at once
        } else {
            scan.playable = false;
            return scan;
        }
        if (status == 0xFF) {
            if (pos >= size)
                break;
            const uint8_t type = d[pos++];
            uint64_t length = 0;
            if (!readVarLen(d, size, pos, length))
                break;
            const uint32_t avail = size - pos;
            const uint8_t *body = d + pos;
            if (type == 0x2F) {
                scan.endTicks = now;
                return scan;
            }
            if (type == 0x51 && first && length >= 3 && avail >= 3) {
                lengthMs += spanMs(now - tempoAt, tempo, timebase);
                tempoAt = now;
                tempo = uint32_t(body[0]) << 16 | uint32_t(body[1]) << 8 | body[2];
            } else if (type == 0x7F && length >= 4 && avail >= 4 && body[0] == 0 && body[1] == 0 && body[2] == 0x5B &&
                       body[3] == 0x20) {
                platform::ShowMessage(MSG_SEQUENCER_EVENTS, index);
                scan.playable = false;
                return scan;
            }
            if (length > avail)
                break;
            pos += uint32_t(length);
        } else if (status == 0xF0 || status == 0xF7) {
            uint64_t length = 0;
            if (!readVarLen(d, size, pos, length) || length > size - pos)
                break;
            pos += uint32_t(length);
        } else if (status > 0xF0) {
            scan.playable = false;
            return scan;
        } else {
            running = status;
            const uint8_t type = status & 0xF0;
            pos += (type == 0xC0 || type == 0xD0) ? 1 : 2;
        }
        scan.endTicks = now;
    }
    // The data ended without an end-of-track event: the song ends at the last event.
    return scan;
}

} // namespace

void LoadedSong::Free()
{
    for (LoadedTrack &t : tracks)
        if (t.data)
            GlobalFree(t.data);
    tracks.clear();
    timebase = 0;
}

bool TimebasePlayable(int division)
{
    if (division <= 0)
        return false;
    int d = division;
    if (d > 384)
        d /= 4;
    else if (d > 192)
        d /= 2;
    return d % 24 == 0 && d >= 48 && d <= 192;
}

bool LoadSong(const std::string &path, LoadedSong &song)
{
    song.Free();
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        platform::ShowMessage(MSG_FILE_NOT_FOUND, path);
        return false;
    }
    uint8_t h[14];
    if (!readExactly(f.get(), h, 4) || std::memcmp(h, "MThd", 4) != 0) {
        platform::ShowMessage(MSG_NO_HEADER);
        return false;
    }
    if (!readExactly(f.get(), h + 4, 4) || be32(h + 4) < 6 || !readExactly(f.get(), h + 8, 6)) {
        platform::ShowMessage(MSG_HEADER_TOO_SHORT);
        return false;
    }
    const uint32_t headerLength = be32(h + 4);
    const int format = be16(h + 8);
    int count = be16(h + 10);
    const int division = int16_t(be16(h + 12));
    if (format > 1) {
        platform::ShowMessage(MSG_UNSUPPORTED_FORMAT, format);
        return false;
    }
    if (count > kMaxTracks) {
        if (platform::AskOkCancel(MSG_TOO_MANY_TRACKS, kMaxTracks, count))
            return false;
        count = kMaxTracks;
    }
    if (!TimebasePlayable(division)) {
        platform::ShowMessage(MSG_BAD_TIMEBASE, division);
        return false;
    }
    // A longer header carries bytes that this reader does not know.
    if (headerLength > 6 && std::fseek(f.get(), long(headerLength - 6), SEEK_CUR) != 0) {
        platform::ShowMessage(MSG_READ_ERROR);
        return false;
    }
    song.timebase = division;
    song.tracks.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        song.tracks.emplace_back();
        if (!readTrack(f.get(), song.tracks.back())) {
            song.Free();
            return false;
        }
    }
    return true;
}

uint32_t SongLengthMs(const LoadedSong &song)
{
    if (song.timebase <= 0)
        return 0;
    uint64_t lengthMs = 0, tempoAt = 0, end = 0;
    uint32_t tempo = kDefaultTempoUsPerQuarter;
    for (size_t i = 0; i < song.tracks.size(); ++i) {
        const LoadedTrack &t = song.tracks[i];
        const auto *d = static_cast<const uint8_t *>(GlobalLock(t.data));
        const TrackScan scan = scanTrack(d, t.size, int(i), i == 0, song.timebase, lengthMs, tempoAt, tempo);
        GlobalUnlock(t.data);
        if (!scan.playable)
            return 0;
        end = std::max(end, scan.endTicks);
    }
    if (end > tempoAt)
        lengthMs += spanMs(end - tempoAt, tempo, song.timebase);
    return uint32_t(std::min<uint64_t>(lengthMs, INT32_MAX));
}

uint32_t MeasureSong(const std::string &path)
{
    LoadedSong song;
    if (!LoadSong(path, song))
        return 0;
    return SongLengthMs(song);
}

} // namespace player
