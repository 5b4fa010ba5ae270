/*
 * Keeps the song's list of time signatures and uses it to convert ticks to measure, beat and tick
 * and back, as numbers or as text. A list is collected by TimeSigMapBuilder, then numbered,
 * repaired and installed by FinishTimeSigMap; the conversions read the installed list. Lookups
 * share a cursor that remembers the last entry found, which speeds up nearby queries and also
 * supplies the beat length for times written as plain beats. MeasureWalker reads the same list
 * with a position of its own, for ascending times.
 */
#include "song/time_map.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/messages.h"
#include "sequencer/resources/strings.h"

namespace song {

namespace {

// Measure numbers stop below this: times past measure 9999 are clamped.
constexpr int32_t kMeasureLimit = 10000;

int32_t clampToInt32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Rounds toward minus infinity where C++ division rounds toward zero: -1 / 1920 gives 0 with a
// remainder, and the correction makes it -1. Ticks before 0 thus fall in the measure before the
// first.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Reads a decimal number; stops at the first other character. Large numbers saturate.
int64_t readNumber(const char *&p)
{
    int64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        // The cap keeps v * 10 within 64 bits. Digits past it are still consumed, so p ends on the
        // separator the caller tests next.
        v = std::min<int64_t>(v * 10 + (*p - '0'), 1000000000000LL);
        ++p;
    }
    return v;
}

// Replaces the signature with 4/4 after reporting it. The message gets 0 as denominator when the
// power is too large to shift.
void reportZeroNumerator(TimeSigEntry &e)
{
    const int32_t denominatorValue = e.denominator < 31 ? (1 << e.denominator) : 0;
    platform::ShowMessage(sequencer::MSG_INVALID_TIME_SIG, int(e.numerator), denominatorValue);
    e.numerator = 4;
    e.denominator = 2;
}

} // namespace

TimeSigMapBuilder::TimeSigMapBuilder(int timeFormat) : m_timeFormat(timeFormat)
{
    // The starting 4/4 entry means add can rely on entries.back().
    entries.push_back({0, 0, 4, 2});
}

// Calls must come in time order. A signature at the current entry's tick replaces it, and one
// equal to the signature in force adds nothing. In format 0 every call overwrites the single
// entry. The measure number stays 0 here, as FinishTimeSigMap assigns it.
void TimeSigMapBuilder::add(int32_t time, uint8_t numerator, uint8_t denominator)
{
    TimeSigEntry &cur = entries.back();
    if (time == cur.start || m_timeFormat == 0 || (numerator == cur.numerator && denominator == cur.denominator)) {
        cur.numerator = numerator;
        cur.denominator = denominator;
    } else {
        entries.push_back({time, 0, numerator, denominator});
    }
}

TimeMap::TimeMap()
{
    reset();
}

// Ticks of one beat, at least 1 so that callers can divide by it. With timebase 480, power 3 gives
// 1920 >> 3 = 240, while power 11 would give 0 and becomes 1.
int32_t TimeMap::beatLength(const TimeSigEntry &e, int32_t timebase)
{
    // A denominator power too large for the timebase would make beats 0 ticks long.
    const int32_t len = e.denominator < 31 ? (4 * timebase) >> e.denominator : 0;
    return std::max<int32_t>(len, 1);
}

// For 6/8 at timebase 480 this is 6 * 240 = 1440. The minimum of 1 also covers a numerator of 0.
int32_t TimeMap::measureLength(const TimeSigEntry &e, int32_t timebase)
{
    return clampToInt32(std::max<int64_t>(int64_t(beatLength(e, timebase)) * e.numerator, 1));
}

void TimeMap::numbering()
{
    m_firstMeasure = (m_timeFormat == 2 || m_timeFormat == 3) ? 1 : 0;
    m_firstBeat = (m_timeFormat == 3 || m_timeFormat == 4) ? 1 : 0;
}

// Changes only the first measure and beat numbers. Installed entries keep their measure numbers
// until FinishTimeSigMap or reset is called.
void TimeMap::setTimeFormat(int format)
{
    m_timeFormat = std::clamp(format, 0, 4);
    numbering();
}

void TimeMap::reset()
{
    numbering();
    m_entries.assign(1, TimeSigEntry{0, m_firstMeasure, uint8_t(m_timeFormat == 0 ? 1 : 4), 2});
    m_cursor = 0;
}

// Each entry's number builds on the one before, so starts must ascend and a zero numerator is
// repaired before its length is used for the next entry.
bool TimeMap::FinishTimeSigMap(std::vector<TimeSigEntry> map, int32_t timebase)
{
    numbering();
    if (map.empty())
        map.push_back({0, 0, 4, 2});
    if (m_timeFormat == 0) {
        map[0].numerator = 1;
        map[0].denominator = 2;
    }
    map[0].measure = m_firstMeasure;
    if (map[0].numerator == 0)
        reportZeroNumerator(map[0]);
    for (size_t k = 1; k < map.size(); ++k) {
        const int64_t len = measureLength(map[k - 1], timebase);
        const int64_t span = int64_t(map[k].start) - map[k - 1].start;
        if (span % len != 0)
            platform::ShowMessage(sequencer::MSG_MISPLACED_TIME_SIG);
        // A partial measure before a misplaced signature keeps its own number.
        const int64_t measures = (span + len - 1) / len;
        map[k].measure = static_cast<int32_t>(std::min<int64_t>(map[k - 1].measure + measures, kMeasureLimit));
        if (map[k].numerator == 0)
            reportZeroNumerator(map[k]);
    }
    // An unchanged map keeps its cursor, and the result tells the caller that measure numbers did
    // not move.
    if (map == m_entries)
        return false;
    m_entries = std::move(map);
    m_cursor = 0;
    return true;
}

// Searches forward from the cursor, or from the first entry if t lies before the cursor's entry.
// The cursor is left on the result.
size_t TimeMap::entryAtTime(int32_t t)
{
    size_t i = (m_cursor < m_entries.size() && t >= m_entries[m_cursor].start) ? m_cursor : 0;
    while (i + 1 < m_entries.size() && m_entries[i + 1].start <= t)
        ++i;
    m_cursor = i;
    return i;
}

size_t TimeMap::entryAtMeasure(int32_t m)
{
    size_t i = (m_cursor < m_entries.size() && m >= m_entries[m_cursor].measure) ? m_cursor : 0;
    while (i + 1 < m_entries.size() && m_entries[i + 1].measure <= m)
        ++i;
    m_cursor = i;
    return i;
}

MeasurePos TimeMap::TicksToMeasure(int32_t t, int32_t timebase)
{
    MeasurePos pos{};
    if (t == 0 || m_entries.empty()) {
        const TimeSigEntry first = m_entries.empty() ? TimeSigEntry{0, m_firstMeasure, 4, 2} : m_entries[0];
        pos.beatLength = m_entries.empty() ? timebase : beatLength(first, timebase);
        pos.measureLength = m_entries.empty() ? 4 * timebase : measureLength(first, timebase);
        pos.measure = m_firstMeasure;
        pos.beat = m_firstBeat;
        return pos;
    }
    if (t < 0) {
        // Counted back from time 0 in measures of the first signature.
        const TimeSigEntry &e = m_entries[0];
        pos.time = t;
        pos.beatLength = beatLength(e, timebase);
        pos.measureLength = measureLength(e, timebase);
        // With 4/4 at 480 and first measure 1, t = -1 gives measures = -1 and rest = 1919, shown
        // as measure 0, beat 4, tick 479.
        const int64_t measures = floorDiv(t, pos.measureLength);
        const int64_t rest = int64_t(t) - measures * pos.measureLength;
        pos.measure = clampToInt32(m_firstMeasure + measures);
        pos.beat = static_cast<int32_t>(rest / pos.beatLength) + m_firstBeat;
        pos.tick = static_cast<int32_t>(rest % pos.beatLength);
        return pos;
    }
    const TimeSigEntry &e = m_entries[entryAtTime(t)];
    pos.beatLength = beatLength(e, timebase);
    pos.measureLength = measureLength(e, timebase);
    // Measures never reach 10000: later times show as the last tick of measure 9999.
    const int64_t latest =
        std::max<int64_t>(e.start, int64_t(e.start) + int64_t(kMeasureLimit - e.measure) * pos.measureLength - 1);
    const int64_t clamped = std::min<int64_t>(t, latest);
    pos.time = static_cast<int32_t>(clamped);
    // For 6/8 from tick 1920 as measure 2, t = 3500 at timebase 480 gives a = 1580 and 6 whole
    // beats: measure 3, first beat, tick 140.
    const int64_t a = clamped - e.start;
    const int64_t beats = a / pos.beatLength;
    const int32_t numerator = std::max<int32_t>(e.numerator, 1);
    pos.measure = clampToInt32(e.measure + beats / numerator);
    pos.beat = static_cast<int32_t>(beats % numerator) + m_firstBeat;
    pos.tick = static_cast<int32_t>(a % pos.beatLength);
    return pos;
}

// Inverse of TicksToMeasure. With 4/4 at 480, 2.3:010 becomes 1920 + 1440 + 10 - 480 = 2890, the
// last term because beats count from 1. Beat and tick aren't limited to the measure; an excess
// runs on at this signature's beat length.
int32_t TimeMap::MeasureToTicks(int32_t m, int32_t b, int32_t k, int32_t timebase)
{
    const TimeSigEntry &e = m_entries[entryAtMeasure(m)];
    const int64_t beatLen = beatLength(e, timebase);
    int64_t ticks = int64_t(e.start) + int64_t(m - e.measure) * measureLength(e, timebase) + b * beatLen + k;
    if (m_firstBeat == 1)
        ticks -= beatLen;
    return clampToInt32(ticks);
}

const char *TimeMap::FormatTime(int32_t t, bool asPosition, int32_t timebase)
{
    if (asPosition && m_timeFormat != 0) {
        const MeasurePos pos = TicksToMeasure(t, timebase);
        std::snprintf(m_text, sizeof m_text, "%d.%d:%03d", pos.measure, pos.beat, pos.tick);
        return m_text;
    }
    // A plain beat count has no position, so it uses the signature of the last lookup. The minimum
    // keeps the index inside the list.
    const size_t cursor = std::min(m_cursor, m_entries.size() - 1);
    const int64_t beatLen = beatLength(m_entries[cursor], timebase);
    // Widened before negating because -INT32_MIN doesn't fit in 32 bits. The sign is printed
    // separately so that -5 ticks shows as -0:005.
    const int64_t magnitude = t < 0 ? -int64_t(t) : int64_t(t);
    const int64_t beats = std::min<int64_t>(magnitude / beatLen, 9999);
    std::snprintf(m_text, sizeof m_text, "%s%lld:%03lld", t < 0 ? "-" : "", static_cast<long long>(beats),
                  static_cast<long long>(magnitude % beatLen));
    return m_text;
}

// Reads three forms. "/8" is a fraction of a whole note, 1920 / 8 = 240 ticks at timebase 480. A
// dot, or a bare number when a position is expected, means measure.beat:tick. Anything else is
// beats:ticks. Missing parts count as 0, and null text reads as empty.
int32_t TimeMap::ParseTime(const char *text, bool asPosition, int32_t timebase)
{
    const char *p = text ? text : "";
    while (*p == ' ' || *p == '\t')
        ++p;
    int64_t result;
    if (*p == '/') {
        ++p;
        const int64_t n = readNumber(p);
        result = n == 0 ? 0 : (4 * int64_t(timebase)) / n;
    } else if (std::strchr(p, '.') || (asPosition && !std::strchr(p, ':') && m_timeFormat != 0)) {
        int64_t measure = readNumber(p);
        int64_t beat = 0, tick = 0;
        if (*p == '.') {
            ++p;
            beat = readNumber(p);
            if (*p == ':') {
                ++p;
                tick = readNumber(p);
            }
        }
        // Raises omitted or too small parts to the first measure and beat, so "5" means the start
        // of measure 5, and keeps the casts below in range.
        measure = std::clamp<int64_t>(measure, m_firstMeasure, kMeasureLimit);
        beat = std::clamp<int64_t>(beat, m_firstBeat, 1000000);
        tick = std::min<int64_t>(tick, 100000000);
        result = MeasureToTicks(static_cast<int32_t>(measure), static_cast<int32_t>(beat),
                                static_cast<int32_t>(tick), timebase);
    } else {
        const int64_t beats = std::min<int64_t>(readNumber(p), 100000000);
        int64_t ticks = 0;
        if (*p == ':') {
            ++p;
            ticks = std::min<int64_t>(readNumber(p), 100000000);
        }
        const size_t cursor = std::min(m_cursor, m_entries.size() - 1);
        result = beats * beatLength(m_entries[cursor], timebase) + ticks;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(std::clamp<int64_t>(result, INT32_MIN, INT32_MAX)) & 0x7FFFFFFFu);
}

// Holds a reference to the map's entries, so the map must outlive the walker and must not be
// changed while it is in use.
MeasureWalker::MeasureWalker(const TimeMap &map, int32_t timebase)
    : m_entries(map.entries()), m_timebase(timebase)
{
    m_measureStart = m_entries[0].start;
    m_measureLength = TimeMap::measureLength(m_entries[0], timebase);
    m_measure = m_entries[0].measure;
}

int32_t MeasureWalker::step(int64_t t)
{
    while (m_entry + 1 < m_entries.size() && t >= m_entries[m_entry + 1].start) {
        const TimeSigEntry &e = m_entries[++m_entry];
        m_measureStart = e.start;
        m_measureLength = TimeMap::measureLength(e, m_timebase);
        m_measure = e.measure;
    }
    // Skips whole measures in one division. With 4/4 at 480 and t = 5000, n = 2, so measure 3
    // starts at 3840 and the answer holds until 5760.
    if (t >= m_measureStart + m_measureLength) {
        const int64_t n = (t - m_measureStart) / m_measureLength;
        m_measureStart += n * m_measureLength;
        m_measure += n;
    }
    // Any time before the measure's end and before the next signature gets this answer
    // again (an earlier time too: the walker never steps back).
    m_sameUntil = m_measureStart + m_measureLength;
    if (m_entry + 1 < m_entries.size())
        m_sameUntil = std::min<int64_t>(m_sameUntil, m_entries[m_entry + 1].start);
    m_answer = int32_t(std::min<int64_t>(m_measure, kMeasureLimit - 1));
    return m_answer;
}

// For example, 3723004 gives "1:02:03.004". The buffer is static, so one call overwrites the text
// of the call before.
const char *FormatClock(int32_t ms)
{
    static char text[48];
    const int64_t v = ms;
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld.%03ld", long(v / 3600000), long((v / 60000) % 60),
                  long((v / 1000) % 60), long(v % 1000));
    return text;
}

} // namespace song
