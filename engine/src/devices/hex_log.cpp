/*
 * Turns MIDI bytes into log text and hex text back into MIDI messages. On the way out, append()
 * stamps and formats a line into a buffer under a mutex, and the buffer reaches the file on
 * flush(), on write() or once it has grown to kFlushAt. On the way in, parseHexLine() makes bytes
 * of one line and splitMessages() cuts them into messages, using shortMessageLength() to know
 * where each short one ends.
 */
#include "hex_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tonewire {

namespace {
constexpr size_t kFlushAt = 32768; // a burst that outgrows this is written in parts
}

uint64_t monotonicMicroseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

MessageLog *MessageLog::fromEnvironment()
{
    // The variable is read once per process, so callers share one log, one buffer and one lock.
    // The object is not deleted, so the pointers handed out stay valid until the process ends.
    static std::once_flag once;
    static MessageLog *log = nullptr;
    std::call_once(once, [] {
        const char *path = std::getenv("TONEWIRE_LOG");
        if (path && *path)
            log = new MessageLog(path);
    });
    return log;
}

MessageLog::MessageLog(const std::string &path)
{
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // The flush threshold is tested after a line has been added, so the extra room lets an
    // ordinary last line fit without reallocating.
    m_pending.reserve(kFlushAt + 4096);
    if (m_fd < 0)
        std::fprintf(stderr, "tonewire: cannot write the device log %s\n", path.c_str());
}

MessageLog::~MessageLog()
{
    flush();
    if (m_fd >= 0)
        ::close(m_fd);
}

void MessageLog::append(const std::string &device, const uint8_t *data, size_t size)
{
    if (m_fd < 0)
        return;
    uint64_t us = monotonicMicroseconds();
    static const char digits[] = "0123456789ABCDEF";
    char stamp[24];
    int n = 0;
    // Digits come out lowest first, so 407 is stored as "704" and copied backwards below. The do
    // loop still yields one digit for 0, and the 20 digits of the largest value fit the array.
    do {
        stamp[n++] = static_cast<char>('0' + us % 10);
        us /= 10;
    } while (us);
    std::lock_guard<std::mutex> guard(m_lock);
    while (n)
        m_pending += stamp[--n];
    m_pending += ' ';
    m_pending += device;
    m_pending += '|';
    for (size_t i = 0; i < size; ++i) {
        if (i)
            m_pending += ' ';
        m_pending += digits[data[i] >> 4];
        m_pending += digits[data[i] & 15];
    }
    m_pending += '\n';
    if (m_pending.size() >= kFlushAt)
        flushLocked();
}

void MessageLog::flush()
{
    std::lock_guard<std::mutex> guard(m_lock);
    flushLocked();
}

// The caller must hold m_lock. When the open failed, append() has kept nothing, so the loop does
// not run on a bad descriptor.
void MessageLog::flushLocked()
{
    // Whole lines in one write: O_APPEND keeps the lines of several processes apart.
    size_t done = 0;
    while (done < m_pending.size()) {
        ssize_t n = ::write(m_fd, m_pending.data() + done, m_pending.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    m_pending.clear();
}

bool parseHexLine(const std::string &line, std::vector<uint8_t> &out)
{
    // Holds the first digit of a pair, or -1 between pairs. For "90", 9 waits here and then 9 << 4
    // | 0 gives 0x90. Blanks don't reset it, so "9 0" reads the same.
    int pending = -1;
    for (char c : line) {
        if (c == ';')
            break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<uint8_t>(pending << 4 | v));
            pending = -1;
        }
    }
    // A digit still waiting means an odd count. Bytes completed before a failure remain in out.
    return pending < 0;
}

int shortMessageLength(uint8_t status)
{
    if (status < 0x80 || status == 0xF0)
        return 0;
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        return status == 0xF2 ? 3 : (status == 0xF1 || status == 0xF3) ? 2 : 1;
    default:
        return 3;
    }
}

size_t splitMessages(const std::vector<uint8_t> &bytes, std::vector<std::vector<uint8_t>> &out)
{
    size_t invalid = 0;
    // The last channel status, 0 when there is none. With it, 90 3C 7F 3E 40 gives two messages,
    // 90 3C 7F and 90 3E 40.
    uint8_t running = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t b = bytes[i];
        if (b == 0xF0) {
            size_t end = i + 1;
            while (end < bytes.size() && bytes[end] != 0xF7)
                ++end;
            size_t stop = end < bytes.size() ? end + 1 : end;
            out.emplace_back(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(stop));
            i = stop;
            running = 0; // running status is forgotten after a SysEx
            continue;
        }
        uint8_t status = b;
        size_t dataStart = i + 1;
        if (b < 0x80) {
            if (!running) {
                // A whole run of data bytes without a status counts as one invalid item, however
                // long it is.
                ++invalid;
                while (i < bytes.size() && bytes[i] < 0x80)
                    ++i;
                continue;
            }
            status = running;
            dataStart = i;
        } else if (b < 0xF0) {
            running = b;
        } else if (b < 0xF8) {
            running = 0; // system common messages cancel running status; real-time ones don't
        }
        int len = shortMessageLength(status);
        std::vector<uint8_t> msg{status};
        size_t j = dataStart;
        while (static_cast<int>(msg.size()) < len && j < bytes.size() && bytes[j] < 0x80)
            msg.push_back(bytes[j++]);
        if (static_cast<int>(msg.size()) == len)
            out.push_back(std::move(msg));
        else
            ++invalid;
        // Scanning resumes at the first byte not used, so the status that cut a message short
        // starts the next one. In 90 3C 80 3C 00 the first two bytes count as invalid and 80 3C 00
        // is kept.
        i = j;
    }
    return invalid;
}

} // namespace tonewire
