// Writes the demo song that `make run` opens: a short piece of our own for three
// instruments (melody, bass, drums) with a tempo change and a change from 4/4 to 3/4,
// and, beside it, settings that send port 0 to the built-in synthesizer. Variants 1 and 2
// are the same piece in other keys, at other tempos and on other instruments, so that the
// player has an album of different songs to play.
//
//   make_demo_song OUT.mid [VARIANT]    (the settings go to $QUAVERLY_HOME/quaverly.ini)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/song_files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "sequencer/resources/strings.h"

namespace {

using song::EventRec;

void fillTrack(song::Song &s, int slot, const char *name, const std::vector<EventRec> &events)
{
    s.EnsureCapacity(slot, int32_t(events.size()));
    EventRec *r = s.LockTrack(slot, true);
    std::copy(events.begin(), events.end(), r);
    s.tracks[size_t(slot)].eventsUsed = int32_t(events.size());
    std::snprintf(s.tracks[size_t(slot)].name, sizeof s.tracks[0].name, "%s", name);
    s.UnlockTrack(slot, true);
    song::SortEvents(s.LockTrack(slot, false), int32_t(events.size()));
    s.UnlockTrack(slot, true);
}

} // namespace

int main(int argc, char **argv)
{
    const int variant = argc == 3 ? std::atoi(argv[2]) : 0;
    if (argc < 2 || argc > 3 || variant < 0 || variant > 2) {
        std::fprintf(stderr, "usage: make_demo_song OUT.mid [VARIANT 0..2]\n");
        return 2;
    }
    // Per variant: semitones up, tempos in hundredths of a beat per minute, melody program.
    const int transpose = variant * 3;
    const int firstTempo = 9600 + variant * 1800, secondTempo = 12000 + variant * 1800;
    const uint8_t melodyProgram = variant == 0 ? 0 : variant == 1 ? 11 : 73;
    sequencer::InstallStringTable();
    song::Song s;
    s.NewSong();
    const int q = s.timebase; // ticks per quarter note
    const int bar4 = 4 * q, bar3 = 3 * q;
    const int changeAt = 4 * bar4; // measure 5: 3/4 and a faster tempo

    s.UndoBegin(true);
    {
        // Conductor: 96 bpm in 4/4, then 120 bpm in 3/4 from measure 5.
        s.EnsureCapacity(0, 4);
        EventRec *c = s.LockTrack(0, true);
        c[2] = {changeAt, song::KIND_TIME_SIG, 3, 2, 0, 0};
        c[3] = {changeAt, song::KIND_TEMPO, 0, 0, 0, secondTempo};
        c[0].value = firstTempo;
        s.tracks[0].eventsUsed = 4;
        s.UnlockTrack(0, true);
    }
    // Melody on channel 1 (piano): a rising phrase in 4/4, a waltz figure in 3/4.
    std::vector<EventRec> melody = {{0, 0xC0, melodyProgram, song::kNoBank, 0, 0}};
    const int phrase[] = {60, 64, 67, 72, 71, 67, 64, 62, 60, 62, 64, 65, 67, 69, 71, 72};
    for (int i = 0; i < 16; ++i)
        melody.push_back({i * q, 0x90, uint8_t(phrase[i] + transpose), uint8_t(80 + (i % 4 == 0 ? 20 : 0)), 0, q - q / 8});
    const int waltz[] = {72, 76, 79, 77, 74, 71, 72, 67, 64, 60, 64, 67};
    for (int i = 0; i < 12; ++i)
        melody.push_back({changeAt + i * q, 0x90, uint8_t(waltz[i] + transpose), uint8_t(i % 3 == 0 ? 100 : 75), 0, q - q / 8});
    fillTrack(s, 1, "Melody", melody);

    // Bass on channel 2 (acoustic bass), one note a beat group.
    std::vector<EventRec> bass = {{0, 0xC1, 32, song::kNoBank, 0, 0}};
    const int roots4[] = {36, 41, 43, 36};
    for (int m = 0; m < 4; ++m)
        for (int b = 0; b < 2; ++b)
            bass.push_back({m * bar4 + b * 2 * q, 0x91, uint8_t(roots4[m] + transpose + (b ? 7 : 0)), 90, 0, 2 * q - q / 4});
    const int roots3[] = {36, 43, 41, 36};
    for (int m = 0; m < 4; ++m)
        bass.push_back({changeAt + m * bar3, 0x91, uint8_t(roots3[m] + transpose), 95, 0, bar3 - q / 4});
    fillTrack(s, 2, "Bass", bass);

    // Drums on channel 10: kick, snare and hi-hat.
    std::vector<EventRec> drums;
    for (int beat = 0; beat < 16; ++beat) {
        drums.push_back({beat * q, 0x99, uint8_t(beat % 2 ? 38 : 36), 100, 0, q / 4});
        drums.push_back({beat * q + q / 2, 0x99, 42, 70, 0, q / 4});
    }
    for (int beat = 0; beat < 12; ++beat)
        drums.push_back({changeAt + beat * q, 0x99, uint8_t(beat % 3 == 0 ? 36 : 42), uint8_t(beat % 3 ? 70 : 100), 0, q / 4});
    fillTrack(s, 3, "Drums", drums);
    s.UndoEnd();

    files::SongFiles io(s, nullptr, nullptr);
    io.settings.useBak = false;
    io.settings.warnFile = false;
    s.songFileName = argv[1];
    if (io.SaveSong(false, false) != 0)
        return 1;
    // Port 0 plays through the built-in synthesizer (the MIDI Mapper).
    WritePrivateProfileString("Tonewire", "Config", "D0,65535", platform::SettingsFilePath().c_str());
    std::printf("wrote %s\n", argv[1]);
    return 0;
}
