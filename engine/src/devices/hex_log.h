// The loopback device log: one line per message that reached an output device,
// "<microseconds> <device name>|<bytes as upper-case hex pairs separated by spaces>",
// microseconds on the monotonic clock: the time the device was handed the message. Lines
// are kept in order in memory and written with flush(), so that stamping a burst of
// messages costs no system call each. Any thread; lines are appended whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tonewire {

uint64_t monotonicMicroseconds();

class MessageLog {
public:
    // The log named by TONEWIRE_LOG, or null when the variable is unset.
    static MessageLog *fromEnvironment();
    explicit MessageLog(const std::string &path);
    ~MessageLog();
    // Stamps and keeps a line; flush() writes what is kept.
    void append(const std::string &device, const uint8_t *data, size_t size);
    void flush();
    void write(const std::string &device, const uint8_t *data, size_t size)
    {
        append(device, data, size);
        flush();
    }

private:
    void flushLocked();
    int m_fd = -1;
    std::mutex m_lock;
    std::string m_pending;
};

// Parses hexadecimal text ("90 3C 7F", "903c7f"); stops at a ';' comment. False on a
// character that is neither a hex digit nor blank, or an odd digit count.
bool parseHexLine(const std::string &line, std::vector<uint8_t> &out);
// Splits a byte stream into MIDI messages: short messages by the length of their status
// (running status is followed), SysEx from F0 to F7 (or to the end of the bytes). Data
// bytes without a status and messages cut short are left out; returns how many.
size_t splitMessages(const std::vector<uint8_t> &bytes, std::vector<std::vector<uint8_t>> &out);
// Bytes of a short message with this status (1..3); 0 for F0 and stray data bytes.
int shortMessageLength(uint8_t status);

} // namespace tonewire
