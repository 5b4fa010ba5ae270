// The names events are shown by: note names in the song's spelling, controller names and
// the seven-character event-kind names of the event lists. Headless.
#pragma once

#include <cstdint>
#include <string>

#include "song/event_rec.h"

namespace editing {

// Two characters: "C ", "C#", ... or "C ", "Db", ... for note % 12.
const char *NoteNameText(uint8_t note, bool flats);
// The octave shown with a note: note / 12 + middleC (the "MiddleC" setting).
inline int NoteOctave(uint8_t note, int middleC) { return note / 12 + middleC; }
// "%s%2d": the note name and its octave, e.g. "C# 5".
std::string NoteText(uint8_t note, bool flats, int middleC);
// The spelling for a song key index (0-14, 7 = C): keys with flats spell with flats.
inline bool FlatsForKey(int songKey) { return songKey >= 0 && songKey < 7; }

// A controller's name, or null for numbers without one.
const char *ControllerName(uint8_t number);

// The seven-character name of an event's kind (UTF-8: the copyright sign is one
// character of two bytes).
const char *EventKindName(const song::EventRec &event);

} // namespace editing
