// Loads each Standard MIDI File as File Open does and saves it as File Save does, printing
// load and save times (the minimum of several rounds), megabytes and peak memory.
//
//   smf_io [--rounds N] FILE...         time the files
//   smf_io --generate OUT.mid           write the 64-track test song (about 8,000 events a track)
//   smf_io --measure load|save FILE...  one round, with callgrind instrumentation on only for
//                                       that phase (see bench/smf_io_instructions.sh)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_callgrind.h"

#include "bench_messages.h"
#include "files/song_files.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {


// Writes v as a MIDI variable-length quantity: the loop peels off 7-bit groups lowest first, then
// they go out in reverse with the top bit set on all but the last. For v = 200, tmp holds 0x48,
// 0x01 and the output is 0x81 0x48.
void varLen(Bytes &b, uint32_t v)
{
    // Five groups of 7 bits cover the full 32-bit range.
    uint8_t tmp[5];
    int n = 0;
    // The test comes after the body so that zero still gives one byte, as zero deltas and empty
    // meta events need.
    do {
        tmp[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n--)
        b.push_back(uint8_t(tmp[n] | (n ? 0x80 : 0)));
}

// Big-endian, the byte order of chunk lengths in a MIDI file.
void put32(Bytes &b, uint32_t v)
{
    b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// One track body: notes closed by both kinds of note-off, controllers, pitch bend, channel
// pressure, text, SysEx and tempo; running status except in every fourth track.
Bytes generatedTrack(int track)
{
    Bytes b;
    const uint8_t ch = uint8_t(track % 16);
    const bool running = track % 4 != 3;
    // Zero equals no channel status, so the first channel message writes its status byte in full.
    uint8_t status = 0;
    auto channel = [&](uint32_t delta, uint8_t st, std::initializer_list<uint8_t> data) {
        varLen(b, delta);
        if (!running || st != status)
            b.push_back(st);
        status = st;
        b.insert(b.end(), data);
    };
    auto meta = [&](uint32_t delta, uint8_t type, const Bytes &data) {
        varLen(b, delta);
        b.insert(b.end(), {0xFF, type});
        varLen(b, uint32_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
    };
    meta(0, 0x03, {'T', 'r', 'a', 'c', 'k'});
    int counted = 0;
    // Each pass adds one to counted whichever case it takes, and a note's on and off together
    // count as one. 7900 passes therefore give 2370 notes and 5530 other events.
    for (int i = 0; counted < 7900; ++i) {
        // Steps of 5 share no factor with 48, so all keys from 36 to 83 come up before one
        // repeats.
        const uint8_t key = uint8_t(36 + (i * 5) % 48);
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
            channel(6, uint8_t(0x90 | ch), {key, uint8_t(40 + i % 80)});
            // Odd i closes the note with a true note-off, even i with a note-on of velocity 0. The
            // latter repeats the status just sent, so running-status tracks leave that byte out.
            channel(10, i % 2 ? uint8_t(0x80 | ch) : uint8_t(0x90 | ch), {key, i % 2 ? uint8_t(64) : uint8_t(0)});
            ++counted;
            break;
        case 3:
        case 4:
            channel(3, uint8_t(0xB0 | ch), {uint8_t(1 + i % 2), uint8_t(i % 128)});
            ++counted;
            break;
        case 5:
        case 6:
            channel(2, uint8_t(0xE0 | ch), {uint8_t(i % 128), uint8_t((i / 7) % 128)});
            ++counted;
            break;
        case 7:
            channel(1, uint8_t(0xD0 | ch), {uint8_t(i % 128)});
            ++counted;
            break;
        case 8:
            if (i % 40 == 8) {
                meta(4, 0x05, {'l', 'a', 'l', 'a'});
                status = running ? status : 0;
            } else {
                channel(4, uint8_t(0xB0 | ch), {7, uint8_t(100)});
            }
            ++counted;
            break;
        default:
            if (i % 50 == 9) {
                varLen(b, 2);
                // The length 8 counts the bytes after it, including the closing 0xF7.
                b.insert(b.end(), {0xF0, 0x08, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0xF7});
                // SysEx ends running status, so the next channel message has to carry its own
                // status byte.
                status = 0;
            } else if (track == 0 && i % 100 == 19) {
                // Tempo changes go in the first track only, as a format 1 file expects. The last
                // byte varies a little: i = 19 gives 0x07A123, or 500003 microseconds a quarter.
                meta(2, 0x51, {0x07, 0xA1, uint8_t(0x20 + i % 16)});
                status = 0;
            } else {
                channel(2, uint8_t(0xA0 | ch), {key, 30});
            }
            ++counted;
            break;
        }
    }
    meta(0, 0x2F, {});
    return b;
}

Bytes generatedSong()
{
    // Format 1, 64 tracks, 480 ticks a quarter (0x01E0). The track count here must agree with the
    // loop below.
    Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 64, 0x01, 0xE0};
    for (int t = 0; t < 64; ++t) {
        // The body is built first because its length has to precede it in the chunk.
        const Bytes body = generatedTrack(t);
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        put32(f, uint32_t(body.size()));
        f.insert(f.end(), body.begin(), body.end());
    }
    return f;
}

// Seconds on a clock that is never set back; only differences between two calls mean anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> paths;
    int rounds = 5;
    std::string measure;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            // At least one round, even for zero or text that is not a number; with none, the 1e9
            // starting values would be reported as times.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--measure" && i + 1 < argc) {
            measure = argv[++i];
            rounds = 1;
        } else if (a == "--generate" && i + 1 < argc) {
            const Bytes song = generatedSong();
            std::ofstream(argv[++i], std::ios::binary).write(reinterpret_cast<const char *>(song.data()),
                                                              std::streamsize(song.size()));
            return 0;
        } else {
            paths.push_back(a);
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: smf_io [--rounds N] [--measure load|save] FILE... | --generate OUT.mid\n");
        return 2;
    }
    sequencer::InstallStringTable();
    bench::BenchMessages messages;
    platform::SetMessagePresenter(&messages);
    const fs::path scratch = fs::temp_directory_path() / "qv_smf_io";
    fs::create_directories(scratch);

    double totalLoad = 0, totalSave = 0;
    uintmax_t totalBytes = 0;
    int count = 0;
    for (const std::string &path : paths) {
        std::error_code ec;
        const uintmax_t size = fs::file_size(path, ec);
        // A path whose size can't be read is skipped and stays out of the count and totals.
        if (ec)
            continue;
        double bestLoad = 1e9, bestSave = 1e9;
        for (int r = 0; r < rounds; ++r) {
            // A new song each round, so no load starts with the previous round's data in place.
            song::Song s;
            files::SongFiles io(s, nullptr, nullptr);
            io.settings.warnFile = false;
            io.settings.useBak = false;
            s.songFileName = path;
            // Instrumentation is switched outside the two clock readings, which keeps the
            // switching out of the measured time.
            if (measure == "load")
                CALLGRIND_START_INSTRUMENTATION;
            double t0 = now();
            io.OpenSongFile(false);
            double t1 = now();
            if (measure == "load")
                CALLGRIND_STOP_INSTRUMENTATION;
            // The save goes to the scratch folder, leaving the input file as it was for the next
            // round.
            s.songFileName = (scratch / "out.mid").string();
            s.songDirty = 1;
            if (measure == "save")
                CALLGRIND_START_INSTRUMENTATION;
            double t2 = now();
            io.SaveSong(false, false);
            double t3 = now();
            if (measure == "save")
                CALLGRIND_STOP_INSTRUMENTATION;
            bestLoad = std::min(bestLoad, t1 - t0);
            bestSave = std::min(bestSave, t3 - t2);
        }
        if (measure.empty())
            std::printf("%-60s %9ju bytes  load %8.3f ms  save %8.3f ms\n", fs::path(path).filename().c_str(), size,
                        bestLoad * 1e3, bestSave * 1e3);
        // The totals add up each file's best round, so the MB/s figures describe best times, not
        // averages.
        totalLoad += bestLoad;
        totalSave += bestSave;
        totalBytes += size;
        ++count;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The 1e-9 floor avoids dividing by zero when every path was skipped.
    std::printf("total: %d files, %.3f MB, load %.3f ms (%.1f MB/s), save %.3f ms (%.1f MB/s), peak memory %ld KiB\n",
                count, double(totalBytes) / 1e6, totalLoad * 1e3, double(totalBytes) / 1e6 / std::max(totalLoad, 1e-9),
                totalSave * 1e3, double(totalBytes) / 1e6 / std::max(totalSave, 1e-9), usage.ru_maxrss);
    std::printf("bytes: %ju\n", totalBytes);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    // The presenter points at a local of main, so it is withdrawn before that object goes away.
    platform::SetMessagePresenter(nullptr);
    return 0;
}
