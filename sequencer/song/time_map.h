// Measure starts of the song and the conversions between ticks and measure.beat:tick.
// Ticks count from the start of the song; a measure's length follows the time signature
// in force (beat length = 4 quarter notes / 2^denominator power, times the numerator).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace song {

struct TimeSigEntry {
    int32_t start;     // tick of a measure start where this signature begins
    int32_t measure;   // number of the measure that begins there
    uint8_t numerator;
    uint8_t denominator; // power of two: 2 = quarter note
    bool operator==(const TimeSigEntry &) const = default;
};

struct MeasurePos {
    int32_t time;          // the time converted (clamped to what can be shown)
    int32_t beatLength;    // ticks
    int32_t measureLength; // ticks
    int32_t measure;
    int32_t beat;
    int32_t tick;
};

// Builds a new map from the conductor's time signatures, in time order.
class TimeSigMapBuilder {
public:
    explicit TimeSigMapBuilder(int timeFormat);
    void add(int32_t time, uint8_t numerator, uint8_t denominator);
    std::vector<TimeSigEntry> entries;

private:
    int m_timeFormat;
};

class TimeMap {
public:
    TimeMap();

    // Time format 0-4: "0:000", "0.0:000", "1.0:000", "1.1:000", "0.1:000".
    int timeFormat() const { return m_timeFormat; }
    void setTimeFormat(int format);
    int32_t firstMeasure() const { return m_firstMeasure; }
    int32_t firstBeat() const { return m_firstBeat; }
    const std::vector<TimeSigEntry> &entries() const { return m_entries; }

    // The one-entry map of a reset song.
    void reset();
    // Numbers the measures of a new map (raising the misplaced and invalid signature
    // messages), and installs it if it differs. Returns true when the map changed.
    bool FinishTimeSigMap(std::vector<TimeSigEntry> entries, int32_t timebase);

    MeasurePos TicksToMeasure(int32_t ticks, int32_t timebase);
    int32_t MeasureToTicks(int32_t measure, int32_t beat, int32_t tick, int32_t timebase);
    // Text in a shared buffer, valid until the next call.
    const char *FormatTime(int32_t ticks, bool asPosition, int32_t timebase);
    int32_t ParseTime(const char *text, bool asPosition, int32_t timebase);

    static int32_t beatLength(const TimeSigEntry &e, int32_t timebase);
    static int32_t measureLength(const TimeSigEntry &e, int32_t timebase);

private:
    void numbering();
    size_t entryAtTime(int32_t t);
    size_t entryAtMeasure(int32_t m);

    std::vector<TimeSigEntry> m_entries;
    size_t m_cursor = 0;
    int m_timeFormat = 3;
    int32_t m_firstMeasure = 1;
    int32_t m_firstBeat = 1;
    char m_text[64] = {};
};

// Measure numbers of times taken in ascending order, stepping through the map instead of
// searching it for every time. Gives the same numbers as TicksToMeasure.
class MeasureWalker {
public:
    MeasureWalker(const TimeMap &map, int32_t timebase);
    // Most times of a track fall in the measure of the time before: that answer is kept
    // with the tick where it stops holding (the measure's end or the next signature).
    int32_t measureAt(int64_t ticks) { return ticks < m_sameUntil ? m_answer : step(ticks); }
    // The tick from which the last answer may no longer hold.
    int64_t sameUntil() const { return m_sameUntil; }

private:
    int32_t step(int64_t ticks);

    const std::vector<TimeSigEntry> &m_entries;
    int32_t m_timebase;
    size_t m_entry = 0;
    int64_t m_measureStart = 0;
    int64_t m_measureLength = 1;
    int64_t m_measure = 0;
    int64_t m_sameUntil = INT64_MIN; // below this tick the answer is m_answer
    int32_t m_answer = 0;
};

// "h:mm:ss.mmm" in a shared buffer, valid until the next call.
const char *FormatClock(int32_t milliseconds);

} // namespace song
