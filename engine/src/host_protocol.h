// What the engine and the device server say to each other over the server's local
// socket. A frame is a 32-bit length and a payload whose first byte is the operation.
// Requests go one at a time from a client and get one reply each; the server also
// sends input frames, unasked, to the client that owns the engine.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machine.h"

namespace tonewire {

// The word the engine gives the server as its whole command line; the server refuses
// to run without it, so that starting it by hand does nothing.
constexpr const char *kStartToken = "tw-serve-0302";
constexpr uint32_t kProtocolVersion = 0x0302'0003;

enum class Op : uint8_t {
    Hello = 1,
    Configure,
    Reassign,
    List,
    Snapshot,
    OpenClose,
    Claim,
    Release,
    Owner,
    Hold,
    Short,
    Long,
    Cache,
    ChannelMask,
    Options,
    SetOptions,
    Leaving,
    Shorts, // one-way: no reply, so the engine's timer never waits on the server
    Settle, // answered once every message given before has reached its device
    LongOneWay, // one-way: a SysEx of a playing song with its due time, in line with the short messages
    Reply = 0x80,
    Input = 0x81,        // server to owner: time in ms, then one message's bytes
    InvalidInput = 0x82, // server to owner: time in ms of input that was no MIDI message
};

// The user's private folder for the server's socket: $TONEWIRE_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/tonewire, else /tmp/tonewire-<uid>. Created with mode 0700; refused
// (empty result, reason in why) unless it is a real folder owned by the user that no one
// else may enter.
std::string runtimeFolder(std::string &why);

// Byte writer and reader for payloads. Both sides are the same build, so plain records
// travel as their bytes; the handshake checks the version.
class Writer {
public:
    explicit Writer(Op op) { m_bytes.push_back(static_cast<uint8_t>(op)); }
    template <typename T> Writer &put(const T &v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto *p = reinterpret_cast<const uint8_t *>(&v);
        m_bytes.insert(m_bytes.end(), p, p + sizeof v);
        return *this;
    }
    Writer &bytes(const void *data, size_t size);
    Writer &text(const std::string &s);
    const std::vector<uint8_t> &data() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

class Reader {
public:
    explicit Reader(const std::vector<uint8_t> &b) : m_b(b) {}
    Op op() const { return m_b.empty() ? Op(0) : Op(m_b[0]); }
    template <typename T> bool get(T &v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (m_pos + sizeof v > m_b.size())
            return false;
        std::memcpy(&v, m_b.data() + m_pos, sizeof v);
        m_pos += sizeof v;
        return true;
    }
    bool bytes(std::vector<uint8_t> &out);
    // The same without a copy: data points into the payload, which must outlive it.
    bool bytes(const uint8_t *&data, uint32_t &size);
    bool text(std::string &out);

private:
    const std::vector<uint8_t> &m_b;
    size_t m_pos = 1;
};

// Whole frames on a stream socket; false when the peer is gone or a frame is too large.
bool sendFrame(int fd, const std::vector<uint8_t> &payload);
bool receiveFrame(int fd, std::vector<uint8_t> &payload);
// A frame from a payload already in memory; allocates nothing.
bool sendFrameBytes(int fd, const uint8_t *payload, uint32_t size);
// The same without waiting on a peer that reads nothing: Busy when not a byte of the
// frame found room within waitMs; once part of it is out, the rest gets up to a second,
// else the stream is Broken (a torn frame cannot be taken back).
enum class SendResult { Sent, Busy, Broken };
SendResult sendFrameWithin(int fd, const uint8_t *payload, uint32_t size, int waitMs);
// The same for bytes that hold whole frames already (several frames written together).
SendResult sendBytesWithin(int fd, const uint8_t *bytes, size_t size, int waitMs);

// Frames from a stream socket with few system calls: one read may bring several frames,
// or part of one whose rest comes with the next read.
class FrameReader {
public:
    // Reads what the socket holds (one read, which waits only when nothing is there).
    // False when the peer has gone.
    bool fill(int fd);
    enum class Next { Frame, None, Bad };
    // The next whole frame read so far (Frame), none yet (None), or a length no frame
    // can have (Bad: the peer does not speak this protocol).
    Next next(std::vector<uint8_t> &frame);

private:
    static constexpr size_t kReadSize = 65536;
    std::vector<uint8_t> m_buffer;
    size_t m_start = 0;
};

// The uid and pid of the process on the other end of a local socket.
bool peerCredentials(int fd, uint32_t &uid, int32_t &pid);

// Serialisation of the records with strings inside.
void putFailure(Writer &w, const OpenFailure &f);
bool getFailure(Reader &r, OpenFailure &f);
void putTables(Writer &w, const DeviceTables &t);
bool getTables(Reader &r, DeviceTables &t);

} // namespace tonewire
