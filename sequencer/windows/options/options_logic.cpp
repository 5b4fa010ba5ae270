/*
 * Converts between the stored editor settings and the values the option dialogs work with.
 * Preferences are clamped both when read and when stored, colours when stored. The two store
 * functions compare before they overwrite and report a change through their result and the shared
 * SettingsDirty flag, which they set but do not clear. The welcome, version and logo functions
 * work from their arguments or constants alone.
 */
#include "windows/options/options_logic.h"

#include <algorithm>
#include <cstdio>

#include "song/song.h"

namespace windows::options {

Preferences PreferencesOf(const sequencer::EditorSettings &e)
{
    // A MiddleC of -2 to 1 covers octaves 3 to 6; a stored 4 would show as 6. A nonzero PatchBse
    // counts as 1.
    return {e.PatchBse ? 1 : 0, std::clamp(e.MiddleC + kOctaveOffset, kOctaveMin, kOctaveMax),
            std::clamp<int>(e.Veloc, kVelocityScaleMin, kVelocityScaleMax), std::clamp<int>(e.TimeFmt, 0, 4)};
}

PreferencesChange StorePreferences(sequencer::SettingsState &settings, const Preferences &p)
{
    auto &e = settings.editor;
    const int16_t patchBase = p.patchBase ? 1 : 0;
    const int16_t middleC = int16_t(std::clamp(p.octave, kOctaveMin, kOctaveMax) - kOctaveOffset);
    const int16_t veloc = int16_t(std::clamp(p.velocityScale, kVelocityScaleMin, kVelocityScaleMax));
    const int16_t timeFmt = int16_t(std::clamp(p.timeFormat, 0, 4));
    PreferencesChange change;
    // The flags compare with the old fields, so they must be set before the assignments below. The
    // new values are already clamped: a stored Veloc of 0 is shown as 1, and Ok without an edit
    // then counts as a change.
    change.timeFormat = timeFmt != e.TimeFmt;
    change.velocityScale = veloc != e.Veloc;
    change.any = change.timeFormat || change.velocityScale || patchBase != e.PatchBse || middleC != e.MiddleC;
    e.PatchBse = patchBase;
    e.MiddleC = middleC;
    e.Veloc = veloc;
    e.TimeFmt = timeFmt;
    if (change.any)
        settings.SettingsDirty = true;
    return change;
}

void ShowTimesInFormat(song::Song &song, int timeFormat)
{
    song.setTimeFormat(timeFormat);
    if (song.trackCount == 0)
        song.ResetSong();
    // Sent last, so that listeners find the new format already set.
    song.notify(song::TimeSigMapChanged);
}

std::array<sequencer::Rgb, 4> NoteColoursOf(const sequencer::EditorSettings &e)
{
    return {sequencer::RgbOf(e.NoteClr1), sequencer::RgbOf(e.NoteClr2), sequencer::RgbOf(e.NoteClr3),
            sequencer::RgbOf(e.NoteClr4)};
}

bool StoreNoteColours(sequencer::SettingsState &settings, const std::array<sequencer::Rgb, 4> &colours)
{
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        sequencer::Rgb rgb = colours[size_t(i)];
        rgb = {std::clamp(rgb.red, 0, 255), std::clamp(rgb.green, 0, 255), std::clamp(rgb.blue, 0, 255)};
        // A reference into the settings: the comparison must come before the assignment, which
        // overwrites the old colour.
        int32_t &stored = sequencer::NoteColourSetting(settings.editor, sequencer::NoteColour(i));
        changed = changed || stored != sequencer::ColourOf(rgb);
        stored = sequencer::ColourOf(rgb);
    }
    if (changed)
        settings.SettingsDirty = true;
    return changed;
}

Welcome WelcomeFor(bool firstRun, int storedVersion)
{
    if (firstRun)
        return Welcome::FirstStart;
    // An equal or newer stored version shows no box.
    return storedVersion < sequencer::kSettingsVersion ? Welcome::NewVersion : Welcome::None;
}

std::array<const char *, 3> WelcomeLines(Welcome kind)
{
    if (kind == Welcome::NewVersion)
        return {"Welcome to the new version!", "See the included What's New file for",
                "information on the changes.  Enjoy!"};
    return {"Welcome to Quaverly.  I hope you enjoy it.", "Try the Quick Start option on the Help",
            "menu to get up and running quickly."};
}

std::string ProgramVersionLine()
{
    char text[64];
    std::snprintf(text, sizeof text, "Version %d.%02x, Feb  7 1994", 2, 0x30);
    return text;
}

std::string EngineVersionLine(uint16_t version, int32_t buildDate)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // 20251216 / 100 % 100 gives 12, so Dec. The clamp keeps the table index valid: a date of 0
    // prints as "Jan 0 0".
    const int month = std::clamp(int(buildDate / 100 % 100), 1, 12);
    char text[96];
    std::snprintf(text, sizeof text, "Tonewire Version %d.%02x, %s %ld %ld", version >> 8, version & 0xFF,
                  months[month - 1], long(buildDate % 100), long(buildDate / 10000));
    return text;
}

LogoLayout LogoGeometry(int captionWidth, int captionHeight, int bitmapWidth, int bitmapHeight, int lineHeight,
                        int widestText, int titleTextHeight)
{
    LogoLayout l;
    l.width = std::max(2 * captionWidth + bitmapWidth, widestText + 2 * captionWidth);
    l.height = 2 * captionHeight + bitmapHeight / 2 + 5 * lineHeight + bitmapHeight - bitmapHeight / 4 + 12;
    l.bitmapX = (l.width - bitmapWidth) / 2;
    l.bitmapY = captionHeight;
    l.titleTop = l.bitmapY + bitmapHeight;
    l.titleHeight = bitmapHeight / 4;
    l.linesTop = l.titleTop + std::max(bitmapHeight / 4, titleTextHeight) + 4;
    // Takes effect when the title text is very tall: with a 100 pixel picture and 15 pixel lines,
    // above 78 pixels.
    l.height = std::max(l.height, l.linesTop + 2 * lineHeight + captionHeight);
    return l;
}

} // namespace windows::options
