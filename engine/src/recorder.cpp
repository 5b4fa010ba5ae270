/*
 * Encodes timed MIDI messages into the caller's memory blocks and hands the blocks back as they
 * fill. record() and recordSysex() copy the options, then write the event under the stream's lock
 * through putVlq() and putByte(), where a block that fills up is exchanged for the spare. That
 * exchange is finished later by completeSwap(), which unlocks the full block and returns it. A
 * stream goes from begin() through stop() to release(); until release() it still counts as
 * running, so begin() refuses it.
 */
#include "recorder.h"

#include <mutex>

#include "platform/global_memory.h"
#include "scheduler.h"
#include "tonewire.h"

namespace tonewire {

int Recorder::begin(int id, HGLOBAL buffer)
{
    Stream *s = stream(id);
    if (!s)
        return TW_ERR_INVALID;
    if (s->running)
        return TW_ERR_ALREADY_RECORDING;
    auto *p = buffer ? static_cast<uint8_t *>(GlobalLock(buffer)) : nullptr;
    if (!p)
        return TW_ERR_MEMORY;
    // The spare fields are left as they are, so a spare handed over before the start stays
    // available.
    std::lock_guard<SpinLock> guard(s->lock);
    s->running = true;
    s->closed = false;
    s->buffer = buffer;
    s->write = p;
    s->written = 0;
    s->free = GlobalSize(buffer);
    s->lastTime = 0;
    s->events = 0;
    s->runningStatus = 0;
    s->lostReported = false;
    return 0;
}

int Recorder::handSpare(int id, HGLOBAL buffer)
{
    Stream *s = stream(id);
    if (!s)
        return TW_ERR_INVALID;
    {
        // Checked before GlobalLock(), so that a refused buffer is not left with a lock nobody
        // here would undo.
        std::lock_guard<SpinLock> guard(s->lock);
        if (s->spare || s->swapPending)
            return TW_ERR_ALREADY_RECORDING;
    }
    auto *p = buffer ? static_cast<uint8_t *>(GlobalLock(buffer)) : nullptr;
    if (!p)
        return TW_ERR_MEMORY;
    std::lock_guard<SpinLock> guard(s->lock);
    s->spare = buffer;
    s->sparePtr = p;
    s->spareSize = GlobalSize(buffer);
    return 0;
}

bool Recorder::completeSwap(intptr_t cookie)
{
    // 0x40001 gives stream -1 and 0x40002 stream -2; other values give 0, for which stream()
    // returns null.
    int id = cookie == kSwapCookieBase + 1 ? -1 : cookie == kSwapCookieBase + 2 ? -2 : 0;
    Stream *s = stream(id);
    if (!s)
        return false;
    HGLOBAL full;
    uint32_t count;
    {
        std::lock_guard<SpinLock> guard(s->lock);
        // release() may have unlocked the full buffer already; the cookie was still one of ours,
        // hence true.
        if (!s->swapPending)
            return true;
        full = s->full;
        count = s->fullCount;
        s->full = 0;
        s->swapPending = false;
    }
    // Outside the spin lock, because the window procedure runs inside send(): if it calls
    // handSpare() there, that needs this lock and must find swapPending cleared.
    GlobalUnlock(full);
    m_reports.send(TW_MSG_BUFFER, full, static_cast<int32_t>(count));
    return true;
}

// The caller holds s.lock. The swap comes with the byte that fills the buffer, even in the middle
// of an event, so an event can start in the full buffer and end in the spare.
void Recorder::putByte(int id, Stream &s, uint8_t b)
{
    if (s.free == 0)
        return; // lost: reported once when the buffer filled
    *s.write++ = b;
    ++s.written;
    if (--s.free > 0)
        return;
    if (s.spare && !s.swapPending) {
        // The spare takes over at once; the full buffer waits for the owner's thread.
        s.full = s.buffer;
        s.fullCount = s.written;
        s.buffer = s.spare;
        s.write = s.sparePtr;
        s.written = 0;
        s.free = s.spareSize;
        s.spare = 0;
        s.sparePtr = nullptr;
        s.swapPending = true;
        // Posted, not sent: the stream's spin lock is held here, and a sent notification would run
        // the window procedure under it.
        m_reports.post(TW_MSG_DEFERRED, TW_WORK_RECORD_SWAP, static_cast<int32_t>(kSwapCookieBase + (id == -1 ? 1 : 2)));
    } else if (!s.lostReported) {
        s.lostReported = true;
        m_reports.post(TW_MSG_RECORD_FULL, static_cast<uint16_t>(id), 0);
    }
}

// Collects 7-bit groups from the lowest up, then writes them in reverse, with the high bit set on
// all but the last. For 200, tmp holds 48 81 (hex) and the buffer gets 81 48; 0 gives a single 00.
// Five groups cover 32 bits.
void Recorder::putVlq(int id, Stream &s, uint32_t v)
{
    uint8_t tmp[5];
    int n = 0;
    tmp[n++] = v & 0x7F;
    while ((v >>= 7) && n < 5)
        tmp[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    while (n)
        putByte(id, s, tmp[--n]);
}

uint32_t Recorder::deltaTo(Stream &s, int32_t ticks)
{
    int32_t delta = ticks - s.lastTime;
    // Moves back too when the song position does: after 480, position 470 gives delta 0, and a
    // following 480 gives 10.
    s.lastTime = ticks;
    return delta < 0 ? 0 : static_cast<uint32_t>(delta);
}

void Recorder::record(int id, uint32_t message, int32_t ticks)
{
    Stream *s = stream(id);
    if (!s)
        return;
    RecordOptions o;
    {
        std::lock_guard<SpinLock> guard(m_optionsLock);
        o = m_options;
    }
    uint8_t status = message & 0xFF, d1 = (message >> 8) & 0x7F, d2 = (message >> 16) & 0x7F;
    uint16_t events;
    {
        std::lock_guard<SpinLock> guard(s->lock);
        if (!s->running || s->closed)
            return;
        // deltaTo() is called only for events that are written, so the time of a filtered one goes
        // to the next: events at 100 and 200 with a filtered one at 150 give a delta of 100.
        if (filterPasses(o.recordFilter, status, d1, d2)) {
            putVlq(id, *s, deltaTo(*s, ticks));
            if (status != s->runningStatus) {
                putByte(id, *s, status);
                s->runningStatus = status;
            }
            putByte(id, *s, d1);
            // Program change (C0) and channel pressure (D0) carry one data byte.
            if (status < 0xC0 || status > 0xDF)
                putByte(id, *s, d2);
            // Note-offs, including note-ons with velocity 0, are stored but not counted.
            if (((status & 0xF0) == 0x90 && d2 > 0) || status >= 0xA0)
                ++s->events;
        }
        events = s->events;
    }
    // The echo reports even a message the record filter kept out of the buffer.
    bool echo = id == -1 ? o.echo : o.sentEcho;
    // The stream number's low byte comes first: 90 3C 64 on stream -1 is reported as 0xFF903C64,
    // and stream -2 has FE on top.
    if (echo && filterPasses(o.echoFilter, status, d1, d2))
        m_reports.post(TW_MSG_RECORD_ECHO, events,
                       static_cast<int32_t>(uint32_t(uint8_t(id)) << 24 | uint32_t(status) << 16 | uint32_t(d1) << 8 | d2));
}

void Recorder::recordSysex(int id, const uint8_t *data, uint32_t size, int32_t ticks)
{
    Stream *s = stream(id);
    if (!s || size == 0)
        return;
    RecordOptions o;
    {
        std::lock_guard<SpinLock> guard(m_optionsLock);
        o = m_options;
    }
    if (!o.sysex)
        return;
    uint32_t offset;
    uint16_t events;
    {
        std::lock_guard<SpinLock> guard(s->lock);
        if (!s->running || s->closed)
            return;
        putVlq(id, *s, deltaTo(*s, ticks));
        ++s->events;
        events = s->events;
        // Taken after the delta time, so it points at the F0 or F7 byte, counted from the start of
        // the current buffer.
        offset = s->written;
        // A piece that does not start with F0 continues a message longer than one input
        // buffer: it becomes an F7 event. Either way the status is written again after it.
        bool first = data[0] == 0xF0;
        putByte(id, *s, first ? 0xF0 : 0xF7);
        if (first) {
            ++data;
            --size;
        }
        // The length leaves out the leading F0 but includes a closing F7: F0 7E 7F 09 01 F7 is
        // stored with length 5.
        putVlq(id, *s, size);
        for (uint32_t i = 0; i < size; ++i)
            putByte(id, *s, data[i]);
        s->runningStatus = 0;
    }
    // Each stream's own echo switch decides, as for its channel messages.
    if (id == -1 ? o.echo : o.sentEcho) {
        if (o.sysexReports)
            m_reports.post(TW_MSG_SYSEX_OFFSET, static_cast<uint16_t>(id), static_cast<int32_t>(offset));
        else
            m_reports.post(TW_MSG_RECORD_ECHO, events, static_cast<int32_t>(uint32_t(uint8_t(id)) << 24 | 0xF0u << 16));
    }
}

void Recorder::stop()
{
    for (int id : {-1, -2}) {
        Stream &s = *stream(id);
        uint32_t written;
        {
            std::lock_guard<SpinLock> guard(s.lock);
            if (!s.running || s.closed)
                continue;
            // A pending swap counts as data, since the buffer that took over may still be empty.
            if (s.written > 0 || s.full) {
                putByte(id, s, 0x00);
                putByte(id, s, 0xFF);
                putByte(id, s, 0x2F);
                putByte(id, s, 0x00);
            }
            s.closed = true;
            s.free = 0;
            // Read after the end of track, so the reported count includes its bytes.
            written = s.written;
        }
        m_reports.send(TW_MSG_STREAM_CLOSED, static_cast<uint16_t>(id), static_cast<int32_t>(written));
    }
}

void Recorder::release()
{
    for (int id : {-1, -2}) {
        Stream &s = *stream(id);
        HGLOBAL handles[3];
        {
            std::lock_guard<SpinLock> guard(s.lock);
            // The state is cleared under the lock before anything is unlocked, so a message
            // arriving on another thread finds the stream ended and does not write through the old
            // pointer.
            handles[0] = s.running ? s.buffer : 0;
            handles[1] = s.spare;
            handles[2] = s.swapPending ? s.full : 0;
            s.running = s.closed = s.swapPending = false;
            s.buffer = s.spare = s.full = 0;
            s.write = s.sparePtr = nullptr;
            s.free = 0;
        }
        for (HGLOBAL h : handles)
            if (h)
                GlobalUnlock(h);
    }
}

bool Recorder::recording(int id) const
{
    const Stream *s = stream(id);
    if (!s)
        return false;
    std::lock_guard<SpinLock> guard(s->lock);
    return s->running && !s->closed;
}

int32_t Recorder::bytesWritten(int id) const
{
    const Stream *s = stream(id);
    if (!s)
        return 0;
    std::lock_guard<SpinLock> guard(s->lock);
    // Counts the current buffer only, restarting at a swap; after stop() it stays readable until
    // release().
    return s->running ? static_cast<int32_t>(s->written) : 0;
}

void Recorder::setOptions(const RecordOptions &o)
{
    std::lock_guard<SpinLock> guard(m_optionsLock);
    m_options = o;
}

} // namespace tonewire
