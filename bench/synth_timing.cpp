// Where the built-in synthesizer's notes land, against where the song puts them.
//
// A song of short percussive notes (a wood block on the drum channel, irregularly spaced
// with silence between them, and a tempo change half-way) is rendered at 44,100 samples a
// second, 16-bit stereo, these ways:
//
//   engine   through the engine, the device server and the built-in synthesizer on the
//            real clock; the synthesizer renders into a WAV file (TONEWIRE_SYNTH_WAV)
//            paced by the clock, since these machines have no sound card;
//   player   FluidSynth's own MIDI file player on the same file, rendered offline;
//   exact    the song's messages handed to FluidSynth offline, each after rendering up
//            to its own sample: as exactly as the synthesizer can place them (the
//            average of 16 renderings at different phases of its 64-sample grid);
//   exact'   the same at the phase the engine's rendering had (see phaseOf()): note for
//            note what the engine gives when it places every message at its sample.
//
// Each note's onset is found in the audio (see onsets(); every note is the same sound, so
// the onset lies a fixed distance after the voice starts) and compared with the note's
// ideal time, which comes from the engine's scheduler run on a virtual clock over the
// same song (the song's own tempo as the engine holds it). A constant delay (the
// synthesizer's output latency, where the file starts) does not matter: the figures are
// the spread of (onset - ideal) around its median, p50 and p99 in microseconds. "shift"
// is the least deviation after the tempo change minus the least before (see measure()):
// notes that keep their place against the song's tempo show 0 give or take where the
// grid happens to fall, up to some 40 us at one phase; the exact' row shows what exact
// placement gives at the engine's phase, and the exact row (16 phases) about 0.
//
//   synth_timing [--notes N] [--key K] [--keep DIR]
//
// --keep writes the renderings and the song to DIR. The last line gives the figures as
// name=value pairs, among them in_block: how many of the engine's notes started in the
// synthesizer's block of their due sample (all, when every message was placed at its
// sample), and missing: notes whose onset was not found near its time.
#include <fluidsynth.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_ideal.h"
#include "engine.h"
#include "platform/global_memory.h"
#include "scheduler.h"
#include "tonewire.h"

using namespace tonewire;
using bench::Ideal;
using bench::idealTimes;
using bench::vlq;

namespace {

constexpr int kRate = 44100;
constexpr int kTimebase = 480;
constexpr uint32_t kFirstTempo = 500000;  // 120 beats per minute
constexpr uint32_t kSecondTempo = 368000; // about 163 beats per minute, not a round figure

struct Song {
    std::vector<std::vector<uint8_t>> tracks; // chunk bodies: the tempo track, the notes
    int notes = 0;
    int changeAt = 0; // the index of the first note after the tempo change
};

// Notes 90 to 160 ticks apart (94 to 167 ms before the tempo change, 69 to 123 ms after),
// from a fixed pseudo-random sequence so that the notes fall at every phase of the
// synthesizer's blocks.
Song makeSong(int notes, int key)
{
    Song s;
    s.notes = notes;
    s.changeAt = notes / 2;
    std::vector<uint32_t> ticks;
    uint32_t t = kTimebase, seed = 12345;
    for (int i = 0; i < notes; ++i) {
        ticks.push_back(t);
        seed = seed * 1103515245u + 12345u;
        t += 90 + (seed >> 16) % 71;
    }
    // The tempo changes between two notes, 40 ticks before the first note after it.
    uint32_t changeTick = ticks[size_t(s.changeAt)] - 40;
    std::vector<uint8_t> tempo;
    auto putTempo = [&](uint32_t delta, uint32_t us) {
        vlq(tempo, delta);
        tempo.insert(tempo.end(), {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
    };
    putTempo(0, kFirstTempo);
    putTempo(changeTick, kSecondTempo);
    vlq(tempo, 0);
    tempo.insert(tempo.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> b;
    uint32_t last = 0;
    for (uint32_t on : ticks) {
        vlq(b, on - last);
        b.insert(b.end(), {0x99, uint8_t(key), 127});
        vlq(b, 30);
        b.insert(b.end(), {0x89, uint8_t(key), 0});
        last = on + 30;
    }
    vlq(b, kTimebase);
    b.insert(b.end(), {0xFF, 0x2F, 0x00});
    s.tracks = {tempo, b};
    return s;
}

std::vector<uint8_t> smfBytes(const Song &s)
{
    std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, uint8_t(s.tracks.size()),
                              uint8_t(kTimebase >> 8), uint8_t(kTimebase & 0xFF)};
    for (auto &t : s.tracks) {
        uint32_t n = uint32_t(t.size());
        f.insert(f.end(), {'M', 'T', 'r', 'k', uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        f.insert(f.end(), t.begin(), t.end());
    }
    return f;
}

std::vector<uint64_t> noteOnTimes(const std::vector<Ideal> &ideal)
{
    std::vector<uint64_t> on;
    for (auto &i : ideal)
        if ((i.message & 0xF0) == 0x90 && ((i.message >> 16) & 0x7F))
            on.push_back(i.us);
    return on;
}

// Loudness per frame: the larger of the two channels' magnitudes.
using Envelope = std::vector<int>;

void appendFrames(Envelope &env, const int16_t *lr, size_t frames)
{
    for (size_t i = 0; i < frames; ++i)
        env.push_back(std::max(std::abs(int(lr[2 * i])), std::abs(int(lr[2 * i + 1]))));
}

Envelope readWav(const std::string &path)
{
    Envelope env;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        return env;
    std::vector<int16_t> lr((b.size() - 44) / 2);
    std::memcpy(lr.data(), b.data() + 44, lr.size() * 2);
    appendFrames(env, lr.data(), lr.size() / 2);
    return env;
}

void writeWav(const std::string &path, const std::vector<int16_t> &lr)
{
    auto put32 = [](std::vector<uint8_t> &h, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h.push_back(uint8_t(v >> (8 * i)));
    };
    uint32_t data = uint32_t(lr.size() * 2);
    std::vector<uint8_t> h = {'R', 'I', 'F', 'F'};
    put32(h, 36 + data);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0});
    put32(h, kRate);
    put32(h, kRate * 4);
    h.insert(h.end(), {4, 0, 16, 0, 'd', 'a', 't', 'a'});
    put32(h, data);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(h.data()), std::streamsize(h.size()));
    out.write(reinterpret_cast<const char *>(lr.data()), std::streamsize(data));
}

// Onsets, in frames. A note is found where the sound rises to a quarter of the peak after
// at least 40 ms below that; its onset is the first frame in the 2 ms before that which
// reaches a twelfth of the peak (above the previous note's tail, and early in the attack,
// where every note rises alike).
std::vector<size_t> onsets(const Envelope &env)
{
    std::vector<size_t> found;
    int peak = env.empty() ? 0 : *std::max_element(env.begin(), env.end());
    if (peak == 0)
        return found;
    const int gate = peak / 4, start = peak / 12;
    const size_t quiet = size_t(kRate) * 40 / 1000, back = size_t(kRate) * 2 / 1000;
    size_t lastLoud = 0;
    bool any = false;
    for (size_t i = 0; i < env.size(); ++i) {
        if (env[i] < gate)
            continue;
        if (!any || i - lastLoud > quiet) {
            size_t j = i > back ? i - back : 0;
            while (env[j] < start)
                ++j;
            found.push_back(j);
        }
        lastLoud = i;
        any = true;
    }
    return found;
}

struct Figures {
    double p50 = 0, p99 = 0, shift = 0;
    int matched = 0, missing = 0, extra = 0;
    std::vector<std::pair<size_t, size_t>> pairs; // (note, onset frame) of the notes found
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

constexpr size_t kWarmUp = 3; // notes left out of the figures

// Pairs every ideal note with the onset nearest to where the first note's delay puts it
// (within 20 ms), then measures the spread of the deviations around their median. The
// first notes only find the delay: the synthesizer's first voices start softer, so their
// onsets are found a few samples later than the others'.
Figures measure(const std::vector<size_t> &found, const std::vector<uint64_t> &ideal, int changeAt)
{
    Figures f;
    if (found.empty() || ideal.size() <= kWarmUp || changeAt <= int(kWarmUp) || changeAt >= int(ideal.size())) {
        f.missing = int(ideal.size());
        return f;
    }
    auto usOf = [](size_t frame) { return double(frame) * 1e6 / kRate; };
    const double delay = usOf(found[0]) - double(ideal[0]);
    std::vector<double> dev, before, after;
    size_t j = 0;
    for (size_t i = kWarmUp; i < ideal.size(); ++i) {
        double want = double(ideal[i]) + delay;
        while (j + 1 < found.size() && usOf(found[j + 1]) <= want)
            ++j;
        size_t best = j;
        if (j + 1 < found.size() && std::fabs(usOf(found[j + 1]) - want) < std::fabs(usOf(found[j]) - want))
            best = j + 1;
        double d = usOf(found[best]) - double(ideal[i]);
        if (std::fabs(d - delay) > 20000) {
            ++f.missing;
            continue;
        }
        dev.push_back(d);
        (int(i) < changeAt ? before : after).push_back(d);
        f.pairs.emplace_back(i, found[best]);
    }
    f.matched = int(dev.size());
    f.extra = std::max(0, int(found.size()) - int(kWarmUp) - f.matched);
    double m = median(dev);
    std::vector<double> spread;
    for (double d : dev)
        spread.push_back(std::fabs(d - m));
    f.p50 = percentile(spread, 0.5);
    f.p99 = percentile(spread, 0.99);
    // The earliest notes on each side: the synthesizer starts a voice at the start of its
    // next 64-sample block, an error spread evenly over 1.45 ms that only ever delays a
    // note (as does a late delivery), so of 150 notes the earliest sit near where the notes
    // are meant to be (10 us on average, up to some 40 us). A median or a mean would
    // wander by 100 us and more.
    if (!before.empty() && !after.empty())
        f.shift = *std::min_element(after.begin(), after.end()) - *std::min_element(before.begin(), before.end());
    return f;
}

// Where a rendering put the song on the synthesizer's grid. A message handed over at
// frame f starts its voice at the first block start at or after f; every voice's onset
// lies the same few frames (attack) after its block's start. Placed exactly, note i is
// handed over at frame offset + ideal_i (offset: where the song starts in the file), so
// its block is known once offset is; the offset that puts the most notes in their own
// block is taken. fit counts those notes: all of them when every message was placed at
// its sample, fewer when some arrived late.
struct Phase {
    double offset = 0;
    int fit = 0;
};

Phase phaseOf(const Figures &f, const std::vector<uint64_t> &ideal)
{
    Phase best;
    if (f.pairs.empty())
        return best;
    int count[64] = {};
    for (auto &[i, frame] : f.pairs)
        ++count[frame % 64];
    const int attack = int(std::max_element(count, count + 64) - count);
    auto frames = [](uint64_t us) { return double(us) * kRate / 1e6; };
    auto blockOf = [&](size_t onset) { return std::llround((double(onset) - attack) / 64.0) * 64; };
    const double first = double(blockOf(f.pairs[0].second)) - frames(ideal[f.pairs[0].first]);
    int runStart = -1, bestRun = 0;
    // Offsets a quarter of a frame apart across one block; the middle of the best run.
    for (int step = 0; step <= 4 * 64 + 1; ++step) {
        const double offset = first - 64 + step / 4.0;
        int fit = 0;
        for (auto &[i, onset] : f.pairs) {
            const double at = std::round(offset + frames(ideal[i]));
            const int64_t block = blockOf(onset);
            fit += at > double(block - 64) && at <= double(block);
        }
        if (fit > best.fit) {
            best = Phase{offset, fit};
            runStart = step;
            bestRun = 1;
        } else if (fit == best.fit && runStart + bestRun == step) {
            ++bestRun;
            best.offset = first - 64 + (runStart + (bestRun - 1) / 2.0) / 4.0;
        }
    }
    return best;
}

// A synthesizer set up as the engine's built-in one is.
struct Synth {
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    explicit Synth(const char *font)
    {
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", kRate);
        fluid_settings_setnum(settings, "synth.gain", 0.8);
        synth = new_fluid_synth(settings);
        if (fluid_synth_sfload(synth, font, 1) == FLUID_FAILED) {
            std::fprintf(stderr, "synth_timing: cannot load %s\n", font);
            std::exit(1);
        }
    }
    ~Synth()
    {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
    }
    void render(std::vector<int16_t> &lr, int frames)
    {
        size_t at = lr.size();
        lr.resize(at + size_t(frames) * 2);
        fluid_synth_write_s16(synth, frames, lr.data() + at, 0, 2, lr.data() + at, 1, 2);
    }
    void apply(uint32_t m)
    {
        int status = m & 0xFF, ch = status & 0x0F, d1 = (m >> 8) & 0x7F, d2 = (m >> 16) & 0x7F;
        switch (status & 0xF0) {
        case 0x80: fluid_synth_noteoff(synth, ch, d1); break;
        case 0x90: d2 ? fluid_synth_noteon(synth, ch, d1, d2) : fluid_synth_noteoff(synth, ch, d1); break;
        case 0xB0: fluid_synth_cc(synth, ch, d1, d2); break;
        case 0xC0: fluid_synth_program_change(synth, ch, d1); break;
        default: break;
        }
    }
};

// FluidSynth's own file player, driven by the synthesizer's sample clock.
std::vector<int16_t> renderWithPlayer(const char *font, const std::string &midiPath)
{
    Synth s(font);
    fluid_player_t *player = new_fluid_player(s.synth);
    fluid_player_add(player, midiPath.c_str());
    fluid_player_play(player);
    std::vector<int16_t> lr;
    while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING)
        s.render(lr, 512);
    s.render(lr, kRate / 2);
    delete_fluid_player(player);
    return lr;
}

// Every message handed over after rendering up to its own sample.
// The synthesizer starts voices on its grid of 64 samples, so where the song falls on
// that grid (phase, in samples) changes which notes are late by how much.
std::vector<int16_t> renderExact(const char *font, const std::vector<Ideal> &ideal, double phase)
{
    Synth s(font);
    std::vector<int16_t> lr;
    const double lead = kRate / 10 + phase; // a little silence first, like the others have
    for (auto &i : ideal) {
        uint64_t frame = uint64_t(std::llround(lead + double(i.us) * kRate / 1e6));
        uint64_t have = lr.size() / 2;
        if (frame > have)
            s.render(lr, int(frame - have));
        s.apply(i.message);
    }
    s.render(lr, kRate / 2);
    return lr;
}

// The song through the engine and the device server onto the built-in synthesizer, whose
// rendering goes to wavPath.
bool playThroughEngine(const Song &song, const std::vector<Ideal> &ideal)
{
    if (MIDIVERSION(nullptr, 0) != TW_VERSION)
        return false;
    X13(nullptr, 0);
    if (X04(nullptr) != 1) { // port 0 on the MIDI Mapper: the built-in synthesizer
        std::fprintf(stderr, "synth_timing: no built-in synthesizer (error %d)\n", X13(nullptr, 0));
        return false;
    }
    bench::quietPasses();
    X21(kTimebase);
    X43(int32_t(kFirstTempo));
    std::vector<HGLOBAL> blocks;
    for (size_t i = 0; i < song.tracks.size(); ++i) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, uint32_t(song.tracks[i].size()));
        std::memcpy(GlobalLock(h), song.tracks[i].data(), song.tracks[i].size());
        GlobalUnlock(h);
        blocks.push_back(h);
        if (!X41(h, int32_t(song.tracks[i].size()), int16_t(i + 1))) {
            std::fprintf(stderr, "synth_timing: X41 failed: %d\n", X13(nullptr, 0));
            return false;
        }
    }
    // A moment for the synthesizer's output to settle before the song starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (!X45()) {
        std::fprintf(stderr, "synth_timing: X45 failed: %d\n", X13(nullptr, 0));
        return false;
    }
    uint64_t start = Engine::instance().scheduler.state().startTimeUs;
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::microseconds(start + ideal.back().us)));
    while (Engine::instance().playing())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The last note rings out before the device closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    X16();
    X10();
    for (HGLOBAL h : blocks)
        GlobalFree(h);
    X34(); // the last client leaves: the server closes the synthesizer and its file
    return true;
}

void print(const char *name, const Figures &f)
{
    std::printf("%-8s p50=%6.0f p99=%6.0f us  shift=%6.0f us  notes=%d missing=%d extra=%d\n", name, f.p50, f.p99,
                f.shift, f.matched, f.missing, f.extra);
}

} // namespace

int main(int argc, char **argv)
{
    int notes = 300, key = 76; // high wood block: a sharp attack and a short decay
    std::string keep;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--notes"))
            notes = std::clamp(std::atoi(argv[i + 1]), 10, 5000);
        else if (!std::strcmp(argv[i], "--key"))
            key = std::clamp(std::atoi(argv[i + 1]), 0, 127);
        else if (!std::strcmp(argv[i], "--keep"))
            keep = argv[i + 1];
    }
    const char *font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (::access(font, R_OK) != 0) {
        std::fprintf(stderr, "synth_timing: %s is missing (timgm6mb-soundfont)\n", font);
        return 1;
    }
    char made[] = "/tmp/synth-timing-XXXXXX";
    if (!mkdtemp(made)) {
        std::perror("synth_timing: no temporary folder");
        return 1;
    }
    const std::string dir = made;
    const std::string out = keep.empty() ? dir : keep;
    std::filesystem::create_directories(out);

    Song song = makeSong(notes, key);
    std::vector<Ideal> ideal = idealTimes(song.tracks, kTimebase, int32_t(kFirstTempo), 120);
    std::vector<uint64_t> ideals = noteOnTimes(ideal);
    const std::string midiPath = out + "/song.mid";
    {
        std::vector<uint8_t> bytes = smfBytes(song);
        std::ofstream(midiPath, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                        std::streamsize(bytes.size()));
    }
    std::printf("song: %d notes, %.1f s, tempo change after note %d (%u -> %u us a quarter)\n", notes,
                double(ideal.back().us) / 1e6, song.changeAt, kFirstTempo, kSecondTempo);

    // FluidSynth's messages go nowhere: the engine's synthesizer is quiet too.
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
        fluid_set_log_function(level, nullptr, nullptr);

    const std::string engineWav = out + "/engine.wav";
    setenv("TONEWIRE_SYNTH_WAV", engineWav.c_str(), 1);
    setenv("TONEWIRE_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    unsetenv("TONEWIRE_DEVICES");
    if (!playThroughEngine(song, ideal))
        return 1;
    // The server writes the end of the file as it exits.
    Envelope engineEnv;
    for (int tries = 0; tries < 50; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Envelope again = readWav(engineWav);
        if (!again.empty() && again.size() == engineEnv.size())
            break;
        engineEnv = std::move(again);
    }

    std::vector<int16_t> player = renderWithPlayer(font, midiPath);
    if (!keep.empty())
        writeWav(out + "/player.wav", player);
    Envelope playerEnv;
    appendFrames(playerEnv, player.data(), player.size() / 2);
    // Exact placement at 16 phases of the synthesizer's grid, averaged: the figure one
    // rendering at an unknown phase (as the engine's is) comes near.
    Figures x;
    const int phases = 16;
    for (int k = 0; k < phases; ++k) {
        std::vector<int16_t> exact = renderExact(font, ideal, k * 4.0);
        if (!keep.empty() && k == 0)
            writeWav(out + "/exact.wav", exact);
        Envelope env;
        appendFrames(env, exact.data(), exact.size() / 2);
        Figures one = measure(onsets(env), ideals, song.changeAt);
        x.p50 += one.p50 / phases;
        x.p99 += one.p99 / phases;
        x.shift += one.shift / phases;
        x.matched += one.matched;
        x.missing += one.missing;
        x.extra += one.extra;
    }
    x.matched /= phases;

    Figures e = measure(onsets(engineEnv), ideals, song.changeAt);
    Figures p = measure(onsets(playerEnv), ideals, song.changeAt);
    // Exact placement at the phase the engine's rendering had: note for note what the
    // engine would give if it placed every message at its sample.
    Phase phase = phaseOf(e, ideals);
    Figures same;
    {
        double k = std::fmod(phase.offset - kRate / 10, 64.0);
        std::vector<int16_t> exact = renderExact(font, ideal, k < 0 ? k + 64 : k);
        if (!keep.empty())
            writeWav(out + "/exact_engine_phase.wav", exact);
        Envelope env;
        appendFrames(env, exact.data(), exact.size() / 2);
        same = measure(onsets(env), ideals, song.changeAt);
    }
    std::printf("spread of (onset - ideal) around its median:\n");
    print("engine", e);
    print("player", p);
    print("exact", x);
    print("exact'", same);
    std::printf("engine notes in the block of their due sample: %d of %d\n", phase.fit, e.matched);
    std::printf("engine_p50=%.0f engine_p99=%.0f player_p50=%.0f player_p99=%.0f exact_p50=%.0f exact_p99=%.0f "
                "exact_engine_phase_p50=%.0f exact_engine_phase_p99=%.0f engine_shift_us=%.0f "
                "exact_engine_phase_shift_us=%.0f in_block=%d/%d missing=%d\n",
                e.p50, e.p99, p.p50, p.p99, x.p50, x.p99, same.p50, same.p99, e.shift, same.shift, phase.fit,
                e.matched, e.missing);
    if (keep.empty())
        std::filesystem::remove_all(dir);
    else
        std::filesystem::remove_all(dir + "/run");
    return 0;
}
