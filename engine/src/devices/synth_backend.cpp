// The built-in General MIDI synthesizer (FluidSynth), listed as the MIDI Mapper so that
// songs sound on a machine without MIDI hardware. It plays through the desktop's audio
// output; when TONEWIRE_SYNTH_WAV names a file, or no audio output can be opened, it
// renders in real time into a WAV file instead.
#include <alsa/asoundlib.h>
#include <fluidsynth.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

namespace tonewire {
namespace {

constexpr const char *kSynthName = "Built-in Synth (MIDI Mapper)";
constexpr int kSampleRate = 44100;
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

class SynthOutput : public OutputDevice {
public:
    SynthOutput(fluid_settings_t *settings, fluid_synth_t *synth) : m_settings(settings), m_synth(synth) {}
    ~SynthOutput() override
    {
        if (m_driver)
            delete_fluid_audio_driver(m_driver);
        if (m_thread.joinable()) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_stop = true;
            }
            m_wake.notify_all();
            m_thread.join();
            renderUntilNow();
            m_wav.close();
        }
        delete_fluid_synth(m_synth);
        delete_fluid_settings(m_settings);
    }

    // Plays through the audio output, or renders into a file (see the file comment).
    bool start()
    {
        const char *wav = std::getenv("TONEWIRE_SYNTH_WAV");
        std::string path;
        if (wav && *wav) {
            path = wav;
        } else {
            m_driver = new_fluid_audio_driver(m_settings, m_synth);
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
        m_start = std::chrono::steady_clock::now();
        m_rendering = true;
        m_thread = std::thread([this] { renderLoop(); });
        return true;
    }

    int shortMsg(uint32_t message) override
    {
        int status = message & 0xFF, d1 = (message >> 8) & 0x7F, d2 = (message >> 16) & 0x7F;
        int ch = status & 0x0F;
        renderUntilNow(); // the message takes effect at its own time in the file
        switch (status & 0xF0) {
        case 0x80: fluid_synth_noteoff(m_synth, ch, d1); break;
        case 0x90: d2 ? fluid_synth_noteon(m_synth, ch, d1, d2) : fluid_synth_noteoff(m_synth, ch, d1); break;
        case 0xA0: fluid_synth_key_pressure(m_synth, ch, d1, d2); break;
        case 0xB0: fluid_synth_cc(m_synth, ch, d1, d2); break;
        case 0xC0: fluid_synth_program_change(m_synth, ch, d1); break;
        case 0xD0: fluid_synth_channel_pressure(m_synth, ch, d1); break;
        case 0xE0: fluid_synth_pitch_bend(m_synth, ch, d1 | d2 << 7); break;
        default:
            if (status == 0xFF)
                fluid_synth_system_reset(m_synth);
            break; // clock, start, stop and the like mean nothing to a synth
        }
        return kDriverOk;
    }

    int longMsg(const uint8_t *data, size_t size) override
    {
        renderUntilNow();
        // The synth takes the bytes between F0 and F7 (GM on, master volume, tunings).
        if (size >= 2 && data[0] == 0xF0 && data[size - 1] == 0xF7)
            fluid_synth_sysex(m_synth, reinterpret_cast<const char *>(data + 1), static_cast<int>(size - 2), nullptr,
                              nullptr, nullptr, 0);
        return kDriverOk;
    }

    int cachePatches(bool drums, uint16_t masks[128]) override
    {
        // Every program of the soundfont is in memory already; programs it lacks are
        // reported as not loaded.
        if (drums)
            return kDriverOk;
        fluid_sfont_t *font = fluid_synth_get_sfont(m_synth, 0);
        for (int p = 0; p < 128; ++p)
            if (masks[p] && (!font || !fluid_sfont_get_preset(font, 0, p)))
                masks[p] = 0;
        return kDriverOk;
    }

private:
    void renderLoop()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        while (!m_stop) {
            guard.unlock();
            renderUntilNow();
            guard.lock();
            m_wake.wait_for(guard, std::chrono::milliseconds(10), [this] { return m_stop; });
        }
    }

    void renderUntilNow()
    {
        if (!m_rendering)
            return;
        std::lock_guard<std::mutex> guard(m_renderLock);
        auto elapsed = std::chrono::steady_clock::now() - m_start;
        uint64_t target = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) *
                          kSampleRate / 1000000;
        if (m_limited && target > kFallbackLimitFrames)
            target = kFallbackLimitFrames;
        int16_t buf[2 * 512];
        while (m_wav.frames() < target) {
            int n = static_cast<int>(std::min<uint64_t>(512, target - m_wav.frames()));
            fluid_synth_write_s16(m_synth, n, buf, 0, 2, buf, 1, 2);
            m_wav.append(buf, static_cast<size_t>(n));
        }
    }

    fluid_settings_t *m_settings;
    fluid_synth_t *m_synth;
    fluid_audio_driver_t *m_driver = nullptr;
    WavWriter m_wav;
    bool m_limited = false;
    bool m_rendering = false; // set before the render thread starts, never cleared
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_renderLock;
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
        fluid_settings_t *settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
        fluid_settings_setnum(settings, "synth.gain", 0.8); // the soundfont is quiet at the default 0.2
        fluid_synth_t *synth = new_fluid_synth(settings);
        if (!synth || fluid_synth_sfload(synth, m_font.c_str(), 1) == FLUID_FAILED) {
            if (synth)
                delete_fluid_synth(synth);
            delete_fluid_settings(settings);
            return kDriverNoDevice;
        }
        auto dev = std::make_unique<SynthOutput>(settings, synth);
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
