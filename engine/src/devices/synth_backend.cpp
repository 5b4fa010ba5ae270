// The built-in General MIDI synthesizer (FluidSynth), listed as the MIDI Mapper so that
// songs sound on a machine without MIDI hardware. It plays through the desktop's audio
// output; when TONEWIRE_SYNTH_WAV names a file, or no audio output can be opened, it
// renders in real time into a WAV file instead. Either way each message sounds at the
// sample of its due time (see SynthOutput and timed_synth.h), not when it arrives.
#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "hex_log.h"
#include "host_protocol.h"
#include "system_backends.h"
#include "timed_synth.h"

namespace tonewire {
namespace {

constexpr const char *kSynthName = "Built-in Synth (MIDI Mapper)";
constexpr int kSampleRate = TimedSynth::kSampleRate;
// Without a file named by the user the fallback file stops growing after ten minutes.
constexpr uint64_t kFallbackLimitFrames = uint64_t(kSampleRate) * 600;

std::string findSoundfont()
{
    if (const char *env = std::getenv("QUAVERLY_SOUNDFONT"); env && *env)
        return ::access(env, R_OK) == 0 ? env : "";
    for (const char *p : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                          "/usr/share/sounds/sf2/FluidR3_GM.sf2"})
        if (::access(p, R_OK) == 0)
            return p;
    return "";
}

// In the user's private runtime folder, never at a guessable path in a shared folder.
std::string fallbackWavPath()
{
    std::string why;
    std::string dir = runtimeFolder(why);
    return dir.empty() ? "" : dir + "/synth.wav";
}

// A 16-bit stereo WAV file written as audio is rendered; the header's sizes are fixed
// when it is closed.
class WavWriter {
public:
    bool open(const std::string &path)
    {
        m_file = std::fopen(path.c_str(), "wb");
        if (!m_file)
            return false;
        writeHeader(0);
        return true;
    }
    void append(const int16_t *frames, size_t count)
    {
        std::fwrite(frames, sizeof(int16_t) * 2, count, m_file);
        m_frames += count;
        // Keep the header current so that a reader sees a valid file at any time.
        long pos = std::ftell(m_file);
        writeHeader(m_frames);
        std::fseek(m_file, pos, SEEK_SET);
        std::fflush(m_file);
    }
    void close()
    {
        if (!m_file)
            return;
        writeHeader(m_frames);
        std::fclose(m_file);
        m_file = nullptr;
    }
    uint64_t frames() const { return m_frames; }

private:
    void put32(uint8_t *p, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void writeHeader(uint64_t frames)
    {
        uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
        uint32_t data = static_cast<uint32_t>(frames * 4);
        put32(h + 4, 36 + data);
        put32(h + 24, kSampleRate);
        put32(h + 28, kSampleRate * 4);
        h[32] = 4;
        h[34] = 16;
        h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
        put32(h + 40, data);
        std::fseek(m_file, 0, SEEK_SET);
        std::fwrite(h, 1, sizeof h, m_file);
    }
    std::FILE *m_file = nullptr;
    uint64_t m_frames = 0;
};

void quietLog(int, const char *, void *) {}

// ALSA's library prints its configuration errors itself when there is no sound card;
// the engine says once, in its own words, where the sound goes instead.
void quietAlsa(const char *, int, const char *, int, const char *, ...) {}

// Messages are placed at the sample they are due at (see timed_synth.h). The sound lags
// the clock by kLeadUs on top of the audio output's own buffering, so that a message the
// device is handed a little late (a thread woke late) still finds its sample ahead of
// what is rendered. Messages without a time go as soon as they can, after those given
// before them.
class SynthOutput : public OutputDevice {
public:
    static constexpr int64_t kLeadUs = 20000;

    explicit SynthOutput(std::unique_ptr<TimedSynth> synth) : m_synth(std::move(synth)) {}
    ~SynthOutput() override
    {
        if (m_driver) {
            delete_fluid_audio_driver(m_driver);
            m_synth->applyAll();
        }
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_stop = true;
            }
            m_wake.notify_all();
            m_thread.join();
            // Everything handed over is in the file, and the file runs up to now.
            renderFile(std::max(fileTargetNow(), m_synth->lastPostedFrame() + 1));
            m_wav.close();
        }
    }

    // Plays through the audio output, or renders into a file (see the file comment).
    bool start()
    {
        const char *wav = std::getenv("TONEWIRE_SYNTH_WAV");
        std::string path;
        if (wav && *wav) {
            path = wav;
        } else {
            m_anchorUs.store(int64_t(monotonicMicroseconds()) - kLeadUs);
            m_driver = new_fluid_audio_driver2(m_synth->settings(), &SynthOutput::audioCallback, this);
            if (m_driver)
                return true;
            path = fallbackWavPath();
            if (path.empty())
                return false;
            m_limited = true;
            static std::once_flag once;
            std::call_once(once, [&] {
                std::fprintf(stderr, "tonewire: no audio output could be opened; the built-in synth renders into %s\n",
                             path.c_str());
            });
        }
        if (!m_wav.open(path))
            return false;
        // The file's first sample is now; a message due now lands kLeadUs into it.
        m_startUs = int64_t(monotonicMicroseconds());
        m_anchorUs.store(m_startUs - kLeadUs);
        m_thread = std::thread([this] { renderLoop(); });
        return true;
    }

    int shortMsg(uint32_t message) override { return shortMsgAt(message, 0); }

    int shortMsgAt(uint32_t message, uint64_t dueUs) override
    {
        m_synth->post(frameOf(dueUs), message);
        return kDriverOk;
    }

    int longMsg(const uint8_t *data, size_t size) override { return longMsgAt(data, size, 0); }

    int longMsgAt(const uint8_t *data, size_t size, uint64_t dueUs) override
    {
        m_synth->postSysex(frameOf(dueUs), data, size); // never before what was given before
        return kDriverOk;
    }

    int cachePatches(bool drums, uint16_t masks[128]) override
    {
        // Every program of the soundfont is in memory already; programs it lacks are
        // reported as not loaded.
        if (drums)
            return kDriverOk;
        fluid_sfont_t *font = fluid_synth_get_sfont(m_synth->synth(), 0);
        for (int p = 0; p < 128; ++p)
            if (masks[p] && (!font || !fluid_sfont_get_preset(font, 0, p)))
                masks[p] = 0;
        return kDriverOk;
    }

private:
    // The sample a message due at dueUs (monotonic microseconds) is played at; 0, for a
    // time already past the mapping's start, means as soon as possible.
    uint64_t frameOf(uint64_t dueUs) const
    {
        const int64_t anchor = m_anchorUs.load(std::memory_order_acquire);
        if (int64_t(dueUs) <= anchor)
            return 0;
        return (uint64_t(int64_t(dueUs) - anchor) * TimedSynth::kSampleRate + 500000) / 1000000;
    }

    // The audio driver's thread asks for the next frames. The mapping from the clock to
    // samples is kept so that the messages due now land kLeadUs after the frames asked
    // for now: set at the first call, then moved a 32nd of the way to where this call
    // puts it (the calls come early or late by a little each time, and the sound card's
    // clock and ours drift apart slowly), and set again when the driver jumps (a buffer
    // filled at once, a pause).
    static int audioCallback(void *data, int len, int nfx, float *fx[], int nout, float *out[])
    {
        auto *self = static_cast<SynthOutput *>(data);
        const int64_t rendered = int64_t(self->m_synth->renderedFrames());
        const int64_t want = int64_t(monotonicMicroseconds()) - rendered * 1000000 / TimedSynth::kSampleRate - kLeadUs;
        int64_t anchor = self->m_anchorUs.load(std::memory_order_relaxed);
        if (!self->m_anchored || std::llabs(want - anchor) > kLeadUs / 2)
            anchor = want;
        else
            anchor += (want - anchor) / 32;
        self->m_anchored = true;
        self->m_anchorUs.store(anchor, std::memory_order_release);
        // Drivers without buffers of their own for the effects take them mixed in.
        if (nfx == 0 && nout >= 2) {
            float *mixed[4] = {out[0], out[1], out[0], out[1]};
            return self->m_synth->renderFloat(len, 4, mixed, nout, out);
        }
        return self->m_synth->renderFloat(len, nfx, fx, nout, out);
    }

    // The frame the file has reached by now: the file's samples follow the clock.
    uint64_t fileTargetNow() const
    {
        const int64_t elapsed = int64_t(monotonicMicroseconds()) - m_startUs;
        return elapsed > 0 ? uint64_t(elapsed) * TimedSynth::kSampleRate / 1000000 : 0;
    }

    void renderLoop()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        while (!m_stop) {
            guard.unlock();
            renderFile(fileTargetNow());
            guard.lock();
            m_wake.wait_for(guard, std::chrono::milliseconds(10), [this] { return m_stop; });
        }
    }

    // Renders the file up to target; past the fallback file's limit the messages are
    // still taken in their time, without sound.
    void renderFile(uint64_t target)
    {
        int16_t buf[2 * 1024];
        for (uint64_t at = m_synth->renderedFrames(); at < target; at = m_synth->renderedFrames()) {
            uint64_t n = std::min<uint64_t>(1024, target - at);
            if (m_limited) {
                if (m_wav.frames() >= kFallbackLimitFrames) {
                    m_synth->skip(target - at);
                    break;
                }
                n = std::min(n, kFallbackLimitFrames - m_wav.frames());
            }
            m_synth->renderS16(buf, int(n));
            m_wav.append(buf, size_t(n));
        }
    }

    std::unique_ptr<TimedSynth> m_synth;
    fluid_audio_driver_t *m_driver = nullptr;
    // Monotonic microseconds of the synth's sample 0, less kLeadUs. Written by start() and
    // the audio driver's thread, read by the device's caller.
    std::atomic<int64_t> m_anchorUs{0};
    bool m_anchored = false; // the audio driver's thread only
    WavWriter m_wav;
    bool m_limited = false;
    int64_t m_startUs = 0;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

class SynthBackend : public Backend {
public:
    explicit SynthBackend(std::string font) : m_font(std::move(font)) {}
    const char *name() const override { return "synth"; }
    std::vector<DeviceCaps> outputs() override { return {DeviceCaps{kSynthName, true, 0xFFFF}}; }
    std::vector<DeviceCaps> inputs() override { return {}; }
    int openOutput(size_t, std::unique_ptr<OutputDevice> &out) override
    {
        std::unique_ptr<TimedSynth> synth = TimedSynth::make(m_font);
        if (!synth)
            return kDriverNoDevice;
        auto dev = std::make_unique<SynthOutput>(std::move(synth));
        if (!dev->start())
            return kDriverError;
        out = std::move(dev);
        return kDriverOk;
    }
    int openInput(size_t, InputSink *, std::unique_ptr<InputDevice> &) override { return kDriverBadDevice; }

private:
    std::string m_font;
};

} // namespace

std::unique_ptr<Backend> makeSynthBackend()
{
    snd_lib_error_set_handler(&quietAlsa);
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
        fluid_set_log_function(level, &quietLog, nullptr);
    std::string font = findSoundfont();
    if (font.empty())
        return nullptr;
    return std::make_unique<SynthBackend>(font);
}

} // namespace tonewire
