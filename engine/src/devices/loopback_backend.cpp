/*
 * Simulates MIDI ports with files, so the engine can run without hardware. Outputs format what
 * they are given into the shared MessageLog, while the input runs a thread that reads hex lines,
 * splits them into messages and passes them to the sink. The backend object lists and opens the
 * numbered ports, and a separate mapper backend offers one more output under its own name.
 * Environment variables choose the port count, the output that refuses to open and the input path.
 */
#include "loopback_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "hex_log.h"

namespace tonewire {
namespace {

constexpr const char *kMapperName = "Built-in Synth (MIDI Mapper)";

class LoopbackOutput : public OutputDevice {
public:
    explicit LoopbackOutput(std::string name) : m_name(std::move(name)), m_log(MessageLog::fromEnvironment()) {}
    int shortMsg(uint32_t message) override
    {
        // The status is in the lowest byte: 0x7F3C90 unpacks to 90 3C 7F. For a two-byte message
        // such as a program change the third byte is left out of the log.
        uint8_t bytes[3] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                            static_cast<uint8_t>(message >> 16)};
        int len = shortMessageLength(bytes[0]);
        // F0 and plain data bytes have no short length; SysEx has to come through longMsg().
        if (len == 0)
            return kDriverError;
        if (m_log)
            m_log->append(m_name, bytes, static_cast<size_t>(len));
        return kDriverOk;
    }
    void flush() override
    {
        if (m_log)
            m_log->flush();
    }
    int longMsg(const uint8_t *data, size_t size) override
    {
        // write() appends and flushes under the same buffer, so short messages still waiting there
        // reach the file before this one.
        if (m_log)
            m_log->write(m_name, data, size);
        return kDriverOk;
    }

private:
    std::string m_name;
    MessageLog *m_log;
};

// Reads TONEWIRE_INPUT on its own thread. A FIFO may be opened and closed by writers
// many times; a plain file is followed as it grows.
class LoopbackInput : public InputDevice {
public:
    LoopbackInput(std::string path, InputSink *sink) : m_path(std::move(path)), m_sink(sink)
    {
        // Set before the thread starts, because deliver() subtracts it from the current time.
        m_start = monotonicMicroseconds();
        m_thread = std::thread([this] { run(); });
    }
    ~LoopbackInput() override
    {
        // The thread uses this object and the sink, so it must end before either goes away. It
        // sees the flag after its current wait, of at most about 20 ms, or after delivering what
        // it has just read.
        m_stop.store(true);
        m_thread.join();
    }

private:
    void run()
    {
        // Text after the last newline stays here until a later read completes the line, even if
        // the writer closes the FIFO in between.
        std::string pending;
        int fd = -1;
        while (!m_stop.load()) {
            if (fd < 0) {
                // O_NONBLOCK lets the open return at once for a FIFO that has no writer yet; a
                // blocking open would keep the thread from seeing m_stop. A path that can't be
                // opened is tried again every 20 ms.
                fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) {
                    ::usleep(20000);
                    continue;
                }
            }
            pollfd p{fd, POLLIN, 0};
            // The timeout bounds how long the destructor waits when no data comes.
            int r = ::poll(&p, 1, 20);
            if (r <= 0)
                continue;
            char buf[4096];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                pending.append(buf, static_cast<size_t>(n));
                size_t nl;
                while ((nl = pending.find('\n')) != std::string::npos) {
                    deliver(pending.substr(0, nl));
                    pending.erase(0, nl + 1);
                }
            } else if (n == 0) {
                // End of a FIFO's writer or of the file so far: wait for more.
                ::usleep(10000);
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    void deliver(const std::string &line)
    {
        std::vector<uint8_t> bytes;
        // Messages from one line share this time stamp, in whole milliseconds: 2500 microseconds
        // after the start gives 2.
        uint32_t ms = static_cast<uint32_t>((monotonicMicroseconds() - m_start) / 1000);
        if (!parseHexLine(line, bytes)) {
            m_sink->invalid(ms); // garbled input, as a broken cable would give
            return;
        }
        std::vector<std::vector<uint8_t>> messages;
        // The good messages of a partly garbled line are delivered first, then one invalid()
        // follows, however many pieces were dropped. A line with a bad character delivers nothing
        // at all.
        bool garbled = splitMessages(bytes, messages) > 0;
        for (auto &m : messages)
            m_sink->received(m.data(), m.size(), ms);
        if (garbled)
            m_sink->invalid(ms);
    }

    std::string m_path;
    InputSink *m_sink;
    uint64_t m_start;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class LoopbackMapper : public Backend {
public:
    const char *name() const override { return "loopback-mapper"; }
    std::vector<DeviceCaps> outputs() override { return {DeviceCaps{kMapperName, false, 0xFFFF}}; }
    std::vector<DeviceCaps> inputs() override { return {}; }
    int openOutput(size_t, std::unique_ptr<OutputDevice> &out) override
    {
        out = std::make_unique<LoopbackOutput>(kMapperName);
        return kDriverOk;
    }
    int openInput(size_t, InputSink *, std::unique_ptr<InputDevice> &) override { return kDriverBadDevice; }
};

} // namespace

LoopbackBackend::LoopbackBackend(int outputCount) : m_outputCount(outputCount) {}

std::vector<DeviceCaps> LoopbackBackend::outputs()
{
    std::vector<DeviceCaps> list;
    for (int i = 1; i <= m_outputCount; ++i)
        list.push_back(DeviceCaps{"Loopback Out " + std::to_string(i), false, 0xFFFF});
    return list;
}

std::vector<DeviceCaps> LoopbackBackend::inputs() { return {DeviceCaps{"Loopback In", false, 0xFFFF}}; }

int LoopbackBackend::openOutput(size_t index, std::unique_ptr<OutputDevice> &out)
{
    // Indexes count from 0 but names and the busy number from 1, so index 1 is "Loopback Out 2"
    // and is refused by "busy:2".
    if (index >= static_cast<size_t>(m_outputCount))
        return kDriverBadDevice;
    if (static_cast<int>(index) + 1 == loopbackBusyFromEnvironment())
        return kDriverAllocated; // stands for a device another program holds
    out = std::make_unique<LoopbackOutput>("Loopback Out " + std::to_string(index + 1));
    return kDriverOk;
}

int LoopbackBackend::openInput(size_t index, InputSink *sink, std::unique_ptr<InputDevice> &out)
{
    if (index != 0)
        return kDriverBadDevice;
    const char *path = std::getenv("TONEWIRE_INPUT");
    // Without an input file the device simply never receives anything.
    out = std::make_unique<LoopbackInput>(path ? path : "", sink);
    return kDriverOk;
}

std::unique_ptr<Backend> LoopbackBackend::makeMapper() { return std::make_unique<LoopbackMapper>(); }

int loopbackCountFromEnvironment()
{
    const char *v = std::getenv("TONEWIRE_DEVICES");
    if (!v || std::strncmp(v, "loopback:", 9) != 0)
        return -1;
    char *end = nullptr;
    long n = std::strtol(v + 9, &end, 10);
    // Text with no digits, with a tail that doesn't start with a comma, or with a number outside 0
    // to 64 gives -1. "loopback:4,busy:2" gives 4, and "loopback:0" is valid and still selects
    // loopback mode.
    if (end == v + 9 || (*end && *end != ',') || n < 0 || n > 64)
        return -1;
    return static_cast<int>(n);
}

int loopbackBusyFromEnvironment()
{
    const char *v = std::getenv("TONEWIRE_DEVICES");
    const char *busy = v ? std::strstr(v, ",busy:") : nullptr;
    if (!busy)
        return -1;
    // The number isn't compared with the output count. One beyond it has no effect, since
    // openOutput() rejects such an index first.
    long k = std::strtol(busy + 6, nullptr, 10);
    return k >= 1 && k <= 64 ? static_cast<int>(k) : -1;
}

} // namespace tonewire
