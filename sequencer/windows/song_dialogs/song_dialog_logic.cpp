/*
 * Finds a timebase's row in the offered list, builds the line showing the current one, and holds
 * the key names.
 */
#include "windows/song_dialogs/song_dialog_logic.h"

#include <algorithm>

namespace windows::songdlg {

int TimebaseRow(uint16_t timebase)
{
    const auto it = std::find(kTimebases.begin(), kTimebases.end(), timebase);
    return it == kTimebases.end() ? -1 : int(it - kTimebases.begin());
}

std::string CurrentTimebaseText(uint16_t timebase)
{
    return "Current timebase: " + std::to_string(timebase);
}

// The index less 7 gives the accidentals: 9 is two sharps, 1 is six flats. Dialog rows follow this
// order.
const std::array<const char *, 15> kSongKeyNames = {
    "Cb Major/Ab Minor (7b)", "Gb Major/Eb Minor (6b)", "Db Major/Bb Minor (5b)", "Ab Major/F Minor (4b)",
    "Eb Major/C Minor (3b)",  "Bb Major/G Minor (2b)",  "F Major/D Minor (1b)",   "C Major/A Minor",
    "G Major/E Minor (1#)",   "D Major/B Minor (2#)",   "A Major/F# Minor (3#)",  "E Major/C# Minor (4#)",
    "B Major/G# Minor (5#)",  "F# Major/D# Minor (6#)", "C# Major/A# Minor (7#)",
};

} // namespace windows::songdlg
