/*
 * Keeps a list of songs and stores it as a text file with one path per line. Loading and adding
 * take the same route: the path is resolved to an existing file, the song is measured, and it
 * enters the list only if its length is not zero. The changed flag is set by adding and removing
 * and reset by clearing, loading and a successful save. Problems are reported to the user as
 * messages.
 */
#include "player/core/album.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/messages.h"
#include "platform/profile.h"
#include "player/core/player_strings.h"
#include "player/core/song_file.h"

namespace fs = std::filesystem;

namespace player {

namespace {

// Lines longer than any path the system takes are not paths.
constexpr size_t kMaxLine = 4096;

bool isFile(const std::string &path)
{
    // With an error code the test does not throw; a path that cannot be examined counts as no
    // file.
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values, so characters go in as unsigned.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

std::string EntryText(const SongEntry &entry)
{
    // A played song of 1500 ms gives its path, a tab and "1500 P"; an unplayed one ends in a
    // blank.
    return entry.path + '\t' + std::to_string(entry.lengthMs) + ' ' + (entry.played ? 'P' : ' ');
}

std::string DisplayName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FormatSeconds(int64_t seconds)
{
    seconds = std::max<int64_t>(seconds, 0);
    char text[48];
    // 3725 gives "1:02:05 " and 65 gives "1:05 "; the blank at the end is part of the text.
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld ", (long long)(seconds / 3600),
                      (long long)(seconds / 60 % 60), (long long)(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld ", (long long)(seconds / 60), (long long)(seconds % 60));
    return text;
}

int64_t TotalSeconds(const std::vector<SongEntry> &entries, int delaySeconds)
{
    // Without this, size() - 1 below would wrap around for an empty list.
    if (entries.empty())
        return 0;
    int64_t total = 0;
    for (const SongEntry &e : entries)
        total += RoundedSeconds(e.lengthMs);
    // The delay falls between songs only: three songs of 60 seconds with a delay of 5 make 190.
    return total + int64_t(entries.size() - 1) * delaySeconds;
}

std::string TotalTimeText(const std::vector<SongEntry> &entries, int delaySeconds)
{
    return "Total Time: " + FormatSeconds(TotalSeconds(entries, delaySeconds));
}

std::optional<std::string> ResolvePath(const std::string &path, const char *extension)
{
    // The first existing file wins: "song" is tried as given, then as "song.MID", then as
    // "song.mid", since file names may differ by case alone.
    for (const std::string &candidate : {path, path + extension, path + lower(extension)}) {
        if (isFile(candidate)) {
            std::error_code ec;
            const fs::path full = fs::absolute(candidate, ec);
            return ec ? candidate : full.lexically_normal().string();
        }
    }
    return std::nullopt;
}

void Album::Clear()
{
    entries.clear();
    path.clear();
    changed = false;
}

bool Album::Load(const std::string &albumPath)
{
    // The old list goes before the file is opened, so a failed load leaves the album empty but
    // with the new path.
    entries.clear();
    path = albumPath;
    changed = false;
    std::ifstream in(albumPath, std::ios::binary);
    if (!in || !isFile(albumPath)) {
        platform::ShowMessage(MSG_ALBUM_NOT_FOUND, albumPath);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // These four characters open a standard MIDI file, so the user picked a song instead of an
        // album.
        if (line.rfind("MThd", 0) == 0) {
            platform::ShowMessage(MSG_ALBUM_IS_MIDI, albumPath);
            entries.clear();
            return false;
        }
        // getline removes the line feed but leaves the carriage return that Save writes.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty())
            continue;
        const std::optional<std::string> song = line.size() > kMaxLine ? std::nullopt : ResolvePath(line, ".MID");
        if (!song) {
            platform::ShowMessage(MSG_ALBUM_SONG_MISSING, line.substr(0, 200));
            // A missing or unusable song is reported and skipped, so a successful load may hold
            // fewer songs than the file has lines.
            continue;
        }
        const uint32_t length = MeasureSong(*song);
        if (length == 0) {
            platform::ShowMessage(MSG_SONG_NOT_ADDED, *song);
            continue;
        }
        entries.push_back({*song, length, false});
    }
    return true;
}

bool Album::Save(const std::string &albumPath)
{
    std::string text;
    // Only paths are stored; Load measures the lengths again and starts with no song played.
    for (const SongEntry &e : entries)
        text += e.path + "\r\n";
    if (!platform::WriteFileSafely(albumPath, text, 0644)) {
        platform::ShowMessage(MSG_ALBUM_NOT_CREATED, albumPath);
        return false;
    }
    // Reached only after a successful write, so a failed save keeps the old path and the changed
    // mark.
    path = albumPath;
    changed = false;
    return true;
}

bool Album::AddSong(const std::string &songPath, unsigned failMessage)
{
    const std::optional<std::string> song = ResolvePath(songPath, ".MID");
    // An unresolved path counts as length 0, so both failures share one message.
    const uint32_t length = song ? MeasureSong(*song) : 0;
    if (length == 0) {
        platform::ShowMessage(failMessage, song ? *song : songPath);
        return false;
    }
    entries.push_back({*song, length, false});
    changed = true;
    return true;
}

void Album::Remove(std::vector<int> indices)
{
    // Going from the highest index down keeps the remaining ones valid: for 1 and 3, removing 1
    // first would move the song at 3 to 2. Duplicates are dropped, as a second erase would hit the
    // song that moved up.
    std::sort(indices.begin(), indices.end(), std::greater<int>());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    for (int i : indices)
        if (i >= 0 && size_t(i) < entries.size()) {
            entries.erase(entries.begin() + i);
            changed = true;
        }
}

void Album::ClearPlayed()
{
    // The changed flag stays as it is, because played marks are not saved.
    for (SongEntry &e : entries)
        e.played = false;
}

int Album::UnplayedCount() const
{
    return int(std::count_if(entries.begin(), entries.end(), [](const SongEntry &e) { return !e.played; }));
}

} // namespace player
