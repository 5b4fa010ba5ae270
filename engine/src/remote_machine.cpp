#include "remote_machine.h"

#include <dlfcn.h>
#include <errno.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <algorithm>

#include "host_protocol.h"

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

class RemoteMachine : public Machine {
public:
    explicit RemoteMachine(std::string dir) : m_dir(std::move(dir)) {}
    ~RemoteMachine() override { disconnect(); }

    // Connects, starting the server when none answers. False when it cannot.
    bool connect()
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
        m_fd = fd;
        m_connected.store(true);
        m_reader = std::thread([this] { readLoop(); });
        std::vector<uint8_t> reply;
        uint32_t version = 0;
        if (!call(Writer(Op::Hello).put(kProtocolVersion), reply) || !Reader(reply).get(version) ||
            version != kProtocolVersion) {
            disconnect();
            return false;
        }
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

    int claim(Task) override { return simple(Writer(Op::Claim), 3); }
    void release(Task) override { simple(Writer(Op::Release), 0); }
    Task owner() override { return simple(Writer(Op::Owner), 0); }
    bool holdForDialog(bool on) override { return simple(Writer(Op::Hold).put(on), 0) != 0; }

    int sendShort(int port, uint32_t message) override
    {
        return simple(Writer(Op::Short).put(int32_t(port)).put(message), kDriverError);
    }
    void settle() override { simple(Writer(Op::Settle), 0); }
    int sendShorts(const PortMessage *messages, int count, bool &refused) override
    {
        (void)refused; // the server reports nothing back for these
        if (!m_connected.load() || count <= 0)
            return count;
        constexpr int kMax = kBatchSize;
        uint8_t payload[1 + 4 + kMax * sizeof(PortMessage)];
        int n = std::min(count, kMax);
        payload[0] = uint8_t(Op::Shorts);
        uint32_t n32 = static_cast<uint32_t>(n);
        std::memcpy(payload + 1, &n32, 4);
        std::memcpy(payload + 5, messages, size_t(n) * sizeof(PortMessage));
        std::lock_guard<std::mutex> guard(m_writeLock);
        sendFrameBytes(m_fd, payload, uint32_t(5 + size_t(n) * sizeof(PortMessage)));
        return n;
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
        if (call(Writer(Op::Options), reply))
            Reader(reply).get(o);
        return o;
    }
    void setOptions(const MachineOptions &options) override { simple(Writer(Op::SetOptions).put(options), 0); }

    void clientLeaving() override
    {
        simple(Writer(Op::Leaving), 0);
        std::lock_guard<std::mutex> guard(m_callLock);
        disconnect();
    }
    bool serverRunning() override { return m_connected.load(); }

private:
    static constexpr int32_t TW_ERR_NOT_CONFIGURED_ = 2;

    // A program that left (X34) and goes on using the engine gets the server back.
    bool reconnect()
    {
        if (m_connected.load())
            return true;
        std::lock_guard<std::mutex> guard(m_callLock);
        if (m_connected.load())
            return true;
        disconnect();
        return connect();
    }

    int32_t simple(const Writer &w, int32_t onError)
    {
        std::vector<uint8_t> reply;
        int32_t r = onError;
        if (call(w, reply))
            Reader(reply).get(r);
        return r;
    }

    bool call(const Writer &w, std::vector<uint8_t> &reply)
    {
        if (!m_connected.load() && !reconnect())
            return false;
        std::unique_lock<std::mutex> callGuard(m_callLock, std::defer_lock);
        if (w.data()[0] != uint8_t(Op::Hello))
            callGuard.lock(); // Hello runs inside connect(), which holds it already
        std::unique_lock<std::mutex> guard(m_replyLock);
        m_haveReply = false;
        guard.unlock();
        {
            std::lock_guard<std::mutex> writeGuard(m_writeLock);
            if (!sendFrame(m_fd, w.data()))
                return false;
        }
        guard.lock();
        m_replyArrived.wait(guard, [this] { return m_haveReply || !m_connected.load(); });
        if (!m_haveReply)
            return false;
        reply = std::move(m_reply);
        m_haveReply = false;
        return true;
    }

    void readLoop()
    {
        std::vector<uint8_t> frame;
        while (receiveFrame(m_fd, frame)) {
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
        std::lock_guard<std::mutex> guard(m_replyLock);
        m_connected.store(false);
        m_replyArrived.notify_all();
    }

    void disconnect()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_connected.store(false);
    }

    std::string m_dir;
    int m_fd = -1;
    std::atomic<bool> m_connected{false};
    std::thread m_reader;
    std::mutex m_callLock; // one request at a time
    std::mutex m_writeLock; // whole frames: requests and one-way messages share the socket
    std::mutex m_replyLock;
    std::condition_variable m_replyArrived;
    std::vector<uint8_t> m_reply;
    bool m_haveReply = false;
    std::atomic<InputSink *> m_sink{nullptr};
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
