#include "player/core/playback.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/messages.h"
#include "platform/profile.h"
#include "player/core/player_strings.h"
#include "tonewire.h"

namespace player {

namespace {

// Shows the engine's last error as its text; errors 2 (not configured) and 3 (another
// program plays) are left unsaid when quiet23 is set.
void showEngineError(bool quiet23 = false)
{
    char text[256] = {};
    const int error = X13(text, int16_t(sizeof text));
    if (quiet23 && (error == TW_ERR_NOT_CONFIGURED || error == TW_ERR_IN_USE))
        return;
    std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", text);
    platform::ShowMessage(platform::TextBuffer());
}

// While the player moves on by itself, what the songs it skips say is kept for later:
// a message box must not hold up the song that plays next. Questions are answered as
// when the song joined the list (OK).
class CollectMessages : public platform::MessagePresenter {
public:
    CollectMessages() : m_previous(platform::CurrentMessagePresenter()) { platform::SetMessagePresenter(this); }
    ~CollectMessages() override { platform::SetMessagePresenter(m_previous); }
    platform::MessageAnswer present(platform::MessageKind kind, const char *, const char *text) override
    {
        if (kind == platform::MessageKind::Information)
            texts.emplace_back(text);
        return kind == platform::MessageKind::YesNo ? platform::MessageAnswer::Yes : platform::MessageAnswer::Ok;
    }
    [[noreturn]] void fatalExit(const char *text) override
    {
        m_previous->fatalExit(text);
        std::abort();
    }

    std::vector<std::string> texts;

private:
    platform::MessagePresenter *m_previous;
};

// The engine's number of open output ports (word 10 of its information block).
int outputPorts()
{
    uint8_t info[TW_INFO_SIZE] = {};
    MIDIVERSION(info, TW_INFO_SIZE);
    return info[20] | info[21] << 8;
}

// The walk's messages go out on the direct-send port.
class EngineResetSender : public transport::ResetSender {
public:
    void channelMessage(uint8_t status, uint8_t data1, uint8_t data2) override { X28(status, data1, data2); }
};

} // namespace

std::string IdleTitle(const Album &album)
{
    return "Quaverly Player - " + (album.path.empty() ? std::string("(Untitled)") : DisplayName(album.path));
}

Playback::Playback(Album &album, PlayerSettings &settings, PlaybackView &view)
    : m_album(album), m_settings(settings), m_view(view)
{
    m_window = platform::CreateWindowHandle(this);
    m_random = [engine = std::minstd_rand(std::random_device{}())]() mutable {
        return int(std::uniform_int_distribution<int>(0, 32767)(engine));
    };
}

Playback::~Playback()
{
    Shutdown();
    platform::DestroyWindowHandle(m_window);
}

void Playback::Shutdown()
{
    // Releasing the engine ends a song that plays and frees its tracks there.
    releaseEngine();
    m_view.stopDelayTimer();
    m_deadline = 0;
    m_song.Free();
    m_playing = false;
}

void Playback::releaseEngine()
{
    if (m_claimed)
        X10();
    m_claimed = false;
}

bool Playback::playSong(int index, int32_t fromTicks)
{
    if (index < 0 || size_t(index) >= m_album.entries.size())
        return false;
    if (!LoadSong(m_album.entries[size_t(index)].path, m_song))
        return false;
    m_current = index;
    m_album.entries[size_t(index)].played = true;
    m_view.selectOnly(index);
    m_view.listChanged();

    if (!X40(m_window)) {
        showEngineError();
        m_song.Free();
        return false;
    }
    m_claimed = true;
    // Queued notifications: the engine posts the wake-up message 1135 and keeps the rest.
    X49(9, 1);
    X38(7, 0, fromTicks);
    if (!X21(int16_t(m_song.timebase))) {
        const int timebase = m_song.timebase;
        X13(nullptr, 0);
        releaseEngine();
        m_song.Free();
        platform::ShowMessage(MSG_BAD_TIMEBASE_ENGINE, timebase);
        return false;
    }
    const PlayerSettings &s = m_settings;
    X22(22, int16_t(s.ThruPort));
    X49(0, s.Thru != 0);
    X22(26, int16_t(s.Timer));
    X22(2, 0);      // internal sync
    X49(1, 0);      // no external start
    X49(2, 0);      // no beat reports
    X49(3, 0);      // no display reports
    X49(4, 0);      // no echo reports
    // The display filter drops every event; setting it back to 0 before the tracks are
    // added keeps them from being muted.
    X22(13, 255);
    X22(24, 0);
    X22(13, 0);
    X49(5, 1);      // chase the display
    X49(14, 0);     // no Song Position Pointer
    X49(16, 0);     // no sequencer-specific reports
    X49(17, s.Chase != 0);
    X49(6, 0);      // no Start/Stop out
    X49(7, 0);      // no clock out
    X43(int32_t(kDefaultTempoUsPerQuarter));
    X13(nullptr, 0);
    bool ok = true;
    for (size_t i = 0; ok && i < m_song.tracks.size(); ++i)
        ok = X41(m_song.tracks[i].data, int32_t(m_song.tracks[i].size), int16_t(i)) != 0;
    ok = ok && X45() != 0;
    if (!ok) {
        char text[256] = {};
        X13(text, int16_t(sizeof text));
        X16();
        releaseEngine();
        m_song.Free();
        std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", text);
        platform::ShowMessage(platform::TextBuffer());
        return false;
    }
    // Fewer patches loaded than asked is no reason to stop.
    X13(nullptr, 0);
    m_userStopped = false;
    m_playing = true;
    m_view.setTitle(DisplayName(m_album.entries[size_t(index)].path) + " - Quaverly Player");
    return true;
}

bool Playback::Play()
{
    if (m_playing || m_album.entries.empty())
        return false;
    m_album.ClearPlayed();
    const int selected = m_view.selectedIndex();
    if (!playSong(selected < 0 ? 0 : selected, m_pausePosition)) {
        m_view.listChanged();
        return false;
    }
    m_pausePosition = 0;
    m_direction = 1;
    m_view.playingChanged(true);
    if (m_settings.Icon)
        m_view.minimize();
    return true;
}

void Playback::Stop()
{
    if (!m_playing)
        return;
    m_pausePosition = 0;
    m_userStopped = true;
    if (m_claimed)
        X27();
    else
        proceed(); // waiting between songs: nothing plays, stop at once
}

void Playback::Pause()
{
    if (!m_playing)
        return;
    if (!m_claimed) {
        Stop();
        return;
    }
    m_pausePosition = std::max<int32_t>(X50(1), 0);
    m_userStopped = true;
    X27();
}

void Playback::endSong(int direction)
{
    m_pausePosition = 0;
    m_direction = direction;
    if (m_claimed)
        X27();
    else
        proceed(); // waiting between songs: move on at once
}

void Playback::Next()
{
    if (m_playing) {
        endSong(1);
        return;
    }
    const int n = int(m_album.entries.size());
    if (n == 0)
        return;
    const int s = m_view.selectedIndex();
    m_view.selectOnly(s < 0 || s >= n - 1 ? 0 : s + 1);
}

void Playback::Previous()
{
    if (m_playing) {
        endSong(-1);
        return;
    }
    const int n = int(m_album.entries.size());
    if (n == 0)
        return;
    const int s = m_view.selectedIndex();
    m_view.selectOnly(s <= 0 ? n - 1 : s - 1);
}

void Playback::songEnded()
{
    if (!m_claimed)
        return;
    X16();
    releaseEngine();
    m_song.Free();
    if (m_settings.Reset)
        sendReset(true);
    if (!m_userStopped && m_settings.Delay > 0) {
        m_deadline = (timeGetTime() + uint32_t(m_settings.Delay) * 1000) | 1;
        m_view.startDelayTimer();
        return;
    }
    proceed();
}

void Playback::DelayTick(uint32_t nowMs)
{
    if (m_deadline == 0) {
        m_view.stopDelayTimer();
        return;
    }
    if (int32_t(nowMs - m_deadline) < 0)
        return;
    proceed();
}

void Playback::proceed()
{
    m_deadline = 0;
    m_view.stopDelayTimer();
    if (!m_userStopped) {
        m_pausePosition = 0;
        CollectMessages skipped;
        const bool started = startNext();
        if (!skipped.texts.empty())
            m_view.reportLater(skipped.texts);
        if (started)
            return;
    }
    goIdle();
}

bool Playback::startNext()
{
    return m_settings.Shuffle ? startShuffled() : startInOrder();
}

bool Playback::startShuffled()
{
    const int n = int(m_album.entries.size());
    // A song that fails counts as played in this pass, so that it cannot hold up the rest
    // (each round marks at least one entry); a fresh pass in which nothing starts ends the
    // playing.
    bool freshPass = false;
    for (;;) {
        int unplayed = m_album.UnplayedCount();
        if (unplayed == 0) {
            if (!m_settings.Loop || freshPass)
                return false;
            m_album.ClearPlayed();
            m_view.listChanged();
            unplayed = n;
            freshPass = true;
        }
        // MulDiv rounds to the nearest: b runs 0..unplayed; 0 and 1 both take the first.
        const int r = std::clamp(m_random(), 0, 32767);
        const int b = int((int64_t(r) * unplayed + 16383) / 32767);
        int met = 0;
        for (int i = n - 1; i >= 0; --i) {
            if (m_album.entries[size_t(i)].played)
                continue;
            if (++met < b)
                continue;
            if (playSong(i, 0)) {
                m_direction = 1;
                return true;
            }
            m_album.entries[size_t(i)].played = true;
            m_view.listChanged();
        }
    }
}

bool Playback::startInOrder()
{
    const int n = int(m_album.entries.size());
    const int step = m_direction < 0 ? -1 : 1;
    int i = m_current;
    // Each entry is tried at most once: a song that fails is skipped and the next one in
    // the same direction is tried; past either end the list continues at the other end
    // only when looping.
    for (int tries = 0; tries < n; ++tries) {
        i += step;
        if (i < 0 || i >= n) {
            if (!m_settings.Loop)
                return false;
            i = step > 0 ? 0 : n - 1;
        }
        if (playSong(i, 0)) {
            m_direction = 1;
            return true;
        }
    }
    return false;
}

void Playback::goIdle()
{
    m_playing = false;
    m_direction = 1;
    m_view.playingChanged(false);
    m_view.setTitle(IdleTitle(m_album));
}

void Playback::ManualReset()
{
    if (m_playing)
        return;
    sendReset(false);
}

void Playback::sendReset(bool automatic)
{
    if (!X40(m_window)) {
        showEngineError(true);
        return;
    }
    m_claimed = true;
    X49(9, 1);
    transport::ResetSet &set = automatic ? m_resetStrings.autoSet : m_resetStrings.resetSet;
    if (set.sysExLength == 0)
        transport::LoadResetStrings(m_resetStrings, platform::SettingsFilePath());
    const int ports = outputPorts();
    EngineResetSender sender;
    for (int p = 0; p < ports; ++p) {
        if (!X22(20, int16_t(p)))
            continue;
        for (int c = 0; c < 16; ++c)
            transport::WalkResetTemplates(set.templates, c, sender);
    }
    // Fewer than three bytes cannot be a System Exclusive message (F0 ... F7).
    if (set.sysExLength > 2)
        for (int p = 0; p < ports; ++p)
            if (X22(23, int16_t(p)))
                X42(set.sysEx.data(), set.sysExLength);
    X13(nullptr, 0);
    releaseEngine();
}

void Playback::ApplyAdvanced()
{
    if (m_claimed)
        return;
    if (!X40(m_window)) {
        showEngineError(true);
        return;
    }
    X49(0, m_settings.Thru != 0);
    X22(26, int16_t(m_settings.Timer));
    X13(nullptr, 0);
    X10();
}

void Playback::FetchNotifications()
{
    EngineMsg msg{};
    while (m_claimed && X48(&msg)) {
        if (msg.message == TW_MSG_END)
            songEnded();
        else if (msg.message == TW_MSG_DEFERRED)
            X31(int16_t(msg.wParam), reinterpret_cast<void *>(intptr_t(msg.lParam)));
    }
    X13(nullptr, 0);
}

intptr_t Playback::receive(HWND, uint32_t message, uint32_t, intptr_t)
{
    if (message == TW_MSG_WAKEUP)
        FetchNotifications();
    return 0;
}

} // namespace player
