#include "remote_machine.h"

#include <dlfcn.h>
#include <errno.h>
#include <spawn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <algorithm>

#include "config.h"
#include "host_protocol.h"
#include "notify_queue.h"

extern char **environ;

namespace tonewire {
namespace {

std::string socketPath(const std::string &dir) { return dir + "/tonehost.sock"; }

int connectTo(const std::string &path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        ::close(fd);
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // Only a server of this same user may carry our MIDI.
    uint32_t uid;
    int32_t pid;
    if (!peerCredentials(fd, uid, pid) || uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool executable(const std::string &path) { return ::access(path.c_str(), X_OK) == 0; }

// The server program: beside this library first, then along PATH; "tonehsrv" is
// preferred to "tonehost" in each place.
std::string findServer()
{
    Dl_info info;
    if (::dladdr(reinterpret_cast<void *>(&findServer), &info) && info.dli_fname) {
        std::string lib = info.dli_fname;
        size_t slash = lib.rfind('/');
        std::string dir = slash == std::string::npos ? "." : lib.substr(0, slash);
        for (const char *name : {"tonehsrv", "tonehost"})
            if (executable(dir + "/" + name))
                return dir + "/" + name;
    }
    const char *path = std::getenv("PATH");
    if (!path)
        return "";
    for (const char *name : {"tonehsrv", "tonehost"}) {
        std::string p = path;
        size_t start = 0;
        while (start <= p.size()) {
            size_t colon = p.find(':', start);
            std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            // An empty entry would mean the current folder: never run a program from there.
            if (!dir.empty() && dir[0] == '/' && executable(dir + "/" + name))
                return dir + "/" + name;
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    return "";
}

// Starts the server; it detaches itself at once, so the child is reaped here.
bool startServer(const std::string &program)
{
    pid_t pid;
    char *argv[] = {const_cast<char *>(program.c_str()), const_cast<char *>(kStartToken), nullptr};
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The state letter of a process as /proc shows it ('R', 'S', 'T' stopped, 'Z' zombie...),
// 0 when there is no such process, '?' when the line cannot be read.
char processState(int32_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *f = std::fopen(path, "r");
    if (!f)
        return 0;
    char line[512] = {};
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    // "pid (name) state ...": the name may hold anything, the state follows the last ')'.
    const char *close = std::strrchr(line, ')');
    if (!close || close[1] != ' ')
        return '?';
    return close[2];
}

// Whether the server process is stopped (a debugger, SIGSTOP), a zombie or gone: then
// it will not answer however long one waits.
bool processHalted(int32_t pid)
{
    if (pid <= 0)
        return false;
    const char state = processState(pid);
    return state == 0 || state == 'T' || state == 't' || state == 'Z' || state == 'X';
}

// Whether a process has ended (a zombie has: it holds nothing any more).
bool processEnded(int32_t pid)
{
    const char state = processState(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

using Clock = std::chrono::steady_clock;

// How long a request may wait for the server. One that has halted is given up after a
// second; one that still runs may be busy opening devices for someone.
constexpr auto kHaltedAfter = std::chrono::seconds(1);
constexpr auto kRequestLimit = std::chrono::seconds(2);
constexpr auto kDeviceRequestLimit = std::chrono::seconds(10);

class RemoteMachine : public Machine {
public:
    explicit RemoteMachine(std::string dir) : m_dir(std::move(dir)) {}
    ~RemoteMachine() override { disconnect(true); }

    // Connects, starting the server when none answers. False when it cannot. The caller
    // holds m_callLock (or nobody else can call yet).
    // A connection to the device server, starting one when none listens. A server that was
    // just lost may still be ending: its socket can take the connection and then drop it
    // before answering, so a greeting that fails at once is tried again (by then the old
    // server is gone and a new one is started); one that times out is not.
    bool connect()
    {
        const auto start = Clock::now();
        for (int attempt = 0;; ++attempt) {
            if (connectOnce())
                return true;
            if (attempt == 4 || Clock::now() - start >= kHaltedAfter)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool connectOnce()
    {
        int fd = connectTo(socketPath(m_dir));
        if (fd < 0) {
            std::string program = findServer();
            if (program.empty() || !startServer(program))
                return false;
            // The server binds its socket before it detaches; allow a slow machine a moment.
            for (int i = 0; i < 500 && fd < 0; ++i) {
                fd = connectTo(socketPath(m_dir));
                if (fd < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (fd < 0)
                return false;
        }
        {
            std::lock_guard<std::mutex> guard(m_writeLock);
            m_fd = fd;
        }
        m_closing.store(false);
        m_connected.store(true);
        m_reader = std::thread([this, fd] { readLoop(fd); });
        std::vector<uint8_t> reply;
        uint32_t version = 0;
        int32_t pid = 0;
        if (!exchange(Writer(Op::Hello).put(kProtocolVersion), reply)) {
            disconnect(true);
            return false;
        }
        Reader rd(reply);
        if (!rd.get(version) || version != kProtocolVersion) {
            disconnect(true);
            return false;
        }
        rd.get(pid);
        m_serverPid.store(pid);
        return true;
    }

    int configure(const char *config, OpenFailure &failure) override
    {
        Writer w(Op::Configure);
        w.put(config != nullptr).text(config ? config : "");
        std::vector<uint8_t> reply;
        int32_t r = 2;
        if (call(w, reply)) {
            Reader rd(reply);
            rd.get(r);
            getFailure(rd, failure);
        }
        if (r == 0)
            remember(config ? config : "D0,65535");
        return r;
    }

    int reassign(const Assignment &a, OpenFailure &failure) override
    {
        std::vector<uint8_t> reply;
        int32_t r = 2;
        if (call(Writer(Op::Reassign).put(a), reply)) {
            Reader rd(reply);
            rd.get(r);
            getFailure(rd, failure);
        }
        if (r == 0)
            remember(formatConfiguration(a));
        return r;
    }

    DeviceTables listDevices() override
    {
        DeviceTables t;
        std::vector<uint8_t> reply;
        if (call(Writer(Op::List), reply)) {
            Reader rd(reply);
            getTables(rd, t);
        }
        return t;
    }

    MachineSnapshot snapshot() override
    {
        MachineSnapshot s;
        std::vector<uint8_t> reply;
        if (call(Writer(Op::Snapshot), reply))
            Reader(reply).get(s);
        if (s.configured > 0)
            remember(formatConfiguration(s.assignment));
        return s;
    }

    int openClose(int action, int &error, OpenFailure &failure) override
    {
        std::vector<uint8_t> reply;
        int32_t r = 0, e = TW_ERR_NOT_CONFIGURED_;
        if (call(Writer(Op::OpenClose).put(int32_t(action)), reply)) {
            Reader rd(reply);
            rd.get(r);
            rd.get(e);
            getFailure(rd, failure);
        }
        error = e;
        return r;
    }

    int claim(Task) override
    {
        int r = simple(Writer(Op::Claim), 3);
        if (r == 0)
            m_claimed.store(true);
        return r;
    }
    void release(Task) override
    {
        m_claimed.store(false);
        simple(Writer(Op::Release), 0);
    }
    Task owner() override
    {
        // While the claim this program made holds, the server's owner is this program (the
        // server knows a client by its process): no other program can claim the engine of
        // a living owner. The owner is checked by nearly every call, many times a second
        // while a song plays; it is asked again only when the server has not answered for
        // a while, since a call that waits for an answer is what finds a server that
        // stopped answering (and replaces it).
        if (m_claimed.load() && m_connected.load() &&
            Clock::now().time_since_epoch().count() - m_lastAnswer.load() < kOwnerTrustedFor.count())
            return m_selfPid;
        return simple(Writer(Op::Owner), 0);
    }
    bool holdForDialog(bool on) override
    {
        bool held = simple(Writer(Op::Hold).put(on), 0) != 0;
        m_holding.store(on && held);
        return held;
    }

    int sendShort(int port, uint32_t message) override
    {
        return simple(Writer(Op::Short).put(int32_t(port)).put(message), kDriverError);
    }
    void settle() override { simple(Writer(Op::Settle), 0); }
    void gatherOneWay() override
    {
        std::lock_guard<std::mutex> guard(m_writeLock);
        m_gatherer = std::this_thread::get_id();
    }
    bool sendGathered() override
    {
        std::unique_lock<std::mutex> guard(m_writeLock);
        m_gatherer = std::thread::id();
        return writeGatheredLocked(0) != OneWay::Busy;
    }
    int sendShorts(const PortMessage *messages, int count, bool &refused) override
    {
        (void)refused; // the server reports nothing back for these
        if (count <= 0)
            return count;
        if (!m_connected.load()) {
            // The devices went with the server. A caller that may wait brings up a new
            // one first; for the tick and the input threads what they send is lost with
            // the devices it was meant for.
            if (threadNeverWaits() || !ensureConnected())
                return count;
        }
        constexpr int kMax = kBatchSize;
        uint8_t payload[1 + 4 + kMax * sizeof(PortMessage)];
        int n = std::min(count, kMax);
        payload[0] = uint8_t(Op::Shorts);
        uint32_t n32 = static_cast<uint32_t>(n);
        std::memcpy(payload + 1, &n32, 4);
        std::memcpy(payload + 5, messages, size_t(n) * sizeof(PortMessage));
        switch (sendOneWay([&] { return static_cast<const uint8_t *>(payload); },
                           uint32_t(5 + size_t(n) * sizeof(PortMessage)))) {
        case OneWay::Sent:
            return n;
        case OneWay::Busy:
            return 0;
        case OneWay::Lost:
        default:
            return count;
        }
    }
    int sendLongOneWay(int port, const uint8_t *data, size_t size, uint64_t dueUs) override
    {
        // A SysEx longer than the frame kept for them goes as a request (not expected
        // while playing: the playback buffers are far smaller).
        if (size > kLongOneWayMax)
            return sendLong(port, data, size);
        if (!m_connected.load() && (threadNeverWaits() || !ensureConnected()))
            return kDriverOk; // lost with the devices, like the short messages
        // The frame is filled with the write lock held: it is this connection's only one.
        // Operation, port, due time, then the bytes with their count (as Writer::bytes).
        auto fill = [&] {
            uint8_t *payload = m_longFrame.get();
            payload[0] = uint8_t(Op::LongOneWay);
            const int32_t port32 = port;
            const uint32_t size32 = static_cast<uint32_t>(size);
            std::memcpy(payload + 1, &port32, 4);
            std::memcpy(payload + 5, &dueUs, 8);
            std::memcpy(payload + 13, &size32, 4);
            if (size)
                std::memcpy(payload + kLongHeader, data, size);
            return static_cast<const uint8_t *>(payload);
        };
        return sendOneWay(fill, uint32_t(kLongHeader + size)) == OneWay::Busy ? kDriverNotReady : kDriverOk;
    }
    int sendLong(int port, const uint8_t *data, size_t size) override
    {
        Writer w(Op::Long);
        w.put(int32_t(port)).bytes(data, size);
        return simple(w, kDriverError);
    }
    int cachePatches(int port, bool drums, uint16_t masks[128]) override
    {
        Writer w(Op::Cache);
        w.put(int32_t(port)).put(drums).bytes(masks, 256);
        std::vector<uint8_t> reply;
        int32_t r = kDriverError;
        if (call(w, reply)) {
            Reader rd(reply);
            std::vector<uint8_t> back;
            if (rd.get(r) && rd.bytes(back) && back.size() == 256)
                std::memcpy(masks, back.data(), 256);
        }
        return r;
    }
    uint16_t channelMask(int port) override
    {
        return static_cast<uint16_t>(simple(Writer(Op::ChannelMask).put(int32_t(port)), 0xFFFF));
    }

    void setInputSink(InputSink *sink) override { m_sink.store(sink); }
    MachineOptions options() override
    {
        MachineOptions o;
        std::vector<uint8_t> reply;
        if (call(Writer(Op::Options), reply) && Reader(reply).get(o)) {
            std::lock_guard<std::mutex> guard(m_knownLock);
            m_knownOptions = o;
            m_haveOptions = true;
        }
        return o;
    }
    void setOptions(const MachineOptions &options) override
    {
        {
            std::lock_guard<std::mutex> guard(m_knownLock);
            m_knownOptions = options;
            m_haveOptions = true;
        }
        simple(Writer(Op::SetOptions).put(options), 0);
    }

    void clientLeaving() override
    {
        std::lock_guard<std::mutex> guard(m_callLock);
        m_claimed.store(false);
        m_holding.store(false);
        {
            // Gone with the program: a later connection starts afresh, not as a restore.
            std::lock_guard<std::mutex> known(m_knownLock);
            m_knownConfig.clear();
            m_haveOptions = false;
        }
        // The server may close the connection as soon as it has the request: that is this
        // program leaving, not the server lost.
        m_closing.store(true);
        if (m_connected.load()) {
            std::vector<uint8_t> reply;
            exchange(Writer(Op::Leaving), reply);
        }
        disconnect(true);
    }
    bool serverRunning() override { return m_connected.load(); }

    void setServerEvents(ServerEvents *events) override { m_events.store(events); }
    bool takeRestart() override { return m_restarted.exchange(false); }

private:
    static constexpr int32_t TW_ERR_NOT_CONFIGURED_ = 2;

    void remember(const std::string &config)
    {
        std::lock_guard<std::mutex> guard(m_knownLock);
        m_knownConfig = config;
    }

    bool ensureConnected()
    {
        std::lock_guard<std::mutex> guard(m_callLock);
        return m_connected.load() || reconnectLocked();
    }

    // A new connection (a new server when the old one is gone), given what this program
    // knew of the old one: the configuration in force, the machine-wide options, its
    // ownership and a hold for the configure dialog. Holds m_callLock.
    bool reconnectLocked()
    {
        disconnect(false);
        if (!connect())
            return false;
        std::string config;
        MachineOptions options;
        bool haveOptions;
        {
            std::lock_guard<std::mutex> guard(m_knownLock);
            config = m_knownConfig;
            options = m_knownOptions;
            haveOptions = m_haveOptions;
        }
        std::vector<uint8_t> reply;
        // Another program may have configured the new server first: it then keeps that.
        // A server lost again on the way leaves everything to be restored by the next
        // connection.
        bool restored = true;
        if (!config.empty())
            restored = exchange(Writer(Op::Configure).put(true).text(config), reply, kDeviceRequestLimit);
        if (restored && haveOptions && m_lost.load())
            restored = exchange(Writer(Op::SetOptions).put(options), reply);
        if (restored && m_claimed.load()) {
            restored = exchange(Writer(Op::Claim), reply);
            int32_t r = 3;
            if (restored) {
                Reader(reply).get(r);
                m_claimed.store(r == 0);
            }
        }
        if (restored && m_holding.load())
            restored = exchange(Writer(Op::Hold).put(true), reply);
        if (!restored)
            return false;
        if (m_lost.exchange(false))
            m_restarted.store(true);
        return m_connected.load();
    }

    // A frame nobody answers, from a thread that must not wait long (the timer tick):
    // Busy when the socket has no room now (or a request is being written for long),
    // Lost when the server is gone.
    enum class OneWay { Sent, Busy, Lost };
    // fill gives the payload; it is called with the write lock held.
    template <typename Fill> OneWay sendOneWay(Fill fill, uint32_t size)
    {
        // Never held up for long: a request being written is short; a server that reads
        // nothing makes these messages wait at the head of the queue instead.
        std::unique_lock<std::mutex> guard(m_writeLock, std::try_to_lock);
        for (int i = 0; i < 20 && !guard.owns_lock(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            guard.try_lock();
        }
        if (!guard.owns_lock())
            return OneWay::Busy;
        if (m_fd < 0 || !m_connected.load())
            return OneWay::Lost;
        if (m_gatherer == std::this_thread::get_id()) {
            // Gathered for one write at the end of the tick; when there is no room left,
            // what was gathered is written now to make some.
            if (m_gathered.size() + 4 + size > kGatherLimit) {
                const OneWay out = writeGatheredLocked(0);
                if (out != OneWay::Sent)
                    return out;
            }
            const size_t at = m_gathered.size();
            m_gathered.resize(at + 4 + size);
            std::memcpy(m_gathered.data() + at, &size, 4);
            std::memcpy(m_gathered.data() + at + 4, fill(), size);
            return OneWay::Sent;
        }
        // Frames gathered before (and not written for want of room) go first.
        const OneWay before = writeGatheredLocked(0);
        if (before != OneWay::Sent)
            return before;
        return outcome(sendFrameWithin(m_fd, fill(), size, 0));
    }

    // What a one-way write came to; a socket without room for long from a server that
    // has halted means the server is lost. With m_writeLock held.
    OneWay outcome(SendResult result)
    {
        switch (result) {
        case SendResult::Sent:
            m_busySince = Clock::time_point{};
            return OneWay::Sent;
        case SendResult::Busy: {
            auto now = Clock::now();
            if (m_busySince == Clock::time_point{})
                m_busySince = now;
            else if (now - m_busySince >= kHaltedAfter && processHalted(m_serverPid.load()))
                endServer(); // lost: the reader hears of it
            return OneWay::Busy;
        }
        case SendResult::Broken:
        default:
            endServer();
            return OneWay::Lost;
        }
    }

    // Writes the gathered frames, waiting up to waitMs for room. With m_writeLock held.
    // Lost clears them: they went with the server.
    OneWay writeGatheredLocked(int waitMs)
    {
        if (m_gathered.empty())
            return OneWay::Sent;
        if (m_fd < 0 || !m_connected.load()) {
            m_gathered.clear();
            return OneWay::Lost;
        }
        const OneWay out = outcome(sendBytesWithin(m_fd, m_gathered.data(), m_gathered.size(), waitMs));
        if (out != OneWay::Busy)
            m_gathered.clear();
        return out;
    }

    int32_t simple(const Writer &w, int32_t onError)
    {
        std::vector<uint8_t> reply;
        int32_t r = onError;
        if (call(w, reply))
            Reader(reply).get(r);
        return r;
    }

    static bool opensDevices(Op op)
    {
        return op == Op::Configure || op == Op::Reassign || op == Op::OpenClose || op == Op::Leaving ||
               op == Op::List || op == Op::Cache;
    }

    // A request and its reply. When the server is lost on the way (it died, or stopped
    // answering and was ended) the request is made once more to a new server.
    bool call(const Writer &w, std::vector<uint8_t> &reply)
    {
        std::lock_guard<std::mutex> guard(m_callLock);
        const Op op = Op(w.data()[0]);
        const auto limit = opensDevices(op) ? kDeviceRequestLimit : kRequestLimit;
        for (int attempt = 0; attempt < 2; ++attempt) {
            if ((attempt > 0 || !m_connected.load()) && !reconnectLocked())
                return false;
            if (exchange(w, reply, limit)) {
                m_lastAnswer.store(Clock::now().time_since_epoch().count());
                return true;
            }
        }
        return false;
    }

    // Sends one request and waits for its reply; false when the server is lost. Holds
    // m_callLock.
    bool exchange(const Writer &w, std::vector<uint8_t> &reply,
                  std::chrono::steady_clock::duration limit = kRequestLimit)
    {
        const auto start = Clock::now();
        auto givenUp = [&] {
            auto waited = Clock::now() - start;
            return waited >= limit || (waited >= kHaltedAfter && processHalted(m_serverPid.load()));
        };
        {
            std::lock_guard<std::mutex> guard(m_replyLock);
            m_haveReply = false;
        }
        {
            std::lock_guard<std::mutex> writeGuard(m_writeLock);
            if (m_fd < 0 || !m_connected.load())
                return false;
            // The playback tick's gathered messages were given before this request.
            while (writeGatheredLocked(100) == OneWay::Busy) {
                if (givenUp()) {
                    endServer();
                    return false;
                }
            }
            for (;;) {
                auto sent = sendFrameWithin(m_fd, w.data().data(), uint32_t(w.data().size()), 100);
                if (sent == SendResult::Sent)
                    break;
                if (sent == SendResult::Broken || givenUp()) {
                    endServer();
                    return false;
                }
            }
        }
        std::unique_lock<std::mutex> guard(m_replyLock);
        while (!m_replyArrived.wait_for(guard, std::chrono::milliseconds(100),
                                        [this] { return m_haveReply || !m_connected.load(); })) {
            if (givenUp()) {
                guard.unlock();
                endServer();
                return false;
            }
        }
        if (!m_haveReply)
            return false;
        reply = std::move(m_reply);
        m_haveReply = false;
        return true;
    }

    // A server that does not answer is treated as lost: it is ended (a stopped process
    // would otherwise keep the devices and the lock that lets a new one start), and the
    // connection is shut so that the reader hears of the loss.
    void endServer()
    {
        int32_t pid = m_serverPid.load();
        if (pid > 0 && pid != ::getpid() && ::kill(pid, SIGKILL) == 0) {
            // Until it has ended it holds the lock that a new server needs.
            for (int i = 0; i < 100 && !processEnded(pid); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        int fd = m_fd;
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }

    void readLoop(int fd)
    {
        // Calls on other threads wait for this one: it never waits for the window.
        markThreadNeverWaits();
        std::vector<uint8_t> frame;
        while (receiveFrame(fd, frame)) {
            if (frame[0] == uint8_t(Op::Input)) {
                Reader rd(frame);
                uint32_t ms = 0;
                std::vector<uint8_t> bytes;
                if (rd.get(ms) && rd.bytes(bytes))
                    if (InputSink *s = m_sink.load())
                        s->received(bytes.data(), bytes.size(), ms);
                continue;
            }
            if (frame[0] == uint8_t(Op::InvalidInput)) {
                Reader rd(frame);
                uint32_t ms = 0;
                if (rd.get(ms))
                    if (InputSink *s = m_sink.load())
                        s->invalid(ms);
                continue;
            }
            std::lock_guard<std::mutex> guard(m_replyLock);
            m_reply = frame; // a Reader skips the operation byte
            m_haveReply = true;
            m_replyArrived.notify_all();
        }
        {
            std::lock_guard<std::mutex> guard(m_replyLock);
            m_connected.store(false);
            m_replyArrived.notify_all();
        }
        // Not closed by this program: the server is gone, and the devices with it.
        if (!m_closing.load()) {
            m_lost.store(true);
            if (ServerEvents *e = m_events.load())
                e->serverLost();
        }
    }

    // Ends the connection. leaving: this program closes it (no loss to report).
    void disconnect(bool leaving)
    {
        if (leaving)
            m_closing.store(true);
        int fd = m_fd;
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        std::lock_guard<std::mutex> guard(m_writeLock);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_connected.store(false);
        m_busySince = Clock::time_point{};
        m_gathered.clear(); // lost with the devices they were meant for
    }

    std::string m_dir;
    int m_fd = -1; // changes only with m_callLock and m_writeLock held
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_lost{false};      // the connection ended without this program closing it
    std::atomic<bool> m_restarted{false}; // a new server took over from a lost one
    std::atomic<int32_t> m_serverPid{0};
    std::thread m_reader;
    std::mutex m_callLock;        // one request at a time
    std::mutex m_writeLock; // whole frames: requests and one-way messages share the socket
    std::mutex m_replyLock;
    std::condition_variable m_replyArrived;
    std::vector<uint8_t> m_reply;
    bool m_haveReply = false;
    Clock::time_point m_busySince{}; // one-way messages found no room since then (m_writeLock)
    // One-way frames of the thread that gathers them (the playback tick), each with its
    // length in front, waiting to be written together (m_writeLock). Room for them is
    // made before any tick needs it.
    static constexpr size_t kGatherLimit = 256 * 1024;
    std::thread::id m_gatherer;
    std::vector<uint8_t> m_gathered = [] {
        std::vector<uint8_t> v;
        v.reserve(kGatherLimit);
        return v;
    }();
    std::atomic<InputSink *> m_sink{nullptr};
    std::atomic<ServerEvents *> m_events{nullptr};
    // What a new server is given when the old one is lost.
    std::mutex m_knownLock;
    std::string m_knownConfig;
    MachineOptions m_knownOptions;
    bool m_haveOptions = false;
    std::atomic<bool> m_claimed{false};
    const Task m_selfPid = static_cast<Task>(::getpid()); // as the server knows this program
    // When a request was last answered (Clock ticks), and how long after that the claim
    // is trusted without asking. A second: while a song plays the window polls ten times
    // a second, and a round trip at each poll would wake the window's thread, the reply
    // reader and the server for nothing. A server that stopped answering is still found
    // within about two seconds (this second, then the second a halted server is given).
    std::atomic<Clock::rep> m_lastAnswer{0};
    static constexpr Clock::duration kOwnerTrustedFor = std::chrono::seconds(1);
    std::atomic<bool> m_holding{false};
    // The frame a one-way SysEx is written into, made before any tick needs it.
    static constexpr size_t kLongOneWayMax = 65536, kLongHeader = 17;
    std::unique_ptr<uint8_t[]> m_longFrame{new uint8_t[kLongHeader + kLongOneWayMax]};
};

} // namespace

std::unique_ptr<Machine> connectToServer()
{
    std::string why;
    std::string dir = runtimeFolder(why);
    if (dir.empty()) {
        std::fprintf(stderr, "tonewire: the device server cannot run: %s\n", why.c_str());
        return nullptr;
    }
    auto m = std::make_unique<RemoteMachine>(dir);
    if (!m->connect())
        return nullptr;
    return m;
}

} // namespace tonewire
