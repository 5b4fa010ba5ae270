/*
 * Turns messages stamped with a sample number into FluidSynth calls made between two rendering
 * calls, so that each falls on its own sample where the ring has room. The producer's side raises
 * each frame to at least the previous one's and pushes an entry, with SysEx bytes in a second
 * ring. The consumer's side alternates between applying what is due and rendering up to the next
 * entry. The rendered count links the two: the producer reads it to raise late frames and to tell
 * a slow consumer from a stalled one.
 */
#include "timed_synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace tonewire {

namespace {
// How long a full ring may see nothing rendered before the producer stops waiting.
constexpr auto kStalledAfter = std::chrono::milliseconds(500);
// FluidSynth's float rendering takes one pointer per buffer; more buffers than this are
// rendered without splitting at the messages (no audio driver gives that many).
constexpr int kMaxBuffers = 32;
} // namespace

std::unique_ptr<TimedSynth> TimedSynth::make(const std::string &soundfont)
{
    fluid_settings_t *settings = new_fluid_settings();
    if (!settings)
        return nullptr;
    fluid_settings_setnum(settings, "synth.sample-rate", kSampleRate);
    fluid_settings_setnum(settings, "synth.gain", 0.8); // the soundfont is quiet at the default 0.2
    fluid_synth_t *synth = new_fluid_synth(settings);
    // The last argument makes the channels pick their presets from the font just loaded. A synth
    // that exists without a font is deleted before the settings it was made from.
    if (!synth || fluid_synth_sfload(synth, soundfont.c_str(), 1) == FLUID_FAILED) {
        if (synth)
            delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<TimedSynth>(new TimedSynth(settings, synth));
}

TimedSynth::TimedSynth(fluid_settings_t *settings, fluid_synth_t *synth) : m_settings(settings), m_synth(synth) {}

// An audio driver playing this synth has to be deleted first, since its callback renders through
// m_synth.
TimedSynth::~TimedSynth()
{
    delete_fluid_synth(m_synth);
    delete_fluid_settings(m_settings);
}

void TimedSynth::post(uint64_t frame, uint32_t message)
{
    // With the last message at 1000 and 1200 frames rendered, a frame of 0 becomes 1200. Frames in
    // the ring therefore never decrease, which applyDue() relies on.
    m_lastFrame = std::max({frame, m_lastFrame, renderedFrames()});
    if (!push(Entry{m_lastFrame, message, 0}, nullptr))
        apply(message);
}

void TimedSynth::postSysex(uint64_t frame, const uint8_t *data, size_t size)
{
    // FluidSynth takes the bytes between F0 and F7 (GM on, master volume, tunings).
    if (size < 2 || data[0] != 0xF0 || data[size - 1] != 0xF7)
        return;
    m_lastFrame = std::max({frame, m_lastFrame, renderedFrames()});
    const size_t inner = size - 2;
    // One longer than the whole ring (no SysEx FluidSynth knows is) goes straight to the
    // synth once everything before it has been handed over.
    if (inner > kSysexBytes || !push(Entry{m_lastFrame, 0xF0, uint32_t(inner)}, data + 1)) {
        auto since = std::chrono::steady_clock::now();
        uint64_t seen = renderedFrames();
        // Equal counts mean the consumer has taken every entry. Each advance of rendering restarts
        // the half second, so a long but moving queue is waited out.
        while (m_taken.load(std::memory_order_acquire) != m_pushed.load(std::memory_order_relaxed)) {
            if (renderedFrames() != seen) {
                seen = renderedFrames();
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > kStalledAfter) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        applySysex(data + 1, inner);
    }
}

bool TimedSynth::push(const Entry &e, const uint8_t *bytes)
{
    auto since = std::chrono::steady_clock::now();
    uint64_t seen = renderedFrames();
    const uint64_t pushed = m_pushed.load(std::memory_order_relaxed);
    const uint64_t bytesPushed = m_bytesPushed.load(std::memory_order_relaxed);
    for (;;) {
        // The counts only grow and are reduced modulo the ring size on access. With 4100 pushed
        // and 4 taken the ring is full; once 5 are taken, the entry goes into slot 4100 % 4096 =
        // 4, the one just freed.
        bool slot = pushed - m_taken.load(std::memory_order_acquire) < kSlots;
        bool room = bytesPushed + e.sysexSize - m_bytesTaken.load(std::memory_order_acquire) <= kSysexBytes;
        if (slot && room)
            break;
        // The consumer frees room as rendering reaches the waiting messages' frames. Once
        // it has been found stalled, the next messages do not wait again until it moves.
        if (renderedFrames() != seen) {
            seen = renderedFrames();
            since = std::chrono::steady_clock::now();
            m_stalled = false;
        } else if (m_stalled && seen == m_stalledAt) {
            return false;
        } else if (std::chrono::steady_clock::now() - since > kStalledAfter) {
            m_stalled = true;
            m_stalledAt = seen;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The bytes may wrap round the end of the ring.
    for (uint32_t i = 0; i < e.sysexSize; ++i)
        m_bytes[(bytesPushed + i) % kSysexBytes] = bytes[i];
    m_bytesPushed.store(bytesPushed + e.sysexSize, std::memory_order_release);
    m_ring[pushed % kSlots] = e;
    // This store publishes the message: the consumer's acquire load of m_pushed makes the entry
    // and its bytes visible, so both must be written before it.
    m_pushed.store(pushed + 1, std::memory_order_release);
    return true;
}

void TimedSynth::applyDue(uint64_t frame)
{
    uint64_t taken = m_taken.load(std::memory_order_relaxed);
    const uint64_t pushed = m_pushed.load(std::memory_order_acquire);
    // Stopping at the first entry not yet due is enough, because those behind it are due no
    // earlier.
    while (taken < pushed && m_ring[taken % kSlots].frame <= frame) {
        const Entry &e = m_ring[taken % kSlots];
        if (e.message == 0xF0) {
            uint64_t from = m_bytesTaken.load(std::memory_order_relaxed);
            // FluidSynth needs the bytes in one piece. They fit m_scratch because postSysex()
            // pushes nothing longer than kSysexBytes.
            for (uint32_t i = 0; i < e.sysexSize; ++i)
                m_scratch[i] = m_bytes[(from + i) % kSysexBytes];
            applySysex(m_scratch, e.sysexSize);
            m_bytesTaken.store(from + e.sysexSize, std::memory_order_release);
        } else {
            apply(e.message);
        }
        // Only now may the producer reuse the slot; e refers into the ring, so an earlier release
        // could let it be overwritten while in use.
        m_taken.store(++taken, std::memory_order_release);
    }
}

int TimedSynth::framesBeforeNext(uint64_t at, int limit) const
{
    const uint64_t taken = m_taken.load(std::memory_order_relaxed);
    if (taken == m_pushed.load(std::memory_order_acquire))
        return limit;
    const uint64_t next = m_ring[taken % kSlots].frame;
    // With at 100 and limit 64, a next frame of 150 gives 50, and 164 gives 64. An entry pushed
    // since applyDue() may be due at once; it gets limit, not 0, so the caller's loop still
    // advances.
    return next > at && next - at < uint64_t(limit) ? int(next - at) : limit;
}

// For 256 frames from 1000 with a message at 1100, this writes 100 frames, applies the message,
// then writes 156.
template <typename Write> void TimedSynth::renderWith(int frames, Write write)
{
    uint64_t at = m_rendered.load(std::memory_order_relaxed);
    int done = 0;
    while (done < frames) {
        applyDue(at);
        // Up to the next message's frame, so that it is handed over exactly there.
        const int n = framesBeforeNext(at, frames - done);
        write(done, n);
        done += n;
        at += uint64_t(n);
        m_rendered.store(at, std::memory_order_release);
    }
    // Messages due at the first frame after this stretch are applied now and are heard from the
    // next rendering call.
    applyDue(at);
}

void TimedSynth::renderS16(int16_t *stereo, int frames)
{
    renderWith(frames, [&](int offset, int n) {
        int16_t *at = stereo + 2 * offset;
        // Left and right share one buffer: they start at elements 0 and 1 and each steps by 2.
        fluid_synth_write_s16(m_synth, n, at, 0, 2, at, 1, 2);
    });
}

int TimedSynth::renderFloat(int frames, int nfx, float *fx[], int nout, float *out[])
{
    if (nfx > kMaxBuffers || nout > kMaxBuffers) {
        // Without splitting, everything due by the end of the stretch takes effect at its start.
        applyDue(m_rendered.load(std::memory_order_relaxed) + uint64_t(frames));
        int r = fluid_synth_process(m_synth, frames, nfx, fx, nout, out);
        m_rendered.fetch_add(uint64_t(frames), std::memory_order_release);
        return r;
    }
    int result = FLUID_OK;
    renderWith(frames, [&](int offset, int n) {
        float *fxAt[kMaxBuffers], *outAt[kMaxBuffers];
        for (int i = 0; i < nfx; ++i)
            fxAt[i] = fx[i] + offset;
        for (int i = 0; i < nout; ++i)
            outAt[i] = out[i] + offset;
        // A failed piece is remembered but does not end the loop, so the position and the messages
        // keep moving.
        if (fluid_synth_process(m_synth, n, nfx, fxAt, nout, outAt) != FLUID_OK)
            result = FLUID_FAILED;
    });
    return result;
}

void TimedSynth::skip(uint64_t frames)
{
    uint64_t at = m_rendered.load(std::memory_order_relaxed) + frames;
    applyDue(at);
    m_rendered.store(at, std::memory_order_release);
}

// No frame exceeds UINT64_MAX, so the ring is emptied; the rendered count stays as it is.
void TimedSynth::applyAll() { applyDue(UINT64_MAX); }

int TimedSynth::activeVoices() const { return fluid_synth_get_active_voice_count(m_synth); }

// Runs on the consumer's thread through applyDue(), or on the producer's when push() gave up.
void TimedSynth::apply(uint32_t message)
{
    const int status = message & 0xFF, d1 = (message >> 8) & 0x7F, d2 = (message >> 16) & 0x7F;
    const int ch = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(m_synth, ch, d1); break;
    // In MIDI a note-on with velocity 0 is a note-off.
    case 0x90: d2 ? fluid_synth_noteon(m_synth, ch, d1, d2) : fluid_synth_noteoff(m_synth, ch, d1); break;
    case 0xA0: fluid_synth_key_pressure(m_synth, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(m_synth, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(m_synth, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(m_synth, ch, d1); break;
    // The low 7 bits come first: data bytes 0 and 64 give 64 << 7 = 8192, the centre of the wheel.
    case 0xE0: fluid_synth_pitch_bend(m_synth, ch, d1 | d2 << 7); break;
    default:
        if (status == 0xFF)
            fluid_synth_system_reset(m_synth);
        break; // clock, start, stop and the like mean nothing to a synth
    }
}

void TimedSynth::applySysex(const uint8_t *bytes, size_t size)
{
    // No reply buffer is passed, so an answer to a request is not collected; the final 0 has the
    // message carried out rather than just checked.
    fluid_synth_sysex(m_synth, reinterpret_cast<const char *>(bytes), int(size), nullptr, nullptr, nullptr, 0);
}

} // namespace tonewire
