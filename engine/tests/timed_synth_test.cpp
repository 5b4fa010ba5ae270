// The built-in synth places each message at the sample it is due: the synth rendered by
// hand (no clock) shows where a note starts, that a message without a time never goes
// before one given earlier, that a full queue loses no note-off, and that it hands
// messages straight to the synth when nothing renders any more; the device, rendering
// into a WAV file on the real clock, shows that messages given early sound their due
// times apart. Every check is counted in samples. FluidSynth starts a voice at the start
// of its next 64-sample block, so a note may start up to 63 samples after its due sample.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "devices/backend.h"
#include "devices/hex_log.h"
#include "devices/system_backends.h"
#include "devices/timed_synth.h"

using namespace tonewire;

namespace {

const char *kFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr uint32_t kWoodBlock = 0x7F4C99; // drum channel, high wood block, velocity 127
constexpr int kBlock = 64;                // FluidSynth's block of samples

std::unique_ptr<TimedSynth> makeSynth()
{
    if (::access(kFont, R_OK) != 0)
        return nullptr;
    return TimedSynth::make(kFont);
}

// Renders frames in pieces of uneven sizes (as audio drivers ask for them); returns the
// louder channel's magnitude per frame.
std::vector<int> render(TimedSynth &synth, int frames)
{
    std::vector<int> level;
    std::vector<int16_t> buf(2 * 4096);
    const int pieces[] = {1000, 333, 4096, 64, 1, 2500};
    for (int i = 0; frames > 0; ++i) {
        int n = std::min(frames, pieces[i % 6]);
        synth.renderS16(buf.data(), n);
        for (int f = 0; f < n; ++f)
            level.push_back(std::max(std::abs(int(buf[2 * f])), std::abs(int(buf[2 * f + 1]))));
        frames -= n;
    }
    return level;
}

// The first frame at or above threshold from frame from on; -1 when there is none.
long firstLoud(const std::vector<int> &level, int threshold, size_t from = 0)
{
    for (size_t i = from; i < level.size(); ++i)
        if (level[i] >= threshold)
            return long(i);
    return -1;
}

double rms(const std::vector<int> &level, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(level[i]) * level[i];
    return std::sqrt(sum / double(to - from));
}

TEST(TimedSynth, StartsANoteAtTheSampleItIsDue)
{
    auto reference = makeSynth();
    if (!reference)
        GTEST_SKIP() << "the General MIDI soundfont is not installed";
    // A note due at sample 0 starts with the first block: how far into its attack the
    // level first reaches the threshold.
    const int threshold = 2000;
    reference->post(0, kWoodBlock);
    const long attack = firstLoud(render(*reference, 4000), threshold);
    ASSERT_GE(attack, 0);

    const uint64_t cases[] = {4410, 4416, 4417, 4479, 4480, 13230, 20001};
    for (uint64_t due : cases) {
        SCOPED_TRACE("due at sample " + std::to_string(due));
        auto synth = makeSynth();
        ASSERT_TRUE(synth);
        synth->post(due, kWoodBlock);
        std::vector<int> level = render(*synth, int(due) + 4000);
        long onset = firstLoud(level, threshold);
        EXPECT_GE(onset, long(due) + attack);
        EXPECT_LT(onset, long(due) + attack + kBlock);
    }
}

TEST(TimedSynth, AMessageWithoutATimeFollowsThoseGivenBefore)
{
    // A held organ note due at sample 5000, then a message meant to end it given without a
    // time (as at the end of a pass): it takes effect there, not at once, so the note
    // does not sound on after it.
    struct Case {
        const char *name;
        uint32_t ender;
    };
    const Case cases[] = {
        {"all sounds off", 0x0078B0},
        {"all notes off", 0x007BB0},
        {"system reset", 0xFF},
        {"its note off", 0x003C80},
    };
    auto held = makeSynth();
    if (!held)
        GTEST_SKIP() << "the General MIDI soundfont is not installed";
    held->post(0, 0x10C0); // drawbar organ
    held->post(5000, 0x643C90);
    const double sounding = rms(render(*held, 40000), 20000, 40000);
    ASSERT_GT(sounding, 500);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto synth = makeSynth();
        ASSERT_TRUE(synth);
        synth->post(0, 0x10C0);
        synth->post(5000, 0x643C90);
        synth->post(0, c.ender);
        std::vector<int> level = render(*synth, 40000);
        EXPECT_LT(rms(level, 20000, 40000), sounding / 100);
    }
}

TEST(TimedSynth, AFullQueueMakesTheSenderWaitAndLosesNoNoteOff)
{
    auto synth = makeSynth();
    if (!synth)
        GTEST_SKIP() << "the General MIDI soundfont is not installed";
    synth->post(0, 0x10C0); // drawbar organ: a held note sounds until its note off
    std::atomic<bool> done{false};
    std::atomic<unsigned> given{0};
    // The renderer starts once the queue is full (the program change and kSlots - 1 notes'
    // messages fill it).
    std::thread renderer([&] {
        while (given.load() < TimedSynth::kSlots - 1)
            std::this_thread::yield();
        std::vector<int16_t> buf(2 * 256);
        while (!done.load())
            synth->renderS16(buf.data(), 256);
    });
    // A note a block, ended half a block later (FluidSynth leaves a voice sounding now
    // and then when notes of one key start and end several times within one block).
    const unsigned notes = 3 * TimedSynth::kSlots;
    for (unsigned i = 0; i < notes; ++i) {
        uint32_t key = 36 + i % 48;
        synth->post(uint64_t(i) * kBlock, 0x400090 | key << 8);
        ++given;
        synth->post(uint64_t(i) * kBlock + kBlock / 2, 0x000080 | key << 8);
        ++given;
    }
    while (synth->renderedFrames() <= synth->lastPostedFrame())
        std::this_thread::yield();
    done = true;
    renderer.join();
    render(*synth, TimedSynth::kSampleRate); // every released note dies away
    EXPECT_EQ(synth->activeVoices(), 0);
}

TEST(TimedSynth, WhenNothingRendersAFullQueueHandsMessagesStraightToTheSynth)
{
    // An audio output that stopped asking for sound: the sender neither waits for ever
    // nor loses what it gives.
    auto synth = makeSynth();
    if (!synth)
        GTEST_SKIP() << "the General MIDI soundfont is not installed";
    for (unsigned i = 0; i < TimedSynth::kSlots; ++i)
        synth->post(0, 0x0007B0); // channel volume, filling the queue
    for (uint32_t key : {60, 64, 67})
        synth->post(0, 0x640090 | key << 8);
    EXPECT_EQ(synth->activeVoices(), 3);
}

// A 16-bit stereo WAV file as the louder channel's magnitude per frame.
std::vector<int> readWav(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int> level;
    for (size_t i = 44; i + 4 <= b.size(); i += 4) {
        int16_t l, r;
        std::memcpy(&l, &b[i], 2);
        std::memcpy(&r, &b[i + 2], 2);
        level.push_back(std::max(std::abs(int(l)), std::abs(int(r))));
    }
    return level;
}

TEST(BuiltInSynthDevice, PlaysMessagesGivenEarlyTheirDueTimesApart)
{
    char dir[] = "/tmp/timed-synth-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string wav = std::string(dir) + "/synth.wav";
    setenv("TONEWIRE_SYNTH_WAV", wav.c_str(), 1);
    std::unique_ptr<Backend> backend = makeSynthBackend();
    if (!backend)
        GTEST_SKIP() << "the General MIDI soundfont is not installed";
    std::unique_ptr<OutputDevice> device;
    ASSERT_EQ(backend->openOutput(0, device), kDriverOk);
    // Three notes handed over at once, due 100 ms and 60 ms apart (4,410 and 2,646
    // samples): each is placed at its own time, not when it was handed over.
    const uint64_t first = monotonicMicroseconds() + 100000;
    const uint64_t due[] = {first, first + 100000, first + 160000};
    for (uint64_t t : due)
        ASSERT_EQ(device->shortMsgAt(kWoodBlock, t), kDriverOk);
    // The file follows the clock: wait until it runs past the last note, then close it.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         std::chrono::steady_clock::now() < deadline && monotonicMicroseconds() < first + 400000;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    device.reset();
    unsetenv("TONEWIRE_SYNTH_WAV");

    std::vector<int> level = readWav(wav);
    std::remove(wav.c_str());
    rmdir(dir);
    const int threshold = 2000;
    std::vector<long> onsets;
    for (long at = firstLoud(level, threshold); at >= 0 && onsets.size() < 4;) {
        onsets.push_back(at);
        at = firstLoud(level, threshold, size_t(at) + 2000); // past the wood block's attack
    }
    ASSERT_EQ(onsets.size(), 3u);
    EXPECT_NEAR(double(onsets[1] - onsets[0]), 4410, kBlock);
    EXPECT_NEAR(double(onsets[2] - onsets[1]), 2646, kBlock);
}

} // namespace
