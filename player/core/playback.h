// Playing the song list through the engine: one song at a time, claimed from the engine
// for the song and released at its end; then, after the pause between songs, the next
// one in list order or in shuffled order (every song once per pass), looping when asked.
// Also the MIDI reset after each song or on request.
//
// Runs on the program's one thread. The engine queues its notifications and announces
// them with message 1135 to this object's window handle; they are fetched with X48. Of
// them only the end of a song (1124) matters here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/window.h"
#include "player/core/album.h"
#include "player/core/player_settings.h"
#include "player/core/song_file.h"
#include "transport/reset_strings.h"

namespace player {

// What the playback shows and asks of the window.
class PlaybackView {
public:
    virtual ~PlaybackView() = default;
    // The first selected entry, -1 when none is.
    virtual int selectedIndex() = 0;
    // Selects this entry alone and shows it.
    virtual void selectOnly(int index) = 0;
    // Played marks changed: the list is drawn again.
    virtual void listChanged() = 0;
    // Playback began or returned to idle: the buttons and menus follow.
    virtual void playingChanged(bool playing) = 0;
    virtual void setTitle(const std::string &title) = 0;
    // A timer that calls DelayTick about once a second while the pause between songs runs.
    virtual void startDelayTimer() = 0;
    virtual void stopDelayTimer() = 0;
    virtual void minimize() {}
    // Messages about songs skipped while moving on by itself: shown without holding up
    // the song that plays meanwhile.
    virtual void reportLater(const std::vector<std::string> &texts) = 0;
};

// The title while idle: "Quaverly Player - " and the album's file name or "(Untitled)".
std::string IdleTitle(const Album &album);

class Playback : public platform::MessageReceiver {
public:
    Playback(Album &album, PlayerSettings &settings, PlaybackView &view);
    ~Playback() override;

    // Play (64): from the selected entry (the first when none is), at the paused position.
    // A new pass: every entry becomes unplayed. False when the song could not start (the
    // reason was shown).
    bool Play();
    // Stop (80), Pause (112): only while playing.
    void Stop();
    void Pause();
    // Next (96) and Rewind (144): while playing, end the song and move on in that
    // direction; while idle, move the selection by one, wrapping around.
    void Next();
    void Previous();
    // The Reset button (160): the manual reset strings on every port; not while playing.
    void ManualReset();
    // Claims the engine to hand it thru and the timer period, and releases it again.
    void ApplyAdvanced();
    // The one-second timer of the pause between songs, with the monotonic clock's time.
    void DelayTick(uint32_t nowMs);
    // At exit: a song that plays is stopped and the engine released.
    void Shutdown();

    void FetchNotifications();
    intptr_t receive(HWND hwnd, uint32_t message, uint32_t wParam, intptr_t lParam) override;

    // The source of shuffling: a number 0..32767 each call.
    void setRandomSource(std::function<int()> random) { m_random = std::move(random); }

    HWND window() const { return m_window; }
    bool playing() const { return m_playing; }
    bool waitingForNext() const { return m_deadline != 0; }
    int currentIndex() const { return m_current; }
    int32_t pausePosition() const { return m_pausePosition; }
    const transport::ResetStrings &resetStrings() const { return m_resetStrings; }

private:
    bool playSong(int index, int32_t fromTicks);
    void songEnded();
    void proceed();
    // Starts the next song in shuffled or list order; false when none could start.
    bool startNext();
    bool startShuffled();
    bool startInOrder();
    void goIdle();
    void endSong(int direction);
    void sendReset(bool automatic);
    void releaseEngine();

    Album &m_album;
    PlayerSettings &m_settings;
    PlaybackView &m_view;
    HWND m_window = 0;
    LoadedSong m_song;
    bool m_playing = false;
    bool m_claimed = false;
    bool m_userStopped = false;
    int32_t m_pausePosition = 0;
    int m_direction = 1;
    int m_current = -1;
    uint32_t m_deadline = 0; // the next song's start on the monotonic clock; 0 = none
    std::function<int()> m_random;
    transport::ResetStrings m_resetStrings;
};

} // namespace player
