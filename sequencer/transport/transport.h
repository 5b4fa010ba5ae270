// The sequencer's side of the engine while it plays: the engine session, the start and
// end of a pass, the engine's queued notifications, the beat-by-beat position, rewind
// and fast forward, the position field and the tempo.
//
// Runs on the program's one thread. The engine queues its notifications and announces them
// with message 1135 to this object's window handle; they are fetched with X48.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/handles.h"
#include "platform/window.h"
#include "song/event_rec.h"
#include "transport/program_table.h"
#include "transport/recording.h"
#include "transport/reset_strings.h"

struct EngineMsg;

namespace song {
class Song;
}

namespace transport {

// What the transport shows and whom it tells: the toolbar and the frame.
class TransportView {
public:
    virtual ~TransportView() = default;
    // To the frame, as if sent to it (SelectTrack 1224, PositionChanged 1234, PlayCursor...).
    virtual void sendToFrame(unsigned message, uint32_t wParam, int32_t lParam) = 0;
    virtual void setPlayCaption(const char *caption) = 0;   // "Play" / "Stop"
    virtual void setFastCaption(const char *caption) = 0;   // "Ff2" / "Ff4" / "Ff1"
    virtual void setIdleButtonsEnabled(bool enabled) = 0;   // Record, FileOpen, FileSaveAs
    virtual void setFastEnabled(bool enabled) = 0;
    virtual void setTimeDisplay(const std::string &text) = 0;
    virtual void setPositionText(const std::string &text) = 0;
    virtual void setTimeSignature(const std::string &text) = 0;
    virtual void setTempo(int bpm) = 0;
    virtual void setStatusText(const std::string &text) = 0;
    virtual void showProgress(uint16_t position, int32_t maximum, bool remember) = 0;
    // The devices became held or free, or a pass began or ended: whatever is enabled by
    // these states follows at once.
    virtual void transportStateChanged(bool midiBusy, bool running) = 0;

    // The hourglass while the devices are being reset.
    virtual void setBusyCursor(bool) {}
    // Lets the system handle what is pending (timers, the engine's wake-ups, painting), but
    // not the user's input: a long reset yields once per channel.
    virtual void yieldToSystem() {}
    // The frame's note-off timer: ends a note sounded earlier at once (its note-off goes
    // out through SoundNoteOff), or remembers a new one and ends it 250 ms later. False
    // when no timer is available.
    virtual void endSoundedNote() {}
    virtual bool startNoteOffTimer(uint8_t, uint8_t, uint8_t) { return false; }
    // A recording pass ended with data: the Record dialog decodes, trims and keeps the take
    // (or discards it). Without a dialog the take is discarded.
    virtual void runRecordDialog(RecordTake &take) { take.clear(true); }
};

// The tempo in force at a tick of the song, in whole beats per minute (8..350): the last
// tempo event of the conductor track at or before it, else 120 (what the engine plays
// until the song's first tempo event).
int TempoBpmAt(song::Song &song, int32_t ticks);
// The song time of a tick in milliseconds from the start of the song, through the
// conductor track's tempo changes; each tempo segment is computed from its own start.
int64_t SongMilliseconds(song::Song &song, int32_t ticks);

class Transport : public platform::MessageReceiver {
public:
    Transport(song::Song &song, TransportView &view);
    ~Transport() override;

    // Engine session: open-session(target, mode).
    void EnsureOpen();
    void CloseSession();
    void Reopen(HWND target = 0);
    void ReopenReport(HWND target = 0);
    // Opens the session again and hands the engine the MIDI options of the settings (thru,
    // real-time messages, timer, ports); with report, a failure to open is shown.
    void ApplyMidiOptions(bool report);
    // A System Exclusive transfer takes the devices (or gives them back): like a pass, it
    // makes the commands that need the song or the devices refused meanwhile.
    void SetTransferBusy(bool busy) { setState(busy, m_running); }

    // Toolbar commands.
    void Play();            // 1105: start, or stop while running
    void Record();          // 1104: start a recording pass (ignored while running)
    void Stop();            // 909
    void Rewind();          // 1106
    void FastForward();     // 1107
    void MuteChanged(int track); // 911 / 912 (track -1: every track)

    // The position field: text typed (commit on leaving the field) and the spin.
    void PositionTyped(const std::string &text, bool leaving);
    void PositionSpin(bool later);
    // The tempo spin moved to bpm.
    void TempoChanged(int bpm);

    // Sends a reset set on every output port: the reset strings (MIDI > Reset, refused while
    // a pass runs) or the auto-reset strings (the end of a pass with `AReset` on). The
    // strings are read from the settings file at the first reset of the run.
    enum class ResetSetId { Auto, Reset };
    void MidiReset(ResetSetId which);
    const ResetStrings &resetStrings() const { return m_resetStrings; }

    // Sounds one channel event (0x90..0xEF) on an output port through the engine's direct
    // sending, while editing; a note is ended by the frame's note-off timer. Nothing while
    // the devices are busy with a pass.
    void SoundEvent(const song::EventRec &event, int port);
    // The same on the current track's port (the event being edited belongs to it).
    void SoundEvent(const song::EventRec &event);
    // The same for the event at index of the current track, on the track's port; an index
    // outside the track does nothing.
    void SoundEventAt(int32_t index);
    // The note-off of a sounded note (the note-off timer's sending).
    void SoundNoteOff(uint8_t status, uint8_t key, uint8_t port);
    // Sends one channel message on an output port through the engine's direct sending,
    // opening the session when needed. False when no session could be opened or the
    // engine has no such port (nothing is sent then).
    bool SendChannelMessage(int port, uint8_t status, uint8_t data1, uint8_t data2);

    // Notifications from the frame that the toolbar follows.
    void notify(unsigned message, uint32_t wParam, int32_t lParam);

    // The last program of every channel of every port, fed by the engine's reports of the
    // events it plays. Emptied when another song arrives and at the start of every pass
    // (unless the song's program changes are being ignored).
    ProgramTable &programs() { return m_programs; }
    // Told after the table took a program change (1127 or 1129, with the engine's wParam and
    // display record) and after the table was emptied (SongChanged 1229).
    std::function<void(unsigned message, uint32_t wParam, int32_t lParam)> programsChanged;
    // Plays the song without its program changes, so that auditioned patches stay: applied
    // at once to every track of a running pass (muted tracks stay silent), and to every
    // pass started later. Not saved.
    void SetIgnoreSongPatches(bool ignore);
    bool ignoreSongPatches() const { return m_ignoreSongPatches; }

    // Between passes, while the program is idle: encodes for playing the next track that
    // a press of Play would have to encode (one a call, nothing reported), so that a song
    // just opened starts at once. False when none is left (or a pass holds the devices).
    bool PrepareNextTrack();

    // While running: the engine's position and time, polled from the event loop.
    void IdleUpdate();
    // Milliseconds from now to the next IdleUpdate worth making: the next beat (from the
    // position and tempo of the last one, at the fast-forward speed, a little early so
    // that the beat shows within a few milliseconds) or the clock's next refresh,
    // whichever comes first; 1 to kClockRefreshMs.
    int nextUpdateMs() const;
    // Fetches the queued engine notifications (the answer to message 1135).
    void FetchNotifications();

    intptr_t receive(HWND hwnd, uint32_t message, uint32_t wParam, intptr_t lParam) override;

    HWND window() const { return m_window; }
    bool engineOpen() const { return m_engineOpen != 0; }
    bool midiBusy() const { return m_midiBusy; }
    bool running() const { return m_running; }
    bool recording() const { return m_recording; }
    RecordTake &take() { return m_take; }
    int32_t position() const { return m_position; }
    int32_t playStart() const { return m_playStart; }
    int tempoBpm() const { return m_tempoBpm; }
    int speedState() const { return m_speedState; }

private:
    // The form of a track the engine plays: the song's EncodedTrack when it is up to date,
    // else an encoding of the records kept here by track slot and made again only when the
    // track's revision changed. False (and a message) when the track cannot be encoded.
    bool preparePlayEncoding(int track, bool report);
    // Whether a pass would have to encode the track first.
    bool needsPlayEncoding(int track) const;
    // At a press with many records to encode, a helper thread encodes the tracks the pass
    // needs, in slot order, while this thread sets the pass up and hands the tracks over:
    // awaitPlayEncoding(track) returns once the track is encoded (by the helper, or here
    // when the helper has not begun it), and settlePlayEncodings() once every track is,
    // the helper gone and every track that could not be encoded quietly reported. Until
    // then this thread touches the records of no track before awaiting it, and shows
    // nothing (a message would run the event loop).
    void beginPlayEncodings();
    void awaitPlayEncoding(int track);
    void settlePlayEncodings();
    // The tracks a pass needs encoded, one by one on this thread, with their messages.
    void preparePlayEncodings();
    // Encodes a track for playing into its play encoding; false when it could not be done.
    // quietly: an expanded track on any thread, without showing anything (it fails where
    // a message would be shown); else on this thread, expanding the track if need be.
    bool encodePlayEncoding(int track, bool quietly);
    struct EncodingJob;
    std::unique_ptr<EncodingJob> m_encodingJob;
    HGLOBAL playEncoding(int track, int32_t &size) const;
    bool startPass(bool rec);
    bool recordSetup();
    void createConductorTrack();
    bool handOverTracks(int32_t start);
    void start(bool rec);
    // One queued notification (the answer to 1135).
    void handleNotification(const EngineMsg &msg);
    // The engine handed back a full record buffer.
    void recordBufferFull(HGLOBAL buffer, int32_t count);
    void endOfRecording();
    void endOfPass(int32_t finalPosition);
    void goTo(int32_t ticks);
    void positionUpdate(int32_t ticks);
    void showPosition(int32_t ticks);
    void failStart();
    void setState(bool midiBusy, bool running);
    // Stopped: the tempo and the song time at the position.
    void showStoppedAt(int32_t ticks);
    int trackMask(int track) const;
    // Makes port the engine's direct-send port; false when the engine refuses it.
    bool directPort(int port);

    song::Song &m_song;
    TransportView &m_view;
    HWND m_window = 0;
    int16_t m_engineOpen = 0;
    HWND m_notifyTarget = 0;
    bool m_midiBusy = false;
    bool m_running = false;
    int32_t m_position = 0;
    int32_t m_playStart = 0;
    int32_t m_lastStop = 0;
    int m_tempoBpm = 120;
    int m_speedState = 1000;
    bool m_started = false;
    bool m_rewindAfterStop = false;
public:
    // While playing, the song time is drawn every kClockRefreshMs, and with each new beat.
    static constexpr uint32_t kClockRefreshMs = 100;

private:
    bool m_clockShown = false;
    uint32_t m_clockShownAtMs = 0;
    int32_t m_clockBeat = 0; // the position (a beat) when the clock was last drawn
    // What the last IdleUpdate found: the engine's tick and the next beat's (-1: none),
    // at timeGetTime() m_polledAtMs.
    int32_t m_polledTick = -1;
    int32_t m_nextBeatTick = -1;
    uint32_t m_polledAtMs = 0;
    int32_t m_lastCursorEvent = -1;
    ResetStrings m_resetStrings;
    ProgramTable m_programs;
    bool m_ignoreSongPatches = false;
    bool m_recording = false;
    // The record stream closed (1130): buffers that still come back are not lent again.
    bool m_streamClosed = false;
    RecordTake m_take;
    struct PlayEncoding {
        HGLOBAL bytes = 0;
        int32_t size = 0;
        uint32_t revision = 0; // the track's revision it was made from
    };
    std::array<PlayEncoding, song::kMaxTracks> m_playEncodings;
};

} // namespace transport
