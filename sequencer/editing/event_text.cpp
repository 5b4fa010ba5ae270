/*
 * Turns the bytes of an event record into text for display, by table lookup for note names and
 * text kinds and by switch for controllers and event kinds. It keeps no state, so calls may come
 * in any order. NoteText builds on NoteNameText and adds the octave. The functions returning a
 * pointer hand out string literals, which the caller must not free, and ControllerName can return
 * null.
 */
#include "editing/event_text.h"

#include <cstdio>

namespace editing {

namespace {

// Naturals carry a trailing space so that an octave printed after the name starts in the same
// column for every key.
const char *const kSharps[12] = {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "};
const char *const kFlats[12] = {"C ", "Db", "D ", "Eb", "E ", "F ", "Gb", "G ", "Ab", "A ", "Bb", "B "};

// Indexed by a text event's data1. Entry 0 is a filler, since EventKindName reads the table for 1
// to 7 alone.
const char *const kTextKinds[8] = {"Text   ", "Text   ", "\xC2\xA9      ", "TrkName",
                                   "InsName", "Lyric  ", "Marker ", "Cue Pt "};

} // namespace

// The remainder is 0 to 11 for any byte, so both tables are indexed in range: key 61 gives 1,
// which is C# or Db.
const char *NoteNameText(uint8_t key, bool flats)
{
    const int semitone = int(key) % 12;
    return flats ? kFlats[semitone] : kSharps[semitone];
}

std::string NoteText(uint8_t note, bool flats, int middleC)
{
    // Two characters of name, at most eleven of number and the terminator fit in 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%s%2d", NoteNameText(note, flats), NoteOctave(note, middleC));
    return text;
}

const char *ControllerName(uint8_t number)
{
    switch (number) {
    case 0: return "Bank Select";
    case 1: return "Modulation Controller";
    case 2: return "Breath Controller";
    case 4: return "Foot Controller";
    case 5: return "Portamento Time";
    case 6: return "Data Entry";
    case 7: return "Volume";
    case 8: return "Balance Controller";
    case 10: return "Panpot";
    case 11: return "Expression";
    case 16: return "General Purpose #1";
    case 17: return "General Purpose #2";
    case 18: return "General Purpose #3";
    case 19: return "General Purpose #4";
    case 32: return "Bank Select LSB";
    case 33: return "Modulation Controller LSB";
    case 34: return "Breath Controller LSB";
    case 36: return "Foot Controller LSB";
    case 37: return "Portamento Time LSB";
    case 38: return "Data Entry LSB";
    case 39: return "Main Volume LSB";
    case 40: return "Balance Controller LSB";
    case 42: return "Pan Controller LSB";
    case 43: return "Expression Controller LSB";
    case 48: return "General Purpose #1 LSB";
    case 49: return "General Purpose #2 LSB";
    case 50: return "General Purpose #3 LSB";
    case 51: return "General Purpose #4 LSB";
    case 64: return "Damper Pedal (Sustain)";
    case 65: return "Portamento Pedal";
    case 66: return "Sostenuto Pedal";
    case 67: return "Soft Pedal";
    case 69: return "Hold 2";
    case 80: return "General Purpose #5";
    case 81: return "General Purpose #6";
    case 82: return "General Purpose #7";
    case 83: return "General Purpose #8";
    case 91: return "External Effects Depth";
    case 92: return "Tremolo Depth";
    case 93: return "Chorus Depth";
    case 94: return "Celeste (Detune) Depth";
    case 95: return "Phaser Depth";
    case 96: return "Data Increment";
    case 97: return "Data Decrement";
    case 98: return "NRPN LSB";
    case 99: return "NRPN MSB";
    case 100: return "RPN LSB";
    case 101: return "RPN MSB";
    case 121: return "Reset All Controllers";
    case 122: return "Local Control On/Off";
    case 123: return "All Notes Off";
    case 124: return "Omni Mode Off";
    case 125: return "Omni Mode On";
    case 126: return "Mono Mode On";
    case 127: return "Poly Mode On";
    // Callers must test for null before using the result as a string.
    default: return nullptr;
    }
}

const char *EventKindName(const song::EventRec &event)
{
    switch (song::eventType(event.kind)) {
    case 0x00: return "Tempo  ";
    case 0x10: return "TimeSig";
    // The range check guards the eight-entry table: data1 5 gives the lyric name, while 0 or 9
    // falls back to plain text.
    case 0x20: return event.data1 >= 1 && event.data1 <= 7 ? kTextKinds[event.data1] : "Text   ";
    case 0x90: return "Note On";
    case 0xA0: return "KeyPres";
    case 0xB0: return "CtrlChg";
    case 0xC0: return "Pgm Chg";
    case 0xD0: return "CnlPres";
    case 0xE0: return "PtchWhl";
    case 0xF0: return "Sys Ex ";
    // Seven blanks keep the columns of a list aligned for a type without a name.
    default: return "       ";
    }
}

} // namespace editing
