// The built-in synth as the MIDI Mapper: a C major chord rendered into a WAV file, then
// checked for level and for the chord's pitches. Also shows that the machine's own MIDI
// back ends (none here: no ALSA sequencer, no JACK server) are probed without harm.
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine_fixture.h"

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

} // namespace
