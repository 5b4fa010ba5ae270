// System Exclusive events met during playback go out through a few long-message buffers
// per port, allocated before the pass starts. The scheduler's tick calls send(). The way
// to the devices copies the bytes (into the device server's socket, or into the devices'
// waiting room in this process), so a buffer is free again as soon as send() returns:
// no deferred work has to travel through the owner's window to free it. Tick side: never
// allocates, never blocks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tonewire {

class LongMessageSink {
public:
    virtual ~LongMessageSink() = default;
    // Copies the bytes on their way to the port's device, to go out at dueUs (monotonic
    // microseconds, 0: at once) after everything sent before; a driver result (kDriver*).
    virtual int sendLong(int port, const uint8_t *data, size_t size, uint64_t dueUs) = 0;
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
    // (a continuation or an escape) as its data alone. A port never has more than its
    // buffers in use at once; each is in use only while send() hands its bytes over.
    Result send(int port, uint8_t kind, const uint8_t *data, size_t length, uint64_t dueUs, LongMessageSink &sink);
    // Deferred work (1132 kind 0) that names one of these buffers frees it; false if the
    // cookie is not ours. Nothing posts such work now, but a client may still hand it in.
    bool done(intptr_t cookie);
    int freeBuffers(int port) const;

private:
    struct Buffer {
        std::atomic<uint32_t> user{0}; // 0 free, else port + 1 while its bytes are handed over
    };
    int m_ports = 0;
    int m_size = 0;
    std::unique_ptr<Buffer[]> m_state;
    std::unique_ptr<uint8_t[]> m_bytes;
};

} // namespace tonewire
