// The player's song list and album files. An album file is text: one song path a line,
// each line ended by carriage return and line feed, in list order, nothing else. Each list
// entry keeps the song's full path, its length in milliseconds and whether it was played
// in the current shuffle pass. No toolkit: problems are raised as numbered messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace player {

struct SongEntry {
    std::string path;
    uint32_t lengthMs = 0;
    bool played = false;
};

// The entry as the list holds it: path, a tab, the length in milliseconds, a space and
// the played mark (' ' or 'P').
std::string EntryText(const SongEntry &entry);
// The file name shown for a path: the text after the last '/'.
std::string DisplayName(const std::string &path);
// A time in whole seconds as "h:mm:ss " from one hour on, else "m:ss ".
std::string FormatSeconds(int64_t seconds);
// Milliseconds rounded to whole seconds.
inline int64_t RoundedSeconds(uint32_t ms) { return (int64_t(ms) + 500) / 1000; }

// The list's total: every length rounded to whole seconds, plus the pause between each
// two songs (none for an empty list).
int64_t TotalSeconds(const std::vector<SongEntry> &entries, int delaySeconds);
// "Total Time: " and the total.
std::string TotalTimeText(const std::vector<SongEntry> &entries, int delaySeconds);

// The full path of an existing file: the path as given, else with the extension appended
// (".MID" for songs, ".ABM" for albums; the lower-case form is tried too, since names are
// case-sensitive here). Nothing when neither exists or it is not a regular file.
std::optional<std::string> ResolvePath(const std::string &path, const char *extension);

class Album {
public:
    std::vector<SongEntry> entries;
    std::string path; // empty while untitled
    bool changed = false;

    // Empties the list and forgets the album path.
    void Clear();
    // Replaces the list by the album file's songs (messages 121, 122, 123, 124 for what
    // cannot be taken). False when the file could not be read or is a MIDI file.
    bool Load(const std::string &albumPath);
    // Writes every entry's path, one a line (message 125 on failure); clears changed.
    bool Save(const std::string &albumPath);
    // Resolves, measures and appends a song; false (nothing added) when it is missing or
    // cannot be played: then message failMessage is raised with the path (126 from the
    // file dialog, 127 for a dropped file).
    bool AddSong(const std::string &songPath, unsigned failMessage);
    // Removes the entries at these indices (any order).
    void Remove(std::vector<int> indices);
    // Every entry not played, for a new pass.
    void ClearPlayed();
    int UnplayedCount() const;
};

} // namespace player
