// The built-in synth as the MIDI Mapper: a C major chord rendered into a WAV file, then
// checked for level and for the chord's pitches. Also shows that the machine's own MIDI
// back ends (none here: no ALSA sequencer, no JACK server) are probed without harm.
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine_fixture.h"
#include "platform/global_memory.h"

using namespace enginetest;

namespace {

const bool g_environment = [] {
    unsetenv("TONEWIRE_DEVICES");
    setenv("TONEWIRE_SYNTH_WAV", folder().path("synth.wav").c_str(), 1);
    setenv("TONEWIRE_RUNTIME_DIR", folder().path("run").c_str(), 1);
    return true;
}();

struct Wav {
    int rate = 0, channels = 0, bits = 0;
    std::vector<double> mono; // -1..1
};

Wav readWav(const std::string &path)
{
    Wav w;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        return w;
    auto u16 = [&](size_t o) { return b[o] | b[o + 1] << 8; };
    auto u32 = [&](size_t o) { return uint32_t(u16(o)) | uint32_t(u16(o + 2)) << 16; };
    w.channels = u16(22);
    w.rate = static_cast<int>(u32(24));
    w.bits = u16(34);
    uint32_t dataBytes = u32(40);
    size_t frames = std::min<size_t>(dataBytes, b.size() - 44) / 4;
    for (size_t i = 0; i < frames; ++i) {
        int16_t l = static_cast<int16_t>(u16(44 + 4 * i)), r = static_cast<int16_t>(u16(46 + 4 * i));
        w.mono.push_back((l + r) / 65536.0);
    }
    return w;
}

// Strength of one frequency in a stretch of samples (Goertzel).
double power(const std::vector<double> &x, size_t from, size_t n, double hz, int rate)
{
    double k = 2 * std::cos(2 * M_PI * hz / rate), s1 = 0, s2 = 0;
    for (size_t i = from; i < from + n; ++i) {
        // A Hann window keeps neighbouring semitones apart.
        double s0 = x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i - from) / double(n))) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

size_t wavFrames(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    auto size = static_cast<long>(in.tellg());
    return size > 44 ? static_cast<size_t>(size - 44) / 4 : 0;
}

TEST(BuiltInSynth, PlaysACMajorChordIntoTheWavFile)
{
    uint8_t info[TW_INFO_SIZE];
    ASSERT_EQ(MIDIVERSION(info, TW_INFO_SIZE), TW_VERSION);
    X13(nullptr, 0);
    ASSERT_EQ(X04(nullptr), 1) << "a General MIDI soundfont must be installed";
    char name[32];
    ASSERT_EQ(X39(0, name, sizeof name), 65535);

    ASSERT_EQ(X52(0, 0xC0, 0, 0), 1); // acoustic grand piano
    for (int key : {60, 64, 67})
        ASSERT_EQ(X52(0, 0x90, static_cast<int16_t>(key), 100), 1);
    // The synth renders in real time: wait until 0.6 s of the chord are in the file.
    std::string path = folder().path("synth.wav");
    uint32_t deadline = timeGetTime() + 20000;
    while (wavFrames(path) < 44100 * 6 / 10 && timeGetTime() < deadline)
        std::this_thread::yield();
    for (int key : {60, 64, 67})
        ASSERT_EQ(X52(0, 0x80, static_cast<int16_t>(key), 0), 1);
    X34(); // closes the devices: the file is finished

    Wav w = readWav(path);
    ASSERT_EQ(w.rate, 44100);
    ASSERT_EQ(w.channels, 2);
    ASSERT_EQ(w.bits, 16);
    ASSERT_GE(w.mono.size(), 44100u * 6 / 10);

    // Level: the middle of the chord is clearly audible.
    size_t from = 4410, n = 16384;
    double sum = 0;
    for (size_t i = from; i < from + n; ++i)
        sum += w.mono[i] * w.mono[i];
    double rms = std::sqrt(sum / double(n));
    EXPECT_GT(rms, 0.01);

    // Pitch: C4, E4 and G4 each stand far above the semitones between them.
    const double chord[] = {261.63, 329.63, 392.00};
    const double others[] = {277.18, 293.66, 311.13, 349.23, 369.99, 415.30};
    double weakestChordTone = 1e300, strongestOther = 0;
    for (double hz : chord)
        weakestChordTone = std::min(weakestChordTone, power(w.mono, from, n, hz, w.rate));
    for (double hz : others)
        strongestOther = std::max(strongestOther, power(w.mono, from, n, hz, w.rate));
    EXPECT_GT(weakestChordTone, 10 * strongestOther);
}

// The tracks of a Standard MIDI File: the timebase and each track chunk's body.
struct Song {
    int timebase = 0;
    std::vector<std::vector<uint8_t>> tracks;
};

Song readSong(const std::string &path)
{
    Song song;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t o) { return uint32_t(b[o]) << 24 | uint32_t(b[o + 1]) << 16 | uint32_t(b[o + 2]) << 8 | b[o + 3]; };
    if (b.size() < 14 || std::memcmp(b.data(), "MThd", 4))
        return song;
    song.timebase = b[12] << 8 | b[13];
    for (size_t pos = 8 + u32(4); pos + 8 <= b.size();) {
        size_t len = u32(pos + 4);
        if (!std::memcmp(&b[pos], "MTrk", 4) && pos + 8 + len <= b.size())
            song.tracks.emplace_back(b.begin() + long(pos + 8), b.begin() + long(pos + 8 + len));
        pos += 8 + len;
    }
    return song;
}

// Note-ons of a track body: (tick, key).
std::vector<std::pair<uint32_t, int>> noteOns(const std::vector<uint8_t> &d)
{
    std::vector<std::pair<uint32_t, int>> out;
    size_t p = 0;
    uint32_t t = 0;
    uint8_t rs = 0;
    auto vlq = [&] {
        uint32_t v = 0;
        while (p < d.size()) {
            uint8_t c = d[p++];
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80))
                break;
        }
        return v;
    };
    while (p < d.size()) {
        t += vlq();
        uint8_t c = d[p];
        if (c == 0xFF) {
            p += 2;
            p += vlq();
        } else if (c == 0xF0 || c == 0xF7) {
            ++p;
            p += vlq();
        } else {
            if (c & 0x80) {
                rs = c;
                ++p;
            }
            int n = (rs >= 0xC0 && rs <= 0xDF) ? 1 : 2;
            if ((rs & 0xF0) == 0x90 && d[p + 1] > 0)
                out.push_back({t, d[p]});
            p += size_t(n);
        }
    }
    return out;
}

TEST(BuiltInSynth, CorpusSongPlaysWithItsNoteOnsetsInTime)
{
    Song song = readSong(std::string(QV_CORPUS_DIR) + "/jazz-soft/test-c-major-scale.mid");
    if (song.tracks.empty())
        GTEST_SKIP() << "the public test files are not beside the checkout";
    ASSERT_EQ(song.tracks.size(), 1u);
    ASSERT_EQ(song.timebase, 96);

    ASSERT_EQ(MIDIVERSION(nullptr, 0), TW_VERSION);
    X13(nullptr, 0);
    ASSERT_EQ(X04(nullptr), 1);
    Window window;
    ASSERT_EQ(X40(window.hwnd), 1);
    ASSERT_EQ(X49(1, 0), 1);
    ASSERT_EQ(X49(14, 0), 1);
    ASSERT_EQ(X21(96), 1);
    ASSERT_EQ(X43(500000), 1); // the song has no tempo event: 120 beats per minute
    std::vector<HGLOBAL> blocks;
    for (size_t i = 0; i < song.tracks.size(); ++i) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, uint32_t(song.tracks[i].size()));
        std::memcpy(GlobalLock(h), song.tracks[i].data(), song.tracks[i].size());
        GlobalUnlock(h);
        blocks.push_back(h);
        ASSERT_EQ(X41(h, int32_t(song.tracks[i].size()), int16_t(i + 1)), 1);
    }
    ASSERT_EQ(X45(), 1);
    uint32_t deadline = timeGetTime() + 30000;
    while (window.count(TW_MSG_END) == 0 && timeGetTime() < deadline) {
        platform::WaitForMessage(50);
        platform::PumpMessages();
    }
    ASSERT_EQ(window.count(TW_MSG_END), 1);
    // Let the last note ring into the file, then close the devices.
    std::string path = folder().path("synth.wav");
    size_t frames = wavFrames(path);
    while (wavFrames(path) < frames + 44100 / 2 && timeGetTime() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(X16(), 1);
    X10();
    X34();
    for (HGLOBAL h : blocks)
        GlobalFree(h);

    Wav w = readWav(path);
    ASSERT_EQ(w.rate, 44100);
    size_t first = 0;
    while (first < w.mono.size() && std::fabs(w.mono[first]) < 0.005)
        ++first;
    ASSERT_LT(first, w.mono.size());
    auto notes = noteOns(song.tracks[0]);
    ASSERT_EQ(notes.size(), 8u);
    for (auto &[tick, key] : notes) {
        SCOPED_TRACE("key " + std::to_string(key));
        // Where the song puts the note, counted from the first sound in the file.
        size_t at = first + size_t(uint64_t(tick - notes[0].first) * 500000 / 96 * 441 / 10000);
        double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        size_t n = 4096;
        ASSERT_LT(at + 1323 + n, w.mono.size());
        double after = power(w.mono, at + 1323, n, hz, w.rate);         // 30 ms after
        double before = at > n + 441 ? power(w.mono, at - 441 - n, n, hz, w.rate) : 0; // ending 10 ms before
        EXPECT_GT(after, 4 * before);
    }
}

} // namespace
