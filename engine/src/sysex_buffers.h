// System Exclusive events met during playback go out through a few long-message buffers
// per port, allocated before the pass starts. The scheduler's tick calls send(); when the
// device is done with a buffer, deferred work (1132 kind 0, performed through X31) frees
// it. Tick side: never allocates, never blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tonewire {

class LongMessageSink {
public:
    virtual ~LongMessageSink() = default;
    // Hands the bytes to the port's device; a driver result (kDriver*).
    virtual int sendLong(int port, const uint8_t *data, size_t size) = 0;
    // The device finished a buffer: post the deferred work that frees it.
    virtual void outputDone(intptr_t cookie) = 0;
};

class PlaybackSysexBuffers {
public:
    static constexpr int kBuffersPerPort = 5;
    static constexpr intptr_t kCookieBase = 0x20000;

    // Before the tick runs: buffers of bufferSize bytes for ports 0..ports-1.
    void prepare(int ports, int bufferSize);
    void release();

    enum class Result {
        Sent,    // on its way
        Retry,   // no free buffer, or the device was busy: try again at the next tick
        TooLong, // longer than a buffer less one byte: error 22, the event is dropped
    };
    // An 0xF0 event goes out as F0 followed by its data (which ends in F7); an 0xF7 event
    // (a continuation or an escape) as its data alone.
    Result send(int port, uint8_t kind, const uint8_t *data, size_t length, LongMessageSink &sink);
    // Deferred work for a cookie that outputDone() gave out; false if it is not ours.
    bool done(intptr_t cookie);
    int freeBuffers(int port) const;

private:
    struct Buffer {
        std::atomic<uint32_t> user{0}; // 0 free, else port + 1 while the device has it
    };
    int m_ports = 0;
    int m_size = 0;
    std::unique_ptr<Buffer[]> m_state;
    std::unique_ptr<uint8_t[]> m_bytes;
};

} // namespace tonewire
