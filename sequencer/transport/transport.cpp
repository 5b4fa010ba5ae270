#include "transport/transport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/profile.h"
#include "sequencer/resources/strings.h"
#include "settings/settings.h"
#include "transport/engine_check.h"
#include "platform/global_memory.h"
#include "song/song.h"
#include "song/track_conversion.h"
#include "tonewire.h"
#include "windows/frame_logic.h"

namespace transport {

namespace {

constexpr unsigned kSelectTrack = 1224;
constexpr unsigned kPlayCursor = 1230;
constexpr unsigned kPositionChanged = 1234;
constexpr unsigned kTimeSigMapChanged = 1236;

const sequencer::EditorSettings &options()
{
    return sequencer::Settings().editor;
}

std::string clockText(int64_t ms)
{
    ms = std::max<int64_t>(ms, 0);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>((ms / 60000) % 60), static_cast<long long>((ms / 1000) % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

// A tempo event's value: hundredths of a beat per minute in the low 16 bits.
int32_t tempoHundredths(const song::EventRec &e)
{
    return e.value & 0xFFFF;
}

std::string engineErrorText()
{
    char text[256] = {};
    X13(text, int16_t(sizeof text));
    return text;
}

} // namespace

// The tracks one press encodes on two threads. A track's state goes from Waiting to
// Taken, by the thread that alone then touches its records and its play encoding, to
// Done; tracks outside the job are Done from the start.
struct Transport::EncodingJob {
    enum State : uint8_t { Waiting, Taken, Done };
    std::array<std::atomic<uint8_t>, song::kMaxTracks> states;
    std::vector<int> tracks; // slot order
    std::thread helper;
    // The window thread takes tracks from the back while it waits (the helper works from
    // the front): below this index of `tracks` it has looked at every one.
    size_t back = 0;

    // Takes the track if it is still waiting; false when a thread has it or had it.
    bool take(int track)
    {
        uint8_t waiting = Waiting;
        return states[size_t(track)].compare_exchange_strong(waiting, Taken, std::memory_order_acq_rel);
    }
    void done(int track)
    {
        states[size_t(track)].store(Done, std::memory_order_release);
        states[size_t(track)].notify_all();
    }
    void waitFor(int track)
    {
        for (uint8_t s; (s = states[size_t(track)].load(std::memory_order_acquire)) != Done;)
            states[size_t(track)].wait(s, std::memory_order_acquire);
    }
};

Transport::Transport(song::Song &song, TransportView &view) : m_song(song), m_view(view)
{
    m_window = platform::CreateWindowHandle(this);
}

Transport::~Transport()
{
    if (m_encodingJob)
        m_encodingJob->helper.join();
    if (m_running)
        X27();
    // The view goes with this object: nothing is told any more.
    if (m_engineOpen)
        X10();
    platform::DestroyWindowHandle(m_window);
    for (PlayEncoding &p : m_playEncodings)
        GlobalFree(p.bytes);
}

bool Transport::PrepareNextTrack()
{
    // The engine reads the encodings while a pass runs: none is replaced then; nor while a
    // press's helper thread encodes (a message box shown meanwhile runs the event loop).
    if (m_running || m_midiBusy || m_encodingJob)
        return false;
    for (int i = 0; i < m_song.trackCount; ++i) {
        const song::TrackRec &t = m_song.tracks[size_t(i)];
        const PlayEncoding &p = m_playEncodings[size_t(i)];
        if ((t.changed || !t.encoded) && t.revision != 0 && !(p.bytes && p.revision == t.revision)) {
            preparePlayEncoding(i, false);
            return true;
        }
    }
    return false;
}

bool Transport::needsPlayEncoding(int track) const
{
    const song::TrackRec &t = m_song.tracks[size_t(track)];
    // The song's own bytes are those of the records: played as they are.
    if (!t.changed && t.encoded)
        return false;
    const PlayEncoding &p = m_playEncodings[size_t(track)];
    return !(p.bytes && t.revision != 0 && p.revision == t.revision);
}

bool Transport::encodePlayEncoding(int track, bool quietly)
{
    // Encoded as a save would encode it, into a block of its own: the song's EncodedTrack,
    // statistics and measure map stay as they are until the song needs its own bytes.
    const song::TrackRec &t = m_song.tracks[size_t(track)];
    HGLOBAL buffer = song::AllocLargestBlock();
    int32_t size = 0;
    if (buffer && quietly) {
        // On either thread of a press: the records are expanded already, nothing is shown.
        auto *recs = static_cast<song::EventRec *>(GlobalLock(t.events));
        if (recs)
            size = song::ConvertTrackQuietly(recs, t.eventsUsed, song::TrackHeaderOf(m_song, track), buffer);
        GlobalUnlock(t.events);
    } else if (buffer) {
        song::EventRec *recs = m_song.LockTrack(track, false);
        size = song::ConvertTrack(recs, t.eventsUsed, song::TrackHeaderOf(m_song, track), buffer);
        m_song.UnlockTrack(track, false);
    }
    if (size <= 0 || size > song::kMaxEncodedSize) {
        GlobalFree(buffer);
        return false;
    }
    GlobalReAlloc(buffer, uint32_t(size), GMEM_MOVEABLE);
    PlayEncoding &p = m_playEncodings[size_t(track)];
    GlobalFree(p.bytes);
    p = PlayEncoding{buffer, size, t.revision};
    return true;
}

void Transport::beginPlayEncodings()
{
    // Below this many records a second thread costs more than it saves.
    constexpr int64_t kRecordsWorthAHelper = 4000;
    auto job = std::make_unique<EncodingJob>();
    int64_t records = 0;
    for (int i = 0; i < song::kMaxTracks; ++i) {
        const song::TrackRec &t = m_song.tracks[size_t(i)];
        // A track that is not expanded is expanded by LockTrack, which only this thread may
        // do: preparePlayEncoding takes it.
        const bool quietly = i < m_song.trackCount && t.events && needsPlayEncoding(i);
        job->states[size_t(i)].store(quietly ? EncodingJob::Waiting : EncodingJob::Done, std::memory_order_relaxed);
        if (quietly) {
            job->tracks.push_back(i);
            records += t.eventsUsed;
        }
    }
    if (job->tracks.size() < 2 || records < kRecordsWorthAHelper) {
        preparePlayEncodings();
        return;
    }
    job->back = job->tracks.size();
    EncodingJob *shared = job.get();
    try {
        job->helper = std::thread([this, shared] {
            for (const int track : shared->tracks) {
                if (shared->take(track)) {
                    encodePlayEncoding(track, true);
                    shared->done(track);
                }
            }
        });
    } catch (const std::system_error &) {
        // No thread to be had: the tracks are encoded here, one by one.
        preparePlayEncodings();
        return;
    }
    m_encodingJob = std::move(job);
}

void Transport::awaitPlayEncoding(int track)
{
    if (!m_encodingJob)
        return;
    EncodingJob &job = *m_encodingJob;
    if (job.take(track)) {
        encodePlayEncoding(track, true);
        job.done(track);
        return;
    }
    // The helper has it: rather than wait, this thread encodes the last tracks still
    // waiting until it is done.
    while (job.states[size_t(track)].load(std::memory_order_acquire) != EncodingJob::Done) {
        while (job.back > 0 && (job.tracks[job.back - 1] <= track || !job.take(job.tracks[job.back - 1])))
            --job.back;
        if (job.back == 0) {
            job.waitFor(track);
            return;
        }
        const int other = job.tracks[--job.back];
        encodePlayEncoding(other, true);
        job.done(other);
    }
}

void Transport::settlePlayEncodings()
{
    if (!m_encodingJob)
        return;
    for (const int track : m_encodingJob->tracks)
        awaitPlayEncoding(track);
    m_encodingJob->helper.join();
    m_encodingJob.reset();
    // A track that could not be encoded quietly is encoded here, with its messages.
    for (int i = 0; i < m_song.trackCount; ++i)
        preparePlayEncoding(i, true);
}

void Transport::preparePlayEncodings()
{
    const int count = m_song.trackCount;
    for (int i = 0; i < count; ++i) {
        m_view.showProgress(uint16_t(i), 2 * count, false);
        preparePlayEncoding(i, true);
    }
}

bool Transport::preparePlayEncoding(int track, bool report)
{
    if (!needsPlayEncoding(track))
        return true;
    PlayEncoding &p = m_playEncodings[size_t(track)];
    GlobalFree(p.bytes);
    p = PlayEncoding{};
    if (encodePlayEncoding(track, false))
        return true;
    if (report)
        platform::ShowMessage(sequencer::MSG_NO_MEMORY);
    return false;
}

HGLOBAL Transport::playEncoding(int track, int32_t &size) const
{
    const song::TrackRec &t = m_song.tracks[size_t(track)];
    if (!t.changed && t.encoded) {
        size = t.encodedSize;
        return t.encoded;
    }
    const PlayEncoding &p = m_playEncodings[size_t(track)];
    size = p.size;
    return p.bytes;
}

void Transport::setState(bool midiBusy, bool running)
{
    if (midiBusy == m_midiBusy && running == m_running)
        return;
    m_midiBusy = midiBusy;
    m_running = running;
    m_view.transportStateChanged(midiBusy, running);
}

void Transport::CloseSession()
{
    if (m_engineOpen)
        X10();
    m_engineOpen = 0;
    setState(false, m_running);
}

void Transport::Reopen(HWND target)
{
    CloseSession();
    m_engineOpen = X40(m_window);
    if (!m_engineOpen)
        return;
    m_notifyTarget = target;
    X22(26, options().Timer);
    // Notifications are queued; the wake-up message 1135 says when to fetch them.
    X49(9, 1);
}

void Transport::ReopenReport(HWND target)
{
    Reopen(target);
    if (!m_engineOpen) {
        std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", engineErrorText().c_str());
        platform::ShowMessage(platform::TextBuffer());
    }
}

void Transport::EnsureOpen()
{
    if (!m_engineOpen)
        Reopen(0);
}

int Transport::trackMask(int track) const
{
    // 255 silences a muted track; 16 drops only its program changes.
    if (m_song.tracks[size_t(track)].muted)
        return 255;
    return m_ignoreSongPatches ? 16 : 0;
}

void Transport::SetIgnoreSongPatches(bool ignore)
{
    m_ignoreSongPatches = ignore;
    if (!m_running)
        return;
    for (int i = 0; i < m_song.trackCount; ++i)
        X38(14, int16_t(i), trackMask(i));
}

void Transport::failStart()
{
    setState(false, false);
    m_view.showProgress(0, 0, false);
}

bool Transport::startPass(bool rec)
{
    const auto &o = options();
    m_view.setTempo(m_tempoBpm);
    // A recording pass changes the song as it is set up: its tracks are encoded first.
    if (rec)
        preparePlayEncodings();
    else
        beginPlayEncodings();
    const bool noTrackLeft = rec && m_song.trackCount >= song::kMaxTracks;
    if (noTrackLeft || m_midiBusy) {
        settlePlayEncodings();
        platform::ShowMessage(noTrackLeft ? 8120 : 8122);
        return false;
    }
    awaitPlayEncoding(m_song.currentTrack);
    m_song.ClearEventSelection();
    Reopen(0);
    if (!m_engineOpen) {
        settlePlayEncodings();
        std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", engineErrorText().c_str());
        platform::ShowMessage(platform::TextBuffer());
        return false;
    }
    // A recording into an empty song goes to track 1, behind a conductor track.
    if (rec && m_song.trackCount == 0) {
        createConductorTrack();
        m_song.EncodeTrack(0);
        m_view.sendToFrame(kSelectTrack, 0, 1);
    }
    if (!X21(int16_t(m_song.timebase))) {
        settlePlayEncodings();
        platform::ShowMessage(8123, int(m_song.timebase));
        return false;
    }
    X22(22, o.ThruPort);
    X22(21, o.RTPort);
    X49(0, o.Thru);
    X49(1, o.RealTime);
    // Sending Start/Stop and clocks are options of the whole machine's engine, which start
    // out on and outlive this program's session (another program, or a restarted device
    // server, may have left them either way): say them again for every pass, or a user who
    // never asked for clocks gets 24 of them per beat on the real-time port.
    X49(6, o.SendRT);
    X49(7, o.SendClk);
    X22(int16_t(2 + std::clamp<int>(o.SyncMode, 0, 2)), 0);
    // The record track's mark says whether this pass records.
    m_take.track().listSelected = 0;
    // Only program changes and bank selects are reported back as played events.
    X22(13, 0xE7);
    X22(44, 0);
    X22(24, 0);
    X22(25, 0);
    X22(44, 0x7F00);
    X49(2, 0);
    X49(14, o.SendSPP);
    if (o.RealTime)
        X49(15, o.UseSPP);
    X49(17, o.Chase);
    m_started = false;
    // A pass starts from the song's own programs, unless they are being ignored.
    if (!m_ignoreSongPatches) {
        m_programs.reset();
        if (programsChanged)
            programsChanged(song::SongChanged, 0, 0);
    }
    m_position = std::max(m_position, 0);
    m_playStart = m_position;
    m_speedState = 1000;
    m_rewindAfterStop = false;
    m_clockShown = false;
    X43(500000);
    const int32_t countIn = m_song.timebase / 24 + int32_t(o.CountIn) * m_song.timebase;
    X23(countIn, int16_t(o.RecOnly && !rec ? 0 : o.Metro), 0, 0);
    X33(0, o.MetCh1, o.MetNt1, o.MetVc1);
    X33(1, o.MetCh2, o.MetNt2, o.MetVc2);
    X22(19, o.MetPort);
    X22(26, o.Timer);
    if (rec && !recordSetup())
        return false;
    m_take.track().listSelected = rec ? 1 : 0;
    setState(true, true);
    // The song time comes from the conductor track's tempo records.
    awaitPlayEncoding(0);
    m_view.setTimeDisplay(o.SyncMode == 0 ? clockText(SongMilliseconds(m_song, m_position)) : "Waiting...");
    return true;
}

bool Transport::handOverTracks(int32_t start)
{
    const int count = m_song.trackCount;
    // The engine applies the filter mask it holds to every track handed over after it, and
    // each setting is a round trip to the device server: it is set when it changes.
    int heldMask = -1;
    for (int i = 0; i < count; ++i) {
        // Each track goes to the engine as soon as it is encoded, while the helper encodes
        // the next ones.
        awaitPlayEncoding(i);
        // Not encoded quietly: encoded again, with the others that were not, and said.
        if (m_encodingJob && needsPlayEncoding(i))
            settlePlayEncodings();
        m_view.showProgress(uint16_t(count + i), 2 * count, false);
        int32_t size = 0;
        const HGLOBAL bytes = playEncoding(i, size);
        if (!bytes)
            continue;
        X38(7, 0, start);
        const int mask = trackMask(i);
        if (mask != heldMask && X22(13, int16_t(mask)))
            heldMask = mask;
        if (!X41(bytes, size, int16_t(i))) {
            settlePlayEncodings();
            platform::ShowMessage(8127, i, int(X13(nullptr, 0)));
            return false;
        }
    }
    settlePlayEncodings();
    X38(7, 0, m_position);
    m_lastCursorEvent = -1;
    m_started = !options().RealTime;
    if (!X45()) {
        std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", engineErrorText().c_str());
        platform::ShowMessage(platform::TextBuffer());
        return false;
    }
    return true;
}

void Transport::createConductorTrack()
{
    // Not undoable: the undo record is cleared.
    m_song.UndoBegin(true);
    m_song.SetCurrentTrack(0);
    if (m_song.EnsureCapacity(0, 2) == 0) {
        song::EventRec *r = m_song.LockTrack(0, true);
        r[0] = {0, song::KIND_TEMPO, 0, 0, 0, m_tempoBpm * 100};
        r[1] = {0, song::KIND_TIME_SIG, 4, 2, 0, 0};
        m_song.tracks[0].eventsUsed = 2;
        std::snprintf(m_song.tracks[0].name, sizeof m_song.tracks[0].name, "Conductor Track");
        m_song.UnlockTrack(0, true);
    }
    m_song.SetCurrentTrack(1);
    m_song.UndoEnd();
}

bool Transport::recordSetup()
{
    m_take.clear(true);
    if (!m_take.allocateBuffers()) {
        platform::ShowMessage(8124);
        return false;
    }
    const auto &o = options();
    // The record filter: a set bit n keeps events of status 0x80 + 16n out of the take.
    X22(13, int16_t(uint8_t(o.RecFltr)));
    X22(31, 0);
    X49(8, o.SysExcl);
    if (!X19(m_take.bufferA(), -1)) {
        m_take.clear(true);
        m_take.freeBuffers();
        const int error = X13(nullptr, 0);
        if (error == TW_ERR_NOT_CONFIGURED)
            platform::ShowMessage(8125);
        else
            platform::ShowMessage(8126, error);
        return false;
    }
    m_streamClosed = false;
    return true;
}

void Transport::Play()
{
    if (m_running) {
        Stop();
        return;
    }
    start(false);
}

void Transport::Record()
{
    if (m_running)
        return;
    start(true);
}

void Transport::start(bool rec)
{
    if (!startPass(rec) || !handOverTracks(options().SyncMode == 2 ? 0 : m_position)) {
        // Each way to fail settles the encodings before it says why; none is left running.
        settlePlayEncodings();
        if (rec) {
            // A pass that did not start keeps nothing of its recording set-up.
            if (m_engineOpen)
                X16();
            m_take.freeBuffers();
            m_take.clear(true);
        }
        failStart();
        return;
    }
    if (rec) {
        m_recording = true;
        // The spare buffer takes over when the first one is full.
        if (!X36(m_take.bufferB(), -1, 0)) {
            std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", engineErrorText().c_str());
            platform::ShowMessage(platform::TextBuffer());
        }
    }
    m_view.showProgress(0, 0, false);
    m_view.setPlayCaption("Stop");
    m_view.setIdleButtonsEnabled(false);
    if (options().RealTime) {
        m_view.setFastEnabled(false);
        m_view.setTimeDisplay("Waiting...");
    } else {
        m_view.setFastCaption("Ff2");
    }
    // Patches that could not all be loaded are reported by the patch-name window later.
    X13(nullptr, 0);
}

void Transport::Stop()
{
    if (!m_running)
        return;
    if (!X27()) {
        const int error = X13(nullptr, 0);
        if (error != 8)
            platform::ShowMessage(8117, error);
    }
}

void Transport::endOfPass(int32_t finalPosition)
{
    if (!m_running)
        return;
    const bool recorded = m_recording;
    X16();
    Reopen(0);
    m_recording = false;
    setState(false, false);
    m_view.setPlayCaption("Play");
    m_view.setIdleButtonsEnabled(true);
    if (options().RealTime)
        m_view.setFastEnabled(true);
    else
        m_view.setFastCaption("Ff2");
    m_view.sendToFrame(kPlayCursor, 0, -1);
    // Instruments left with held notes, a pedal down or a bent pitch are put right.
    if (options().AReset)
        MidiReset(ResetSetId::Auto);
    if (m_rewindAfterStop) {
        m_rewindAfterStop = false;
        Rewind();
    } else {
        m_lastStop = m_position = finalPosition;
        m_view.sendToFrame(kPositionChanged, 0, m_position);
    }
    if (options().SyncMode == 2 || !m_started)
        m_view.setStatusText("");
    showStoppedAt(m_position);
    if (recorded)
        endOfRecording();
}

int TempoBpmAt(song::Song &song, int32_t ticks)
{
    int32_t hundredths = 12000;
    if (song.trackCount > 0) {
        const song::EventRec *r = song.LockTrack(0, false);
        const int32_t used = song.tracks[0].eventsUsed;
        for (int32_t i = 0; i < used && r[i].time <= ticks; ++i)
            if (r[i].kind == song::KIND_TEMPO && tempoHundredths(r[i]) > 0)
                hundredths = tempoHundredths(r[i]);
        song.UnlockTrack(0, false);
    }
    return std::clamp((hundredths + 50) / 100, 8, 350);
}

int64_t SongMilliseconds(song::Song &song, int32_t ticks)
{
    const int64_t timebase = std::max<int64_t>(song.timebase, 1);
    // ms = ticks * 60000 / (bpm * timebase) = ticks * 6,000,000 / (hundredths * timebase)
    auto span = [timebase](int64_t from, int64_t to, int64_t hundredths) {
        return (to - from) * 6000000 / (hundredths * timebase);
    };
    int64_t ms = 0, segmentStart = 0, hundredths = 12000;
    if (song.trackCount > 0) {
        const song::EventRec *r = song.LockTrack(0, false);
        const int32_t used = song.tracks[0].eventsUsed;
        for (int32_t i = 0; i < used && r[i].time < ticks; ++i) {
            if (r[i].kind != song::KIND_TEMPO || tempoHundredths(r[i]) <= 0)
                continue;
            ms += span(segmentStart, r[i].time, hundredths);
            segmentStart = r[i].time;
            hundredths = tempoHundredths(r[i]);
        }
        song.UnlockTrack(0, false);
    }
    return ms + span(segmentStart, std::max<int64_t>(ticks, segmentStart), hundredths);
}

void Transport::showStoppedAt(int32_t ticks)
{
    m_tempoBpm = TempoBpmAt(m_song, ticks);
    m_view.setTempo(m_tempoBpm);
    m_view.setTimeDisplay(clockText(SongMilliseconds(m_song, ticks)));
}

void Transport::goTo(int32_t ticks)
{
    m_position = ticks;
    m_view.sendToFrame(kPositionChanged, 0, ticks);
}

void Transport::Rewind()
{
    if (m_running) {
        m_rewindAfterStop = true;
        Stop();
        return;
    }
    // The first press returns to where the last pass began, the second to the start.
    goTo(m_playStart < m_position ? m_playStart : 0);
}

void Transport::FastForward()
{
    if (!m_running) {
        goTo(m_playStart > m_position ? m_playStart : windows::SongLength(m_song));
        return;
    }
    // The caption shows the speed that the next press selects.
    switch (m_speedState) {
    case 1000:
        m_speedState = 2000;
        m_view.setFastCaption("Ff4");
        break;
    case 2000:
        m_speedState = 4000;
        m_view.setFastCaption("Ff1");
        break;
    case 4000:
        m_speedState = 1000;
        m_view.setFastCaption("Ff2");
        break;
    default:
        break;
    }
    X22(34, int16_t(m_speedState));
}

void Transport::MuteChanged(int track)
{
    if (!m_running)
        return;
    for (int i = 0; i < m_song.trackCount; ++i)
        if (track < 0 || i == track)
            X38(14, int16_t(i), trackMask(i));
}

void Transport::showPosition(int32_t ticks)
{
    m_view.setPositionText(m_song.FormatTime(ticks, true));
    // The signature in force there (position 0 is looked up as 1).
    const int32_t at = ticks == 0 ? 1 : ticks;
    const auto &entries = m_song.timeMap.entries();
    const song::TimeSigEntry *sig = &entries.front();
    for (const auto &e : entries)
        if (e.start <= at)
            sig = &e;
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", sig->numerator, sig->denominator < 31 ? 1 << sig->denominator : 0);
    m_view.setTimeSignature(text);
    const int32_t tb = std::max<int32_t>(m_song.timebase, 1);
    const int32_t end = windows::SongLength(m_song) / tb;
    if (end > 0 && ticks >= 0)
        m_view.showProgress(uint16_t(std::min<int32_t>(ticks / tb, end)), std::min<int32_t>(end, 65535), true);
}

void Transport::positionUpdate(int32_t p)
{
    if (!m_running)
        return;
    m_lastStop = m_position = p;
    if (m_started || !options().RealTime)
        showPosition(p);
    else
        m_view.setTimeDisplay("Waiting...");
    m_view.sendToFrame(kPlayCursor, 1, p);
}

void Transport::IdleUpdate()
{
    if (!m_running)
        return;
    if (m_song.currentTrack < m_song.trackCount) {
        const int16_t e = X30(m_song.currentTrack);
        if (e != -1 && e != m_lastCursorEvent) {
            m_lastCursorEvent = e;
            m_view.sendToFrame(kPlayCursor, 0, e);
        }
    }
    // The position moves one beat at a time.
    int32_t t = X50(4);
    m_polledTick = m_nextBeatTick = -1;
    if (t != -1) {
        song::MeasurePos pos = m_song.TicksToMeasure(std::max(t, 0));
        int32_t beat = m_song.MeasureToTicks(pos.measure, pos.beat, 0);
        if (t < 0)
            beat = -pos.beatLength;
        if (beat != m_position)
            positionUpdate(beat);
        if (t >= 0 && pos.beatLength > 0) {
            m_polledTick = t;
            m_nextBeatTick = beat + pos.beatLength;
            m_polledAtMs = timeGetTime();
        }
    }
    if (!m_started && options().RealTime) {
        m_view.setTimeDisplay("Waiting...");
    } else if (t != -1) {
        // The song time of the tick being played (0 during the count-in), so that a pass
        // begun in mid-song shows where it is, at any speed. Its text changes at every
        // poll; drawn ten times a second it still runs smoothly, and the window's share
        // of a playing song stays small however often the position is polled.
        // The first poll after the position moved to a new beat draws the clock as well, and
        // its next refresh is counted from there: a beat and a refresh a few milliseconds
        // apart would wake the window twice.
        const uint32_t now = timeGetTime();
        if (!m_clockShown || m_position != m_clockBeat || now - m_clockShownAtMs >= kClockRefreshMs) {
            m_clockShown = true;
            m_clockShownAtMs = now;
            m_clockBeat = m_position;
            m_view.setTimeDisplay(clockText(SongMilliseconds(m_song, std::max(t, 0))));
        }
    }
    char text[256] = {};
    const int error = X13(text, int16_t(sizeof text));
    if (error != 0 && error != 29)
        m_view.setStatusText(text);
}

int Transport::nextUpdateMs() const
{
    constexpr int kShortest = 1, kLongest = int(kClockRefreshMs);
    // Waiting for an external start, or in the count-in: looked at often.
    if (!m_running || m_polledTick < 0 || (!m_started && options().RealTime))
        return 15;
    const uint32_t now = timeGetTime();
    int wait = kLongest;
    if (m_clockShown)
        wait = std::min<int>(wait, int(kClockRefreshMs) - int(std::min<uint32_t>(now - m_clockShownAtMs, kClockRefreshMs)));
    // ms = ticks * 60000 / (bpm * timebase), at speed / 1000 of the tempo. The tempo shown is
    // rounded and may change before the beat: nine tenths of the way, then again.
    const int64_t ticks = int64_t(m_nextBeatTick) - m_polledTick;
    const int64_t perBeatScale = int64_t(std::max(m_tempoBpm, 1)) * std::max<int>(m_song.timebase, 1) * m_speedState;
    const int64_t beatMs = ticks * 60000 * 1000 / perBeatScale - int64_t(now - m_polledAtMs);
    wait = std::min<int64_t>(wait, beatMs * 9 / 10);
    return std::clamp(wait, kShortest, kLongest);
}

void Transport::FetchNotifications()
{
    if (!m_engineOpen)
        return;
    EngineMsg msg{};
    while (m_engineOpen && X48(&msg))
        handleNotification(msg);
}

void Transport::handleNotification(const EngineMsg &msg)
{
    if (m_notifyTarget) {
        ::SendMessage(m_notifyTarget, msg.message, msg.wParam, msg.lParam);
        return;
    }
    switch (msg.message) {
    case TW_MSG_END:
        if (m_recording) {
            // A full buffer may still be on its way back (its swap is deferred work queued
            // behind this report): take every report of the pass first, so that the take's
            // pieces are appended in the order they were recorded.
            EngineMsg rest{};
            while (X48(&rest))
                if (rest.message != TW_MSG_END)
                    handleNotification(rest);
        }
        endOfPass(msg.lParam);
        break;
    case TW_MSG_BEAT:
        positionUpdate(msg.lParam);
        break;
    case TW_MSG_TEMPO:
        m_tempoBpm = msg.lParam & 0xFFFF;
        m_view.setTempo(m_tempoBpm);
        break;
    case TW_MSG_RECORD_FULL:
        Stop();
        platform::ShowMessage(8119);
        break;
    case TW_MSG_BUFFER:
        if (m_recording)
            recordBufferFull(HGLOBAL(msg.wParam), msg.lParam);
        break;
    case TW_MSG_STREAM_CLOSED:
        // The byte count of the partly filled current buffer (stream -1, MIDI input).
        if (m_recording && int16_t(msg.wParam) == -1) {
            m_take.lastCount = msg.lParam;
            m_streamClosed = true;
        }
        break;
    case TW_MSG_SYSTEM: {
        const uint8_t byte = uint8_t(msg.lParam);
        if (m_running && (byte == 0xFA || byte == 0xFB)) {
            m_view.setTimeDisplay(clockText(SongMilliseconds(m_song, m_position)));
            m_started = true;
        } else if (m_running && byte == 0xFC) {
            Stop();
        }
        break;
    }
    case TW_MSG_DEFERRED:
        X31(int16_t(msg.wParam), reinterpret_cast<void *>(intptr_t(msg.lParam)));
        break;
    case TW_MSG_EVENT:
    case TW_MSG_RECORD_ECHO:
        if (m_programs.track(msg.message, msg.lParam, m_song, CurrentEngineInfo().outputPorts()) &&
            programsChanged)
            programsChanged(msg.message, msg.wParam, msg.lParam);
        break;
    case TW_MSG_FOLLOW:
        m_lastCursorEvent = msg.wParam;
        m_view.sendToFrame(kPlayCursor, 0, msg.wParam);
        break;
    default:
        break;
    }
}

void Transport::recordBufferFull(HGLOBAL buffer, int32_t count)
{
    if (buffer != m_take.bufferA() && buffer != m_take.bufferB())
        return;
    if (!m_take.append(buffer, count)) {
        Stop();
        platform::ShowMessage(8118);
        return;
    }
    // Lent again as the spare, unless the stream has already closed.
    if (m_running && !m_streamClosed && !X36(buffer, -1, 0)) {
        std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", engineErrorText().c_str());
        platform::ShowMessage(platform::TextBuffer());
    }
    m_take.flip();
}

void Transport::endOfRecording()
{
    if (!m_take.append(m_take.currentBuffer(), m_take.lastCount)) {
        m_take.freeBuffers();
        platform::ShowMessage(8118);
        return;
    }
    m_take.freeBuffers();
    if (!m_take.track().encoded || m_take.track().encodedSize == 0) {
        m_take.clear(true);
        platform::ShowMessage(8128);
        return;
    }
    m_view.runRecordDialog(m_take);
}

intptr_t Transport::receive(HWND, uint32_t message, uint32_t, intptr_t)
{
    if (message == TW_MSG_WAKEUP)
        FetchNotifications();
    return 0;
}

void Transport::PositionTyped(const std::string &text, bool leaving)
{
    if (m_running) {
        m_view.setPositionText(m_song.FormatTime(m_position, true));
        return;
    }
    m_position = std::min(m_song.ParseTime(text.c_str(), true), windows::SongLength(m_song));
    if (leaving) {
        m_view.setPositionText(m_song.FormatTime(m_position, true));
        m_view.sendToFrame(kPositionChanged, 0, m_position);
    }
}

void Transport::PositionSpin(bool later)
{
    if (m_running)
        return;
    const int32_t measure = m_song.TicksToMeasure(m_position).measureLength;
    const int32_t to = later ? std::min(m_position + measure, windows::SongLength(m_song))
                             : std::max(m_position - measure, 0);
    if (to != m_position)
        goTo(to);
}

void Transport::TempoChanged(int bpm)
{
    bpm = std::clamp(bpm, 8, 350);
    if (bpm == m_tempoBpm)
        return;
    if (m_running) {
        X43(60000000 / bpm);
    } else {
        m_tempoBpm = bpm;
        m_view.setTempo(bpm);
    }
    // The song's tempo map: the tempo in force at the position, or a new one at the start.
    m_song.UndoBegin(false);
    if (m_song.EnsureCapacity(0, m_song.tracks[0].eventsUsed + 1) == 0) {
        song::EventRec *r = m_song.LockTrack(0, true);
        song::TrackRec &t = m_song.tracks[0];
        int32_t found = -1;
        for (int32_t i = 0; i < t.eventsUsed && r[i].time <= m_position; ++i)
            if (r[i].kind == song::KIND_TEMPO)
                found = i;
        if (found >= 0) {
            r[found].value = bpm * 100;
        } else {
            std::memmove(r + 1, r, size_t(t.eventsUsed) * sizeof(song::EventRec));
            r[0] = {0, song::KIND_TEMPO, 0, 0, 0, bpm * 100};
            ++t.eventsUsed;
        }
        m_song.UnlockTrack(0, true);
    }
    m_song.UndoEnd();
}

void Transport::notify(unsigned message, uint32_t wParam, int32_t lParam)
{
    switch (message) {
    case kSelectTrack:
        m_lastCursorEvent = -1;
        break;
    case song::TrackChanged:
        if (windows::SongLength(m_song) < m_position) {
            m_position = windows::SongLength(m_song);
            m_view.sendToFrame(kPositionChanged, 0, m_position);
        }
        break;
    case song::SongChanged:
        if (wParam == 1) {
            m_lastStop = m_playStart = m_position = 0;
            m_programs.reset();
            if (programsChanged)
                programsChanged(song::SongChanged, 0, 0);
        }
        m_view.sendToFrame(kPositionChanged, 0, m_position);
        if (m_running)
            m_view.setTempo(m_tempoBpm);
        else
            showStoppedAt(m_position);
        break;
    case kPositionChanged:
        m_position = lParam;
        showPosition(lParam);
        if (!m_running)
            showStoppedAt(lParam);
        break;
    case kTimeSigMapChanged:
        m_view.sendToFrame(kPositionChanged, 0, m_position);
        break;
    default:
        break;
    }
}

void Transport::ApplyMidiOptions(bool report)
{
    // The options that hold outside a pass too: thru, following and sending real-time
    // messages, the timer and the two role ports.
    if (report)
        ReopenReport(0);
    else
        Reopen(0);
    if (!m_engineOpen)
        return;
    const auto &o = options();
    X49(0, o.Thru);
    X49(1, o.RealTime);
    X49(6, o.SendRT);
    X49(7, o.SendClk);
    X22(26, o.Timer);
    X22(22, o.ThruPort);
    X22(21, o.RTPort);
}

bool Transport::directPort(int port)
{
    // A port the engine does not have is refused, and the message would otherwise go out
    // on whichever port was chosen last.
    if (X22(20, int16_t(port)))
        return true;
    X13(nullptr, 0);
    return false;
}

namespace {

// The walk's messages go out on the direct-send port.
class EngineResetSender : public ResetSender {
public:
    void channelMessage(uint8_t status, uint8_t data1, uint8_t data2) override { X28(status, data1, data2); }
};

} // namespace

void Transport::MidiReset(ResetSetId which)
{
    // Not while a pass or a System Exclusive transfer holds the devices.
    if (m_running || m_midiBusy)
        return;
    ReopenReport(0);
    if (!m_engineOpen)
        return;
    const auto &o = options();
    // The session was opened anew: the options that outlive a pass are said again.
    X49(0, o.Thru);
    X49(1, o.RealTime);
    ResetSet &set = which == ResetSetId::Auto ? m_resetStrings.autoSet : m_resetStrings.resetSet;
    if (set.sysExLength == 0) {
        // Read once per run; a string that cannot be read is reported once, not per reset.
        const std::vector<std::string> invalid = LoadResetStrings(m_resetStrings, platform::SettingsFilePath());
        if (!invalid.empty()) {
            std::string names;
            for (const std::string &n : invalid)
                names += (names.empty() ? "" : ", ") + n;
            platform::ShowMessage(sequencer::MSG_INVALID_RESET_STRING, names);
        }
    }
    // The hourglass comes after the message, which waits for the user.
    m_view.setBusyCursor(true);
    RefreshEngineInfo();
    const int ports = CurrentEngineInfo().outputPorts();
    EngineResetSender sender;
    for (int p = 0; p < ports; ++p) {
        for (int c = 0; c < 16; ++c) {
            m_view.yieldToSystem();
            // Whatever ran meanwhile (a sounded note's note-off) may have chosen another port.
            if (!m_engineOpen || !directPort(p))
                break;
            WalkResetTemplates(set.templates, c, sender);
        }
    }
    X13(nullptr, 0);
    // Fewer than three bytes cannot be a System Exclusive message (F0 ... F7).
    if (set.sysExLength >= 3 && m_engineOpen) {
        for (int p = 0; p < ports; ++p) {
            if (!X22(23, int16_t(p)))
                continue;
            X42(set.sysEx.data(), set.sysExLength);
        }
        X13(nullptr, 0);
    }
    m_view.setBusyCursor(false);
}

void Transport::SoundEvent(const song::EventRec &e, int port)
{
    if (e.kind < 0x90 || e.kind > 0xEF || m_midiBusy)
        return;
    EnsureOpen();
    if (!m_engineOpen)
        return;
    // One sounded note at a time: the one still sounding ends before anything else goes out.
    m_view.endSoundedNote();
    const uint8_t type = e.kind & 0xF0, channel = e.kind & 0x0F;
    if (type == 0x90 && !m_view.startNoteOffTimer(e.kind, e.data1, uint8_t(port)))
        return;
    if (!directPort(port))
        return;
    if (type == 0xC0) {
        // A bank of 128 or more means "no bank": the program alone.
        if (e.data2 < 128) {
            X28(int16_t(0xB0 | channel), 32, 0);
            X28(int16_t(0xB0 | channel), 0, e.data2);
        }
        X28(e.kind, e.data1, 0);
    } else if (type == 0xD0) {
        // Channel pressure has one data byte.
        X28(e.kind, e.data1, 0);
    } else {
        X28(e.kind, e.data1, e.data2);
    }
    X13(nullptr, 0);
}

void Transport::SoundEventAt(int32_t index)
{
    const int track = m_song.currentTrack;
    if (track < 0 || track >= song::kMaxTracks || index < 0 || index >= m_song.tracks[size_t(track)].eventsUsed)
        return;
    const song::EventRec *r = m_song.LockTrack(track, false);
    if (!r)
        return;
    const song::EventRec e = r[index];
    m_song.UnlockTrack(track, false);
    SoundEvent(e);
}

void Transport::SoundEvent(const song::EventRec &event)
{
    const int track = std::clamp<int>(m_song.currentTrack, 0, song::kMaxTracks - 1);
    SoundEvent(event, m_song.tracks[size_t(track)].port);
}

void Transport::SoundNoteOff(uint8_t status, uint8_t key, uint8_t port)
{
    EnsureOpen();
    if (!m_engineOpen || !directPort(port))
        return;
    X28(status, key, 0);
    X13(nullptr, 0);
}

bool Transport::SendChannelMessage(int port, uint8_t status, uint8_t data1, uint8_t data2)
{
    EnsureOpen();
    if (!m_engineOpen || !directPort(port))
        return false;
    X28(status, data1, data2);
    X13(nullptr, 0);
    return true;
}

} // namespace transport
