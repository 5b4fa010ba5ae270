// Record streams: stream -1 records MIDI input, stream -2 logs what the client sends
// itself. Both write the body of a Standard MIDI File track chunk into the client's
// locked buffers: delta times in song ticks, running status, SysEx as an 0xF0 event (a
// message received whole or its first piece) or 0xF7 events (the pieces that follow).
// When a buffer fills up, the spare handed over with X36 takes its place and the full one
// goes back to the client (1132 kind 2, then 1134 from X31); without a spare the bytes
// are lost and 1128 says so once.
//
// Threads: record() and recordSysex() run on the input thread (stream -1) or the
// client's (stream -2) and never allocate or block; the rest run on the owner's thread.
// A spin lock guards each stream for a few instructions.
#pragma once

#include <cstdint>

#include "platform/handles.h"
#include "spin_lock.h"

namespace tonewire {

// Where a stream's reports go (the engine's notifier).
class RecordReports {
public:
    virtual ~RecordReports() = default;
    virtual bool post(uint16_t message, uint32_t wParam, int32_t lParam) = 0;
    // A sent notification: the window procedure has run when it returns.
    virtual void send(uint16_t message, uint32_t wParam, int32_t lParam) = 0;
};

struct RecordOptions {
    uint32_t recordFilter = 0x7F000000;
    uint32_t echoFilter = 0x7F000000;
    bool echo = true;      // 1129 for each event recorded from input
    bool sentEcho = false; // ... and for each one the client sent
    bool sysex = false;
    bool sysexReports = false; // 1136 in place of 1129 for SysEx
};

class Recorder {
public:
    static constexpr intptr_t kSwapCookieBase = 0x40000;

    explicit Recorder(RecordReports &reports) : m_reports(reports) {}

    // X19: starts stream (-1 or -2) with a buffer. 0 or an error (12 running, 13, 10).
    int begin(int stream, HGLOBAL buffer);
    // X36 with stream -1 or -2: the spare buffer. 0 or an error (12 one waits, 13, 10).
    int handSpare(int stream, HGLOBAL buffer);
    // Deferred work of a swap (X31 kind 2): the full buffer goes back with 1134.
    bool completeSwap(intptr_t cookie);
    // X27: each stream holding data gets its end of track; 1130 is sent for each.
    void stop();
    // X16: unlocks every buffer; the streams end.
    void release();
    bool recording(int stream) const;
    bool any() const { return recording(-1) || recording(-2); }
    int32_t bytesWritten(int stream) const;
    void setOptions(const RecordOptions &o);

    // A channel message at song position ticks. Input thread or client's thread.
    void record(int stream, uint32_t message, int32_t ticks);
    // A SysEx message or piece at song position ticks.
    void recordSysex(int stream, const uint8_t *data, uint32_t size, int32_t ticks);

private:
    struct Stream {
        mutable SpinLock lock;
        bool running = false;
        bool closed = false; // after X27: takes no more data
        HGLOBAL buffer = 0;
        uint8_t *write = nullptr;
        int32_t lastTime = 0;
        uint32_t written = 0, free = 0;
        uint16_t events = 0;
        HGLOBAL spare = 0;
        uint8_t *sparePtr = nullptr;
        uint32_t spareSize = 0;
        HGLOBAL full = 0; // swapped out, waiting for X31
        uint32_t fullCount = 0;
        bool swapPending = false;
        bool lostReported = false;
        uint8_t runningStatus = 0;
    };
    Stream *stream(int id) { return id == -1 ? &m_streams[0] : id == -2 ? &m_streams[1] : nullptr; }
    const Stream *stream(int id) const { return id == -1 ? &m_streams[0] : id == -2 ? &m_streams[1] : nullptr; }
    void putByte(int id, Stream &s, uint8_t b);
    void putVlq(int id, Stream &s, uint32_t v);
    uint32_t deltaTo(Stream &s, int32_t ticks);

    RecordReports &m_reports;
    Stream m_streams[2];
    SpinLock m_optionsLock;
    RecordOptions m_options;
};

} // namespace tonewire
