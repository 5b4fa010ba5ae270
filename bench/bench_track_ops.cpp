// Times the Track menu's operations on the generated 64-track song (about 8,000 events a
// track): quantize and transpose of every track as one command, split of one track into
// many, and replicate and transform on one full 8,000-record track. Prints milliseconds
// (the best of a few rounds, the song loaded afresh before each; loading is not timed).
// Run: make bench, or
//   smf_io --generate gen64.mid && bench_track_ops gen64.mid [ROUNDS]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bench_messages.h"
#include "files/song_files.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "song/song.h"
#include "song/track_operations.h"

namespace {

double now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool load(song::Song &s, const std::string &path)
{
    files::SongFiles io(s, nullptr, nullptr);
    io.settings.warnFile = false;
    io.settings.useBak = false;
    s.songFileName = path;
    io.OpenSongFile(false);
    return s.trackCount > 1;
}

int32_t totalRecords(song::Song &s)
{
    int32_t n = 0;
    for (int i = 0; i < s.trackCount; ++i)
        n += s.tracks[size_t(i)].eventCount;
    return n;
}

void selectAll(song::Song &s)
{
    for (int i = 0; i < s.trackCount; ++i)
        s.tracks[size_t(i)].listSelected = 1;
}

// Best time of rounds runs of op, each on a freshly loaded song prepared by setup.
void measure(const char *name, const std::string &path, int rounds, const std::function<void(song::Song &)> &setup,
             const std::function<int(song::Song &)> &op)
{
    double best = 1e18;
    int result = 0;
    int32_t events = 0;
    int tracks = 0;
    for (int r = 0; r < rounds; ++r) {
        song::Song s;
        if (!load(s, path)) {
            std::fprintf(stderr, "bench_track_ops: cannot load %s\n", path.c_str());
            std::exit(1);
        }
        setup(s);
        events = totalRecords(s);
        const double t0 = now();
        result = op(s);
        const double t1 = now();
        best = std::min(best, t1 - t0);
        tracks = s.trackCount;
    }
    std::printf("%-52s %9.2f ms  (%d events before, %d tracks after, result %d)\n", name, best, events, tracks,
                result);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_track_ops SONG.mid [ROUNDS]   (make one with: smf_io --generate SONG.mid)\n");
        return 2;
    }
    const std::string path = argv[1];
    const int rounds = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 3;
    sequencer::InstallStringTable();
    bench::BenchMessages messages;
    platform::SetMessagePresenter(&messages);

    auto none = [](song::Song &) {};
    measure("quantize all tracks (eighths, aligned)", path, rounds, selectAll, [](song::Song &s) {
        const int32_t q = s.timebase / 2;
        return song::ApplyToSelectedTracks(
            s, [&](int t) { return song::Quantize(s, t, q, song::NoteLengthMode::Aligned); });
    });
    measure("transpose all tracks (+5 semitones)", path, rounds, selectAll, [](song::Song &s) {
        return song::ApplyToSelectedTracks(s, [&](int t) {
            song::TransposeSemitones(s, t, 5);
            return 0;
        });
    });
    measure("transpose all tracks in key (D major, +2 steps)", path, rounds, selectAll, [](song::Song &s) {
        return song::ApplyToSelectedTracks(s, [&](int t) {
            song::TransposeInKey(s, t, 9, 2);
            return 0;
        });
    });
    // Split needs free slots: keep 8 tracks and split track 1 by note (one track a key).
    measure("split one track by note (8 tracks kept)", path, rounds,
            [](song::Song &s) {
                for (int i = 8; i < s.trackCount; ++i)
                    s.tracks[size_t(i)].listSelected = 1;
                s.DeleteTracks();
            },
            [](song::Song &s) {
                s.UndoBegin(false);
                const int r = song::Split(s, 1, song::SplitMode::IndividualNote, 0);
                s.UndoEnd();
                return r;
            });
    measure("split one track by event type (8 tracks kept)", path, rounds,
            [](song::Song &s) {
                for (int i = 8; i < s.trackCount; ++i)
                    s.tracks[size_t(i)].listSelected = 1;
                s.DeleteTracks();
            },
            [](song::Song &s) {
                s.UndoBegin(false);
                const int r = song::Split(s, 1, song::SplitMode::EventType, 0);
                s.UndoEnd();
                return r;
            });
    measure("transform start times x2 of one 8,000-event track", path, rounds,
            [](song::Song &s) {
                s.tracks[1].listSelected = 1;
            },
            [](song::Song &s) {
                return song::ApplyToSelectedTracks(s, [&](int t) {
                    return song::Transform(s, t, song::TransformField::StartTime, 0, 0, 2, 1);
                });
            });
    measure("replicate that would pass 8,000 records (refused)", path, rounds, none, [](song::Song &s) {
        s.UndoBegin(false);
        const int r = song::Replicate(s, 1, 0, song::kEndOfSong - 1, 0, 1);
        s.UndoEnd();
        return r;
    });
    // Two generated tracks together pass 8,000 records: both merges are refused.
    measure("merge tracks 1 and 2 into track 3 (refused)", path, rounds, none, [](song::Song &s) {
        bool sources[song::kMaxTracks] = {};
        sources[1] = sources[2] = true;
        return song::MergeTracks(s, sources, 3, false);
    });
    // Room for a merge: keep 8 tracks, empty track 2 but for its first 3,000 records.
    measure("merge two tracks into a new track", path, rounds,
            [](song::Song &s) {
                for (int i = 8; i < s.trackCount; ++i)
                    s.tracks[size_t(i)].listSelected = 1;
                s.DeleteTracks();
                s.UndoBegin(false);
                song::ClearSection(s, 2, 3000, song::kEndOfSong);
                song::ClearSection(s, 3, 3000, song::kEndOfSong);
                s.UndoEnd();
            },
            [](song::Song &s) {
                bool sources[song::kMaxTracks] = {};
                sources[2] = sources[3] = true;
                return song::MergeTracks(s, sources, s.trackCount, true);
            });

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %ld KiB\n", usage.ru_maxrss);
    std::printf("messages raised: %d\n", messages.shown);
    platform::SetMessagePresenter(nullptr);
    return 0;
}
