// The Piano Roll's note colours, kept in the settings (keys NoteClr1 ... NoteClr4) and
// changed by the Note Colours dialog: soft and loud notes, each for notes on the scale's
// white keys ("normal") and for accidentals. Colours are 0x00BBGGRR. No toolkit.
#pragma once

#include <cstdint>

#include "settings/settings.h"

namespace sequencer {

enum class NoteColour { SoftNormal = 0, LoudNormal = 1, SoftAccidental = 2, LoudAccidental = 3 };

struct Rgb {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Rgb &) const = default;
};

inline Rgb RgbOf(int32_t colour)
{
    const uint32_t c = uint32_t(colour);
    return {int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)};
}

inline int32_t ColourOf(Rgb rgb)
{
    return int32_t(uint32_t(rgb.red & 0xFF) | uint32_t(rgb.green & 0xFF) << 8 | uint32_t(rgb.blue & 0xFF) << 16);
}

// The setting that holds a colour.
inline int32_t &NoteColourSetting(EditorSettings &e, NoteColour which)
{
    switch (which) {
    case NoteColour::SoftNormal:
        return e.NoteClr1;
    case NoteColour::LoudNormal:
        return e.NoteClr2;
    case NoteColour::SoftAccidental:
        return e.NoteClr3;
    case NoteColour::LoudAccidental:
        break;
    }
    return e.NoteClr4;
}

// The colour the Piano Roll draws with now.
inline Rgb NoteColourOf(NoteColour which) { return RgbOf(NoteColourSetting(Settings().editor, which)); }

} // namespace sequencer
