// tonehost: the device server. It keeps the MIDI devices open while any program uses
// the engine, carries every program's output to them and their input to the program
// that owns the engine, and holds what all programs share: the configuration, the owner
// and the machine-wide options. Programs reach it over a socket in the user's private
// runtime folder; it serves only processes of the same user.
//
// Started by the engine with the start token as its only argument; started any other
// way, or while another instance runs, it exits at once.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sched.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine.h"
#include "errors.h"
#include "host_protocol.h"
#include "platform/window.h"
#include "tonewire.h"

using namespace tonewire;

namespace {

struct Client {
    int fd;
    Task pid;
    std::mutex writeLock; // replies on the server thread, input on the input thread
    FrameReader reader;   // the server thread only
};

std::mutex g_clientsLock;
std::map<int, std::shared_ptr<Client>> g_clients;
Machine *g_machine = nullptr;

// Input goes to the program that owns the engine, as it arrives.
class InputForwarder : public InputSink {
public:
    void received(const uint8_t *data, size_t size, uint32_t timeMs) override
    {
        Writer w(Op::Input);
        w.put(timeMs).bytes(data, size);
        toOwner(w);
    }
    void invalid(uint32_t timeMs) override
    {
        Writer w(Op::InvalidInput);
        w.put(timeMs);
        toOwner(w);
    }

private:
    static void toOwner(const Writer &w)
    {
        Task owner = g_machine->owner();
        std::shared_ptr<Client> to;
        {
            std::lock_guard<std::mutex> guard(g_clientsLock);
            for (auto &[fd, c] : g_clients)
                if (c->pid == owner)
                    to = c;
        }
        if (!to)
            return;
        std::lock_guard<std::mutex> guard(to->writeLock);
        sendFrame(to->fd, w.data());
    }
};

// The server's window: open and close requests arrive here as message 1224.
class ServerWindow : public platform::MessageReceiver {
public:
    intptr_t receive(HWND hwnd, uint32_t message, uint32_t wParam, intptr_t lParam) override
    {
        if (message == TW_MSG_SERVER_REQUEST)
            return X08(hwnd, static_cast<int16_t>(wParam), static_cast<int32_t>(lParam));
        if (message == WM_CLOSE)
            PostQuitMessage(0);
        return 0;
    }
};

HWND g_window = 0;
Task g_dialogHolder = 0; // the program whose configure dialog blocks claims

void reply(Client &c, const Writer &w)
{
    std::lock_guard<std::mutex> guard(c.writeLock);
    sendFrame(c.fd, w.data());
}

// Handles one request; false when the client leaves.
bool serve(Client &c, const std::vector<uint8_t> &frame)
{
    Reader rd(frame);
    if (rd.op() == Op::Shorts) {
        // Messages from a client's timer: sent in order, never answered.
        uint32_t count = 0;
        rd.get(count);
        Machine::PortMessage batch[Machine::kBatchSize];
        int n = 0;
        // Nothing is lost when the messages waiting for their time fill the devices'
        // waiting room: the rest is given as the earliest of them leave (a client that
        // hands over messages far ahead of their time cannot hold the server up for
        // more than a second, though).
        auto give = [&] {
            bool refused = false;
            int done = 0;
            for (int tries = 0; done < n && tries < 1000; ++tries) {
                if (tries)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                done += g_machine->sendShorts(batch + done, n - done, refused);
            }
            n = 0;
        };
        for (uint32_t i = 0; i < count && rd.get(batch[n]); ++i)
            if (++n == Machine::kBatchSize)
                give();
        give();
        return true;
    }
    if (rd.op() == Op::LongOneWay) {
        // A SysEx of a playing song: it waits for its time in line with the messages given
        // before and after it, and is never answered. While the devices' waiting room has
        // no place for it, it is given again as the earliest messages leave (up to a
        // second, like the short messages above) rather than dropped.
        int32_t port = 0;
        uint64_t due = 0;
        const uint8_t *bytes = nullptr;
        uint32_t size = 0;
        if (rd.get(port) && rd.get(due) && rd.bytes(bytes, size))
            for (int tries = 0; tries < 1000; ++tries) {
                if (tries)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (g_machine->sendLongOneWay(port, bytes, size, due) != kDriverNotReady)
                    break;
            }
        return true;
    }
    Writer out(Op::Reply);
    switch (rd.op()) {
    case Op::Hello: {
        uint32_t version = 0;
        rd.get(version);
        // The process id lets a program end a server that stopped answering.
        out.put(kProtocolVersion).put(int32_t(::getpid()));
        break;
    }
    case Op::Configure: {
        bool has = false;
        std::string text;
        rd.get(has);
        rd.text(text);
        OpenFailure f;
        out.put(int32_t(g_machine->configure(has ? text.c_str() : nullptr, f)));
        putFailure(out, f);
        break;
    }
    case Op::Reassign: {
        Assignment a;
        OpenFailure f;
        int32_t r = rd.get(a) ? g_machine->reassign(a, f) : 10;
        out.put(r);
        putFailure(out, f);
        break;
    }
    case Op::List:
        putTables(out, g_machine->listDevices());
        break;
    case Op::Snapshot:
        out.put(g_machine->snapshot());
        break;
    case Op::OpenClose: {
        int32_t action = 0;
        rd.get(action);
        takeLastError();
        int32_t r = static_cast<int32_t>(SendMessage(g_window, TW_MSG_SERVER_REQUEST, uint32_t(action), 0));
        out.put(r).put(int32_t(takeLastError()));
        putFailure(out, OpenFailure{});
        break;
    }
    case Op::Claim:
        out.put(int32_t(g_machine->claim(c.pid)));
        break;
    case Op::Release:
        g_machine->release(c.pid);
        out.put(int32_t(0));
        break;
    case Op::Owner:
        out.put(int32_t(g_machine->owner()));
        break;
    case Op::Hold: {
        bool on = false;
        rd.get(on);
        bool held = g_machine->holdForDialog(on);
        if (held)
            g_dialogHolder = on ? c.pid : 0;
        out.put(int32_t(held));
        break;
    }
    case Op::Short: {
        int32_t port = 0;
        uint32_t message = 0;
        rd.get(port);
        rd.get(message);
        out.put(int32_t(g_machine->sendShort(port, message)));
        break;
    }
    case Op::Long: {
        int32_t port = 0;
        std::vector<uint8_t> bytes;
        bool ok = rd.get(port) && rd.bytes(bytes);
        out.put(int32_t(ok ? g_machine->sendLong(port, bytes.data(), bytes.size()) : kDriverError));
        break;
    }
    case Op::Cache: {
        int32_t port = 0;
        bool drums = false;
        std::vector<uint8_t> masks;
        uint16_t m[128] = {};
        int32_t r = kDriverError;
        if (rd.get(port) && rd.get(drums) && rd.bytes(masks) && masks.size() == sizeof m) {
            std::memcpy(m, masks.data(), sizeof m);
            r = g_machine->cachePatches(port, drums, m);
        }
        out.put(r).bytes(m, sizeof m);
        break;
    }
    case Op::ChannelMask: {
        int32_t port = 0;
        rd.get(port);
        out.put(int32_t(g_machine->channelMask(port)));
        break;
    }
    case Op::Options:
        out.put(g_machine->options());
        break;
    case Op::SetOptions: {
        MachineOptions o;
        if (rd.get(o))
            g_machine->setOptions(o);
        out.put(int32_t(0));
        break;
    }
    case Op::Settle:
        g_machine->settle();
        out.put(int32_t(0));
        break;
    case Op::Leaving:
        g_machine->release(c.pid);
        return false;
    default:
        return false; // not our protocol: drop the connection
    }
    reply(c, out);
    return true;
}

bool answers(const std::string &path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

int bindSocket(const std::string &path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path)
        return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str()); // a socket left by a server that died; the lock says none runs
    mode_t old = ::umask(077);
    int r = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::umask(old);
    if (r != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || std::strcmp(argv[1], kStartToken) != 0)
        return 0;
    std::string why;
    std::string dir = runtimeFolder(why);
    if (dir.empty()) {
        std::fprintf(stderr, "tonehost: %s\n", why.c_str());
        return 0;
    }
    // One server per user: the lock stays held for the server's life.
    std::string path = dir + "/tonehost.sock";
    int lock = ::open((dir + "/tonehost.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (lock < 0)
        return 0;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // Another instance holds the lock: if it answers, it serves and we are not
        // needed; if not, it is on its way out and we take over once it is gone.
        if (answers(path))
            return 0;
        if (::flock(lock, LOCK_EX) != 0)
            return 0;
    }
    int listener = bindSocket(path);
    if (listener < 0)
        return 0;

    // Detach from the program that started us: it reaps this parent at once, and the
    // socket already accepts connections.
    pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child > 0)
        ::_exit(0);
    ::setsid();
    ::signal(SIGPIPE, SIG_IGN);
    // The lock file names the server that holds it.
    char pidText[32];
    int pidLength = std::snprintf(pidText, sizeof pidText, "%d\n", int(::getpid()));
    if (::ftruncate(lock, 0) == 0 && ::pwrite(lock, pidText, size_t(pidLength), 0) != pidLength)
        std::fprintf(stderr, "tonehost: cannot note the process id in the lock file\n");
    // The server passes the clients' timed messages on to the devices: it runs at a
    // modest real-time priority when the system allows it (an ordinary process when it
    // does not), with wake-ups as close to their deadline as the kernel allows.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sched_param param{};
    param.sched_priority = 10;
    ::sched_setscheduler(0, SCHED_FIFO, &param);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::close(devnull);
    }

    Engine::instance().becomeServer();
    uint8_t info[TW_INFO_SIZE];
    MIDIVERSION(info, TW_INFO_SIZE);
    uint16_t version = uint16_t(info[2] | info[3] << 8), oldest = uint16_t(info[40] | info[41] << 8);
    if (version < TW_VERSION || oldest > TW_VERSION) {
        ::unlink(path.c_str());
        return 0;
    }
    ServerWindow window;
    g_window = platform::CreateWindowHandle(&window);
    X05(g_window);
    g_machine = &Engine::instance().machine();
    InputForwarder forwarder;
    g_machine->setInputSink(&forwarder);

    bool hadClient = false;
    int idleMs = 0;
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> guard(g_clientsLock);
            for (auto &[fd, c] : g_clients)
                fds.push_back(pollfd{fd, POLLIN, 0});
        }
        int n = ::poll(fds.data(), fds.size(), 100);
        platform::PumpMessages();
        if (n == 0 && !hadClient && (idleMs += 100) > 10000)
            break; // started but nobody came
        if (n <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            uint32_t uid;
            int32_t pid;
            // Only this user's programs may play on or listen to the devices.
            if (fd >= 0 && peerCredentials(fd, uid, pid) && uid == ::getuid()) {
                auto c = std::make_shared<Client>();
                c->fd = fd;
                c->pid = pid;
                std::lock_guard<std::mutex> guard(g_clientsLock);
                g_clients[fd] = c;
                hadClient = true;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            std::shared_ptr<Client> c;
            {
                std::lock_guard<std::mutex> guard(g_clientsLock);
                auto it = g_clients.find(fds[i].fd);
                if (it == g_clients.end())
                    continue;
                c = it->second;
            }
            // Every whole frame that one read brought, in order.
            std::vector<uint8_t> frame;
            bool stay = c->reader.fill(c->fd);
            for (;;) {
                auto got = stay ? c->reader.next(frame) : FrameReader::Next::None;
                if (got == FrameReader::Next::Bad)
                    stay = false;
                if (got != FrameReader::Next::Frame)
                    break;
                stay = serve(*c, frame);
                if (!stay)
                    break;
            }
            if (stay)
                continue;
            // A program that dies with its configure dialog open must not block claims.
            if (c->pid == g_dialogHolder) {
                g_machine->holdForDialog(false);
                g_dialogHolder = 0;
            }
            bool last;
            {
                std::lock_guard<std::mutex> guard(g_clientsLock);
                g_clients.erase(c->fd);
                last = g_clients.empty();
            }
            if (last) {
                // The last program left: close the devices before it hears back, so
                // that what they wrote is complete when it goes on.
                g_machine->clientLeaving();
            }
            if (frame.size() && frame[0] == uint8_t(Op::Leaving))
                reply(*c, Writer(Op::Reply).put(int32_t(0)));
            ::close(c->fd);
        }
        {
            std::lock_guard<std::mutex> guard(g_clientsLock);
            if (hadClient && g_clients.empty())
                break;
        }
    }
    ::unlink(path.c_str());
    platform::DestroyWindowHandle(g_window);
    return 0;
}
