// Builds Ad Lib ROL files for tests: header, tempo section and eleven voices.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace roltest {

using Bytes = std::vector<uint8_t>;

// Appends the parts of a ROL song to one public byte vector, with numbers stored low byte first.
// The constructor lays down the fixed-size header; after that each call adds at the end, so the
// order of calls is the order in the file: tempo() first, then voice() once per voice. Counts and
// order are not checked, so a test can also build an uneven file or patch bytes directly.
class RolBuilder {
public:
    Bytes bytes;
    RolBuilder(uint16_t ticksPerBeat, uint8_t beatsPerMeasure)
    {
        // The header must exist before the indexed writes below; its other bytes stay zero.
        bytes.resize(182, 0);
        bytes[44] = uint8_t(ticksPerBeat);
        bytes[45] = uint8_t(ticksPerBeat >> 8);
        bytes[46] = beatsPerMeasure;
    }
    void name(const char *n)
    {
        char field[15] = {};
        // Pads with zeros, so "Voix" takes 4 letters and 11 zeros; 15 or more characters leave no
        // terminator.
        std::strncpy(field, n, sizeof field);
        bytes.insert(bytes.end(), field, field + 15);
    }
    void u16(uint16_t v) { bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    void f32(float f)
    {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        bytes.insert(bytes.end(), {uint8_t(b), uint8_t(b >> 8), uint8_t(b >> 16), uint8_t(b >> 24)});
    }
    void tempo(float basic, std::vector<std::pair<uint16_t, float>> events)
    {
        name("Tempo");
        f32(basic);
        u16(uint16_t(events.size()));
        for (auto [t, m] : events)
            u16(t), f32(m);
    }
    void voice(std::vector<std::pair<uint16_t, uint16_t>> notes, std::vector<std::pair<uint16_t, const char *>> timbres,
               std::vector<std::pair<uint16_t, float>> volumes, std::vector<std::pair<uint16_t, float>> pitches)
    {
        name("Voix");
        // The section starts with the summed durations, not the number of notes: durations 10 and
        // 20 give 30.
        uint16_t total = 0;
        for (auto n : notes)
            total = uint16_t(total + n.second);
        u16(total);
        for (auto [k, d] : notes)
            u16(k), u16(d);
        name("Timbre");
        u16(uint16_t(timbres.size()));
        for (auto [t, n] : timbres) {
            u16(t);
            char field[9] = {};
            // Copying at most 8 characters keeps the ninth byte zero. With the time and three
            // padding bytes an event takes 2 + 9 + 3 = 14 bytes.
            std::strncpy(field, n, 8);
            bytes.insert(bytes.end(), field, field + 9);
            bytes.insert(bytes.end(), 3, 0);
        }
        for (auto [label, events] : {std::pair{"Volume", volumes}, std::pair{"Pitch", pitches}}) {
            name(label);
            u16(uint16_t(events.size()));
            for (auto [t, v] : events)
                u16(t), f32(v);
        }
    }
};

} // namespace roltest
