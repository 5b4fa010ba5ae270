// The built-in synthesizer's FluidSynth, fed with messages that carry the sample they are
// due at. FluidSynth takes a message into account at its next rendering call, so a message
// handed over when some thread wakes lands wherever the audio happens to be; here the
// rendering thread renders up to each message's own sample, hands the message over there
// and renders on, as a file renderer does. FluidSynth still starts a voice only at the
// start of one of its 64-sample blocks (1.45 ms at 44.1 kHz): that much spread remains,
// as it does in any rendering with it.
//
// Threads: post() and postSysex() are called by one thread at a time (the device's
// caller, the producer); the render functions and skip() by one other thread at a time
// (the audio driver's or the file renderer's, the consumer). They meet through fixed
// rings with atomic positions, allocated when the synth is made; the consumer never
// allocates, waits or takes a lock of ours.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

// FluidSynth's handle types, declared as its types.h declares them, so that this header
// does not bring in the whole of FluidSynth.
typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace tonewire {

class TimedSynth {
public:
    static constexpr int kSampleRate = 44100;
    static constexpr unsigned kSlots = 4096;       // messages waiting for their sample
    static constexpr unsigned kSysexBytes = 16384; // bytes of SysEx messages waiting

    // A synth at kSampleRate with the soundfont loaded; null when FluidSynth cannot make
    // one or the soundfont does not load.
    static std::unique_ptr<TimedSynth> make(const std::string &soundfont);
    ~TimedSynth();
    TimedSynth(const TimedSynth &) = delete;
    TimedSynth &operator=(const TimedSynth &) = delete;

    // Producer. Queues a short message (status | data1 << 8 | data2 << 16) to take effect
    // when rendering reaches frame (samples since rendering began). A message never takes
    // effect before one posted earlier, nor before what is rendered already: 0 means "as
    // soon as possible". While the ring is full it waits for the consumer to make room;
    // when nothing is rendered for half a second (the audio output stalled), it hands the
    // message straight to FluidSynth instead, and so the following ones until rendering
    // moves again, without waiting. Either way the message is never dropped.
    void post(uint64_t frame, uint32_t message);
    // Producer. The same for a whole System Exclusive message, F0 to F7.
    void postSysex(uint64_t frame, const uint8_t *data, size_t size);
    // Producer (or the owner once the consumer has stopped): the frame of the last message
    // posted, 0 before any.
    uint64_t lastPostedFrame() const { return m_lastFrame; }

    // Consumer. Renders frames of interleaved 16-bit stereo, handing each message over at
    // its frame.
    void renderS16(int16_t *stereo, int frames);
    // Consumer. The same into FluidSynth's float buffers (see fluid_synth_process); the
    // audio is mixed into what the buffers hold.
    int renderFloat(int frames, int nfx, float *fx[], int nout, float *out[]);
    // Consumer. Moves on by frames without rendering sound, handing the messages over.
    void skip(uint64_t frames);
    // Frames rendered or skipped so far. Any thread.
    uint64_t renderedFrames() const { return m_rendered.load(std::memory_order_acquire); }

    // Owner, with no consumer running: hands every waiting message over at once.
    void applyAll();
    // Voices sounding now (notes held or still ringing). Any thread.
    int activeVoices() const;

    fluid_synth_t *synth() const { return m_synth; }
    fluid_settings_t *settings() const { return m_settings; }

private:
    struct Entry {
        uint64_t frame;
        uint32_t message;   // a short message, or 0xF0 for a SysEx of sysexSize bytes
        uint32_t sysexSize; // its bytes wait in the SysEx ring, without F0 and F7
    };
    static_assert(std::is_trivially_copyable_v<Entry>);

    TimedSynth(fluid_settings_t *settings, fluid_synth_t *synth);
    // Producer: pushes e (and its SysEx bytes), waiting for room; false when the consumer
    // has stalled.
    bool push(const Entry &e, const uint8_t *bytes);
    // Consumer: hands over every waiting message due at or before frame.
    void applyDue(uint64_t frame);
    // Consumer: frames to render before the next waiting message is due (at most limit).
    int framesBeforeNext(uint64_t at, int limit) const;
    void apply(uint32_t message);
    void applySysex(const uint8_t *bytes, size_t size);
    template <typename Write> void renderWith(int frames, Write write);

    fluid_settings_t *m_settings;
    fluid_synth_t *m_synth;
    Entry m_ring[kSlots];
    uint8_t m_bytes[kSysexBytes];
    uint8_t m_scratch[kSysexBytes]; // consumer: one SysEx gathered in one piece
    // Counts of entries and bytes pushed (written by the producer) and taken (by the
    // consumer); a position is its count modulo the ring's size.
    std::atomic<uint64_t> m_pushed{0}, m_taken{0};
    std::atomic<uint64_t> m_bytesPushed{0}, m_bytesTaken{0};
    std::atomic<uint64_t> m_rendered{0};
    uint64_t m_lastFrame = 0; // producer only
    bool m_stalled = false;   // producer only: the consumer was found stalled at m_stalledAt
    uint64_t m_stalledAt = 0;
};

} // namespace tonewire
