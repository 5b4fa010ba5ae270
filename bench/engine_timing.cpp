// How late the engine's messages leave, against what this machine's timer can do.
//
// Plays a dense song (64 tracks at 480 ticks per quarter, sixteenth notes and controller
// sweeps at 240 beats per minute with tempo changes) through the device server onto a
// loopback output, on the real clock, and compares every message's time in the loopback
// log with its ideal time. The ideal times come from the scheduler itself run on a
// virtual clock over the same song (the tests check that arithmetic against the song).
// Then a bare timer thread, set up like the engine's, sleeps to the same ideal times and
// records its own lateness: the machine's limit. Both once idle and once with a process
// keeping the other core busy.
//
//   engine_timing [--seconds N] [--timer MS] [--lateness FILE]
//
// --lateness writes "<ideal microseconds> <lateness>" for every message to FILE.idle and
// FILE.busy, to see when the late ones fell.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_cpu.h"
#include "bench_ideal.h"
#include "devices/hex_log.h"
#include "engine.h"
#include "realtime.h"
#include "platform/global_memory.h"
#include "scheduler.h"
#include "tonewire.h"

using namespace tonewire;
using bench::Ideal;
using bench::idealTimes;
using bench::vlq;

namespace {

// Track t of the song: a sixteenth note and a controller step every sixteenth, tracks
// staggered by 30 ticks in four groups; the first track changes tempo every measure.
std::vector<uint8_t> makeTrack(int t, int seconds)
{
    const int sixteenth = 120;
    const int count = seconds * 4 * 4; // 240 beats per minute: 4 beats a second
    std::vector<uint8_t> b;
    uint8_t ch = static_cast<uint8_t>(t % 16);
    uint32_t pending = uint32_t(t % 4) * 30;
    for (int i = 0; i < count; ++i) {
        if (t == 0 && i % 16 == 0) {
            uint32_t tempo = (i / 16) % 2 ? 240000 : 250000;
            vlq(b, pending);
            b.insert(b.end(), {0xFF, 0x51, 0x03, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)});
            pending = 0;
        }
        uint8_t key = static_cast<uint8_t>(36 + (i * 7 + t) % 60);
        vlq(b, pending);
        b.insert(b.end(), {uint8_t(0x90 | ch), key, 100});
        vlq(b, 60);
        b.insert(b.end(), {uint8_t(0x80 | ch), key, 0});
        vlq(b, 0);
        b.insert(b.end(), {uint8_t(0xB0 | ch), 1, uint8_t(i % 128)});
        pending = sixteenth - 60;
    }
    vlq(b, 0);
    b.insert(b.end(), {0xFF, 0x2F, 0x00});
    return b;
}

std::string hexOf(uint32_t m)
{
    char buf[16];
    int len = shortMessageLength(uint8_t(m));
    if (len == 3)
        std::snprintf(buf, sizeof buf, "%02X %02X %02X", m & 0xFF, (m >> 8) & 0xFF, (m >> 16) & 0xFF);
    else if (len == 2)
        std::snprintf(buf, sizeof buf, "%02X %02X", m & 0xFF, (m >> 8) & 0xFF);
    else
        std::snprintf(buf, sizeof buf, "%02X", m & 0xFF);
    return buf;
}

struct Figures {
    double p50 = 0, p99 = 0, p999 = 0, max = 0;
};

Figures figuresOf(std::vector<int64_t> late)
{
    Figures f;
    if (late.empty())
        return f;
    std::sort(late.begin(), late.end());
    auto at = [&](double q) { return double(late[std::min(late.size() - 1, size_t(q * double(late.size())))]); };
    f.p50 = at(0.5);
    f.p99 = at(0.99);
    f.p999 = at(0.999);
    f.max = double(late.back());
    return f;
}

// CPU seconds of this process and of the device server that plays for it (the tonehost
// whose runtime folder is ours): the engine's work is split between the two.
struct Cpu {
    double program = 0, server = 0;
    double total() const { return program + server; }
};

Cpu cpuSeconds()
{
    return Cpu{bench::processCpuSeconds(), bench::deviceServerCpuSeconds()};
}

// The machine's limit: a thread set up like the engine's timer sleeps to each ideal time.
std::vector<int64_t> bareTimer(const std::vector<Ideal> &ideal)
{
    std::vector<int64_t> late;
    late.reserve(ideal.size());
    std::thread t([&] {
        makeThisThreadTimeCritical();
        uint64_t t0 = monotonicMicroseconds() + 100000;
        uint64_t last = UINT64_MAX;
        for (auto &i : ideal) {
            if (i.us == last)
                continue; // one wake-up per distinct time, as the engine does
            last = i.us;
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(t0 + i.us)));
            late.push_back(int64_t(monotonicMicroseconds()) - int64_t(t0 + i.us));
        }
    });
    t.join();
    return late;
}

struct Run {
    Figures engine, bare;
    long lost = 0;
    double cpuPercent = 0, serverPercent = 0; // both processes; the server's share
};

Run runOnce(const std::vector<std::vector<uint8_t>> &song, const std::vector<Ideal> &ideal,
            const std::string &logPath, int timerMs, int seconds, const char *latenessFile)
{
    Run r;
    std::ofstream(logPath, std::ios::trunc);
    X22(26, int16_t(timerMs));
    X21(480);
    X43(250000);
    std::vector<HGLOBAL> blocks;
    for (size_t i = 0; i < song.size(); ++i) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, uint32_t(song[i].size()));
        std::memcpy(GlobalLock(h), song[i].data(), song[i].size());
        GlobalUnlock(h);
        blocks.push_back(h);
        if (!X41(h, int32_t(song[i].size()), int16_t(i + 1)))
            std::fprintf(stderr, "X41 failed: %d\n", X13(nullptr, 0));
    }
    Cpu cpu0 = cpuSeconds();
    if (!X45()) {
        std::fprintf(stderr, "X45 failed: %d\n", X13(nullptr, 0));
        std::exit(1);
    }
    uint64_t start = Engine::instance().scheduler.state().startTimeUs;
    // Asleep until the song's end: the benchmark's own wake-ups would count as the engine's.
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::microseconds(start + ideal.back().us)));
    while (Engine::instance().playing())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Cpu cpu1 = cpuSeconds();
    X16();
    for (HGLOBAL h : blocks)
        GlobalFree(h);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the server finishes its log

    std::vector<int64_t> late;
    FILE *lateness = latenessFile ? std::fopen(latenessFile, "w") : nullptr;
    std::ifstream in(logPath);
    std::string line;
    size_t next = 0;
    while (std::getline(in, line) && next < ideal.size()) {
        size_t sp = line.find(' '), bar = line.find('|');
        if (sp == std::string::npos || bar == std::string::npos)
            continue;
        uint64_t us = std::stoull(line.substr(0, sp));
        std::string hex = line.substr(bar + 1);
        // Messages appear in the song's order; one missing is lost.
        while (next < ideal.size() && hexOf(ideal[next].message) != hex) {
            ++r.lost;
            ++next;
        }
        if (next < ideal.size()) {
            late.push_back(std::max<int64_t>(0, int64_t(us) - int64_t(start + ideal[next].us)));
            if (lateness)
                std::fprintf(lateness, "%llu %lld\n", static_cast<unsigned long long>(ideal[next].us),
                             static_cast<long long>(late.back()));
            ++next;
        }
    }
    r.lost += long(ideal.size() - next);
    if (lateness)
        std::fclose(lateness);
    r.engine = figuresOf(late);
    r.cpuPercent = (cpu1.total() - cpu0.total()) / double(seconds) * 100.0;
    r.serverPercent = (cpu1.server - cpu0.server) / double(seconds) * 100.0;
    std::vector<int64_t> bare = bareTimer(ideal);
    for (auto &b : bare)
        b = std::max<int64_t>(0, b);
    r.bare = figuresOf(bare);
    return r;
}

void print(const char *load, int timerMs, const Run &r)
{
    std::printf("%-5s timer=%2d ms  engine p50=%6.0f p99=%6.0f p99.9=%6.0f max=%6.0f us | bare p50=%6.0f "
                "p99=%6.0f p99.9=%6.0f max=%6.0f us | lost=%ld cpu=%.2f%% (server %.2f%%)\n",
                load, timerMs, r.engine.p50, r.engine.p99, r.engine.p999, r.engine.max, r.bare.p50, r.bare.p99,
                r.bare.p999, r.bare.max, r.lost, r.cpuPercent, r.serverPercent);
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

} // namespace

int main(int argc, char **argv)
{
    int seconds = 20, timerMs = 3;
    std::string idleLateness, busyLateness;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--timer"))
            timerMs = std::clamp(std::atoi(argv[i + 1]), 1, 50);
        else if (!std::strcmp(argv[i], "--lateness")) {
            idleLateness = std::string(argv[i + 1]) + ".idle";
            busyLateness = std::string(argv[i + 1]) + ".busy";
        }
    }
    // The device log in memory when the machine has a memory file system: writing it to
    // a disk would measure the disk's write-back, not the engine.
    char inMemory[] = "/dev/shm/engine-timing-XXXXXX", onDisk[] = "/tmp/engine-timing-XXXXXX";
    const char *made = mkdtemp(inMemory);
    if (!made)
        made = mkdtemp(onDisk);
    if (!made) {
        std::perror("engine_timing: no folder for the device log");
        return 1;
    }
    std::string dir = made;
    std::string logPath = dir + "/devices.log";
    setenv("TONEWIRE_DEVICES", "loopback:1", 1);
    setenv("TONEWIRE_LOG", logPath.c_str(), 1);
    setenv("TONEWIRE_RUNTIME_DIR", (dir + "/run").c_str(), 1);

    std::vector<std::vector<uint8_t>> song;
    for (int t = 0; t < 64; ++t)
        song.push_back(makeTrack(t, seconds));
    std::vector<Ideal> ideal = idealTimes(song, 480, 250000, 240);
    std::printf("song: 64 tracks, %zu messages, %.1f s\n", ideal.size(), double(ideal.back().us) / 1e6);

    MIDIVERSION(nullptr, 0);
    X04(("D0," + std::to_string([] {
             uint16_t s = 0;
             for (const char *p = "Loopback Out 1"; *p; ++p)
                 s = uint16_t(s + int8_t(*p));
             return s;
         }())).c_str());
    bench::quietPasses();

    Run idle = runOnce(song, ideal, logPath, timerMs, seconds, idleLateness.empty() ? nullptr : idleLateness.c_str());
    print("idle", timerMs, idle);

    pid_t spinner = fork();
    if (spinner == 0) {
        for (;;)
            asm volatile("" ::: "memory"); // spins, keeping a core busy
    }
    Run busy = runOnce(song, ideal, logPath, timerMs, seconds, busyLateness.empty() ? nullptr : busyLateness.c_str());
    kill(spinner, SIGKILL);
    waitpid(spinner, nullptr, 0);
    print("busy", timerMs, busy);

    X10();
    X34();
    std::filesystem::remove_all(dir);
    std::printf("ratio_p50=%.2f ratio_p99=%.2f lost=%ld cpu_percent=%.2f\n", ratio(busy.engine.p50, busy.bare.p50),
                ratio(busy.engine.p99, busy.bare.p99), busy.lost, busy.cpuPercent);
    return 0;
}
