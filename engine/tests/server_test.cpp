// Programs sharing one device server: this test process is one client, client_helper
// processes are others. The server is the real tonehost, started by the engine.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "engine_fixture.h"
#include "platform/global_memory.h"

extern char **environ;

using namespace enginetest;

namespace {

const bool g_environment = [] {
    setenv("TONEWIRE_DEVICES", "loopback:2", 1);
    setenv("TONEWIRE_LOG", folder().path("devices.log").c_str(), 1);
    setenv("TONEWIRE_RUNTIME_DIR", folder().path("run").c_str(), 1);
    return true;
}();

std::string binFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path(); }

// A client program driven line by line through pipes.
class Helper {
public:
    explicit Helper(const std::string &program = binFolder() + "/client_helper", char **env = environ)
    {
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
        EXPECT_EQ(posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, env), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_to = fdopen(in[1], "w");
        m_from = fdopen(out[0], "r");
    }
    ~Helper() { finish(); }

    // Sends one command and returns the answer line.
    std::string ask(const std::string &command)
    {
        std::fprintf(m_to, "%s\n", command.c_str());
        std::fflush(m_to);
        char line[256] = {};
        if (!std::fgets(line, sizeof line, m_from))
            return "(no answer)";
        std::string s = line;
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    void kill() { ::kill(m_pid, SIGKILL); }
    int finish()
    {
        if (m_to) {
            std::fclose(m_to);
            m_to = nullptr;
        }
        if (m_from) {
            std::fclose(m_from);
            m_from = nullptr;
        }
        int status = 0;
        if (m_pid > 0)
            waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    FILE *m_to = nullptr;
    FILE *m_from = nullptr;
};

std::string twoLoopbacks() { return "D0," + checksumOf("Loopback Out 1") + "," + checksumOf("Loopback Out 2"); }

bool socketExists() { return std::filesystem::exists(folder().path("run") + "/tonehost.sock"); }

// Waits (bounded) for the server to remove its socket as it ends.
bool serverEnds()
{
    uint32_t deadline = timeGetTime() + 10000;
    while (socketExists() && timeGetTime() < deadline)
        platform::WaitForMessage(5);
    return !socketExists();
}

class Server : public ::testing::Test {
protected:
    void SetUp() override
    {
        uint8_t info[TW_INFO_SIZE];
        ASSERT_EQ(MIDIVERSION(info, TW_INFO_SIZE), TW_VERSION);
        ASSERT_EQ(X13(nullptr, 0), 0);
        ASSERT_EQ(X55(), 1);
    }
};

TEST_F(Server, TwoClientsShareOneServer)
{
    ASSERT_EQ(X04(twoLoopbacks().c_str()), 1);
    ASSERT_EQ(X13(nullptr, 0), 0);
    // The runtime folder is closed to other users.
    struct stat st;
    ASSERT_EQ(stat(folder().path("run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    Helper b;
    // The second program sees the first one's configuration and cannot replace it.
    EXPECT_EQ(b.ask("version"), twoLoopbacks() + " 0");
    EXPECT_EQ(b.ask("x04 D0,65535"), "1 1");
    EXPECT_EQ(b.ask("x55"), "1 0");

    Window w;
    ASSERT_EQ(X40(w.hwnd), 1);
    EXPECT_EQ(b.ask("x15"), "0 3");
    // Machine-wide options set by the owner are what every program sees.
    EXPECT_EQ(b.ask("thru"), "0 0");
    ASSERT_EQ(X22(0, 0), 1);
    EXPECT_EQ(b.ask("thru"), "1 0");
    // Any program may send directly; its messages reach the same devices.
    EXPECT_EQ(b.ask("x52 1 144 60 100"), "1 0");
    EXPECT_EQ(b.ask("x53 0 F0 7D 01 F7"), "1 0");
    auto log = readLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2].device, "Loopback Out 2");
    EXPECT_EQ(log[log.size() - 2].hex, "90 3C 64");
    EXPECT_EQ(log.back().device, "Loopback Out 1");
    EXPECT_EQ(log.back().hex, "F0 7D 01 F7");

    EXPECT_EQ(b.ask("x34"), "0 0");
    EXPECT_EQ(b.finish(), 0);
    // The server stays for the remaining client ...
    EXPECT_EQ(X52(0, 0x80, 60, 0), 1);
    EXPECT_TRUE(socketExists());
    // ... and ends with the last one.
    X34();
    EXPECT_TRUE(serverEnds());
}

TEST_F(Server, OwnerKilledReleasesTheEngine)
{
    ASSERT_EQ(X04(twoLoopbacks().c_str()), 1);
    Helper b;
    ASSERT_EQ(b.ask("x15"), "1 0");
    EXPECT_EQ(X40(0), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_IN_USE);
    EXPECT_EQ(X22(0, 0), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_OWNER);
    EXPECT_EQ(X11(), 0); // nobody may reconfigure while the engine is owned
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_IN_USE);

    b.kill();
    b.finish();
    EXPECT_EQ(X40(0), 1);
    EXPECT_EQ(X10(), 1);
    X34();
    EXPECT_TRUE(serverEnds());
}

TEST_F(Server, RefusesToRunByHandOrTwice)
{
    ASSERT_EQ(X04(twoLoopbacks().c_str()), 1);
    std::string host = binFolder() + "/tonehost";
    const struct {
        const char *name;
        std::vector<const char *> args;
    } rows[] = {
        {"no start token", {}},
        {"wrong token", {"play"}},
        {"second instance", {"tw-serve-0302"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<char *> argv{const_cast<char *>(host.c_str())};
        for (auto *a : row.args)
            argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // The running server was not disturbed.
    EXPECT_EQ(X52(1, 0x90, 62, 1), 1);
    EXPECT_EQ(readLog().back().hex, "90 3E 01");
    X34();
    EXPECT_TRUE(serverEnds());
}

TEST_F(Server, WithoutTheServerTheEngineWorksInProcess)
{
    // A copy of the library with no server beside it and none on PATH.
    std::string dir = folder().path("alone");
    std::filesystem::create_directory(dir);
    for (const char *f : {"libtonewire.so", "libplatform.so", "client_helper"})
        std::filesystem::copy_file(binFolder() + "/" + f, dir + "/" + f);
    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "PATH=", 5) != 0 && std::strncmp(*e, "TONEWIRE_RUNTIME_DIR=", 21) != 0)
            envText.push_back(*e);
    envText.push_back("PATH=" + dir);
    envText.push_back("TONEWIRE_RUNTIME_DIR=" + folder().path("run-alone"));
    std::vector<char *> env;
    for (auto &s : envText)
        env.push_back(s.data());
    env.push_back(nullptr);

    Helper alone(dir + "/client_helper", env.data());
    EXPECT_EQ(alone.ask("version"), "D0 31");
    EXPECT_EQ(alone.ask("x55"), "0 0");
    EXPECT_EQ(alone.ask("x04 D0," + checksumOf("Loopback Out 1")), "1 0");
    EXPECT_EQ(alone.ask("x52 0 176 7 100"), "1 0");
    EXPECT_EQ(readLog().back().hex, "B0 07 64");
    EXPECT_EQ(alone.ask("x34"), "0 0");
    EXPECT_EQ(alone.finish(), 0);
    X34();
}

// The running server's process id, as its lock file names it.
pid_t serverPid()
{
    std::ifstream in(folder().path("run") + "/tonehost.lock");
    int pid = 0;
    in >> pid;
    return pid;
}

// Whether a process is gone (or only a zombie waiting to be reaped).
bool processEnded(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return true;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Pumps the window's messages until it has received message, for at most 20 s.
bool waitFor(Window &w, uint32_t message, int count = 1)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (w.count(message) < count && std::chrono::steady_clock::now() < until) {
        platform::WaitForMessage(50);
        platform::PumpMessages();
    }
    return w.count(message) >= count;
}

bool logHas(const std::string &hex)
{
    for (auto &l : readLog())
        if (l.hex == hex)
            return true;
    return false;
}

// What this process writes on standard error while it lives (the engine's messages
// without a window system go there).
class StandardError {
public:
    StandardError() : m_path(folder().path("stderr.txt"))
    {
        std::fflush(stderr);
        m_saved = dup(2);
        int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StandardError()
    {
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
    }
    int count(const std::string &text)
    {
        std::fflush(stderr);
        std::ifstream in(m_path);
        std::stringstream all;
        all << in.rdbuf();
        std::string s = all.str();
        int n = 0;
        for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1))
            ++n;
        return n;
    }

private:
    std::string m_path;
    int m_saved;
};

// A pass holding one note on port 1 while the device server is lost: killed outright,
// or stopped so that it answers nothing. Either way the pass ends with its usual report,
// a new server takes over with the configuration and the ownership as they were, the
// program is told once, and the note that went out gets its note-off.
TEST_F(Server, ALostServerIsReplacedAndThePassEnds)
{
    const struct {
        const char *name;
        int signal;
    } rows[] = {{"killed", SIGKILL}, {"stopped", SIGSTOP}};
    ASSERT_EQ(X04(twoLoopbacks().c_str()), 1);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(folder().path("devices.log"), std::ios::trunc);
        StandardError errors;
        Window w;
        ASSERT_EQ(X40(w.hwnd), 1);
        ASSERT_EQ(X49(1, 0), 1);
        ASSERT_EQ(X49(6, 0), 1);
        ASSERT_EQ(X49(7, 0), 1);
        ASSERT_EQ(X49(14, 0), 1);
        ASSERT_EQ(X22(0, 0), 1); // thru on: a machine-wide option the new server must keep
        // A note on port 1, held for 40 beats.
        std::vector<uint8_t> track = {0x00, 0xFF, 0x21, 0x01, 0x01, 0x00, 0x90, 0x3C, 0x64,
                                      0xA5, 0x40, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, uint32_t(track.size()));
        std::memcpy(GlobalLock(h), track.data(), track.size());
        GlobalUnlock(h);
        ASSERT_EQ(X41(h, int32_t(track.size()), 1), 1);
        ASSERT_EQ(X45(), 1);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!logHas("90 3C 64") && std::chrono::steady_clock::now() < until)
            platform::WaitForMessage(10);
        ASSERT_TRUE(logHas("90 3C 64"));

        const pid_t lost = serverPid();
        ASSERT_GT(lost, 0);
        ASSERT_EQ(kill(lost, row.signal), 0);
        // The window keeps calling the engine as a sequencer's idle time does; every call
        // returns, and the pass ends.
        until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (w.count(TW_MSG_END) == 0 && std::chrono::steady_clock::now() < until) {
            X50(1);
            platform::WaitForMessage(20);
            platform::PumpMessages();
        }
        EXPECT_EQ(w.count(TW_MSG_END), 1);

        // The new server has the configuration, the options and the owner as they were.
        uint8_t info[TW_INFO_SIZE];
        MIDIVERSION(info, TW_INFO_SIZE);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(info + 42)), twoLoopbacks());
        EXPECT_EQ(info[170], 1) << "thru";
        X13(nullptr, 0);
        EXPECT_EQ(X22(8, 0), 1) << "still the owner";
        EXPECT_EQ(X13(nullptr, 0), 0);
        EXPECT_EQ(X52(0, 0xB0, 7, 100), 1);
        EXPECT_NE(serverPid(), lost);
        EXPECT_EQ(X55(), 1);
        // The note that went out is ended on the new server.
        ASSERT_EQ(X16(), 1);
        auto log = readLog();
        size_t on = log.size(), off = log.size();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].hex == "90 3C 64" && on == log.size())
                on = i;
            if (log[i].hex == "90 3C 00" || log[i].hex == "80 3C 00")
                off = i;
        }
        ASSERT_LT(on, log.size());
        EXPECT_LT(on, off) << "the note-on got its note-off";
        if (off < log.size()) {
            EXPECT_EQ(log[off].device, "Loopback Out 2");
        }
        EXPECT_EQ(errors.count("The MIDI device server stopped working"), 1) << "told once";
        ASSERT_EQ(X10(), 1);
        GlobalFree(h);
        // The lost server is gone for good: were it to go on, it would play what it held.
        until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!processEnded(lost) && std::chrono::steady_clock::now() < until)
            platform::WaitForMessage(10);
        EXPECT_TRUE(processEnded(lost));
        if (!processEnded(lost))
            kill(lost, SIGKILL);
    }
    X34();
    EXPECT_TRUE(serverEnds());
}

// A program that has left (as it does at exit) and calls again starts afresh: the new
// server is not given the old configuration, and no lost server is reported.
TEST_F(Server, AfterLeavingTheNextCallStartsAfresh)
{
    ASSERT_EQ(X04(twoLoopbacks().c_str()), 1);
    StandardError errors;
    X34();
    ASSERT_TRUE(serverEnds());
    uint8_t info[TW_INFO_SIZE];
    ASSERT_EQ(MIDIVERSION(info, TW_INFO_SIZE), TW_VERSION);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(info + 42)), "D0");
    EXPECT_EQ(X13(nullptr, 0), 0);
    EXPECT_EQ(errors.count("stopped working"), 0);
    X34();
    EXPECT_TRUE(serverEnds());
}

} // namespace
