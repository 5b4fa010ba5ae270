// The "General MIDI" patch-name set, RCDATA 10100 of the library: the set name, 128
// entries of (program, bank 0xFF = none, name) and an end byte 0xFF, every text ended by a
// zero byte. The names keep the set's own spelling (program 77 is "Skakuhachi"): lists
// and selections compare them as text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "resources_internal.h"

namespace qvlylib {

namespace {

constexpr std::string_view kSetName = "General MIDI";

// The index is the program number written into the entry, so the order is part of the data:
// "Violin" at index 40 becomes program 40. A missing name would leave an empty view at the end,
// which shows up as a wrong total in the size assertion.
constexpr std::string_view kNames[128] = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-Tonk Piano",
    "Rhodes Piano", "Chorused Piano", "Harpsichord", "Clavinet",
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    "Hammond Organ", "Percussive Organ", "Rock Organ", "Church Organ",
    "Reed Organ", "Accordion", "Harmonica", "Tango Accordion",
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
    "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar Harmonics",
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass",
    "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2",
    "Choir Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
    "French Horn", "Brass Section", "Synth Brass 1", "Synth Brass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
    "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute",
    "Blown Bottle", "Skakuhachi", "Whistle", "Ocarina",
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope lead)", "Lead 4 (chiff lead)",
    "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (brass + lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)",
    "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
    "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
    "Telephone Ring", "Helicopter", "Applause", "Gunshot",
};

// Counts the bytes first, because the array length has to be a compile-time constant. An entry
// costs three bytes beyond its text: "Acoustic Grand Piano" takes 2 + 20 + 1 = 23.
constexpr size_t setSize()
{
    size_t n = kSetName.size() + 1;
    for (std::string_view name : kNames)
        n += 2 + name.size() + 1;
    return n + 1;
}

constexpr size_t kSetSize = setSize();
// The set name takes 13 bytes, the entries 3 * 128 = 384 besides their text and the end byte 1,
// which leaves 1,554 for the names. A spelling of another length stops the build here; one of
// equal length does not.
static_assert(kSetSize == 1952, "the General MIDI set resource is 1,952 bytes");

// Writes the layout that setSize counts, so the two have to change together. Writing too much
// fails to compile, as the result is a constant; writing too little would leave zeros after the
// end byte.
constexpr std::array<uint8_t, kSetSize> buildSet()
{
    std::array<uint8_t, kSetSize> out{};
    size_t at = 0;
    for (char c : kSetName)
        out[at++] = static_cast<uint8_t>(c);
    out[at++] = 0;
    for (size_t program = 0; program < 128; ++program) {
        out[at++] = static_cast<uint8_t>(program);
        out[at++] = 0xFF; // no bank
        for (char c : kNames[program])
            out[at++] = static_cast<uint8_t>(c);
        out[at++] = 0;
    }
    // Programs stop at 127, so 0xFF in the program's place cannot be taken for another entry.
    out[at++] = 0xFF;
    return out;
}

constexpr std::array<uint8_t, kSetSize> kGeneralMidiSet = buildSet();

} // namespace

// Points into static storage: the bytes last as long as the library, and the caller must not free
// them.
ResourceBytes generalMidiPatchSet() { return {kGeneralMidiSet.data(), kGeneralMidiSet.size()}; }

} // namespace qvlylib
