// Shared test helpers: a scripted message presenter, a notification recorder, and small
// builders for records and tracks.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/global_memory.h"
#include "platform/memory_file.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "song/song.h"
#include "song/sub_heap.h"
#include "song/track_conversion.h"

namespace songtest {

using Bytes = std::vector<uint8_t>;

// Carries the text out of the call that would have ended the program. It has no base class, so a
// handler for std::exception misses it.
struct FatalExit {
    std::string text;
};

// Records every message text; answers questions as told; a fatal exit throws.
class MessageLog : public platform::MessagePresenter {
public:
    std::vector<std::string> texts;
    // Only the text is kept, and Ok is the one answer given, so code that asks a question takes
    // its Ok branch in these tests.
    platform::MessageAnswer present(platform::MessageKind, const char *, const char *text) override
    {
        texts.emplace_back(text);
        return platform::MessageAnswer::Ok;
    }
    [[noreturn]] void fatalExit(const char *text) override { throw FatalExit{text}; }
    // The text of string id formatted with args, as the table holds it.
    template <typename... A> static std::string text(unsigned id, const A &...args)
    {
        char format[256];
        platform::LoadString(id, format, sizeof format);
        // The extra zero argument keeps the array from being empty when text() gets no args, which
        // C++ forbids; the count passed on leaves it out.
        const platform::MessageArg list[] = {platform::MessageArg(args)..., platform::MessageArg(0)};
        char out[256];
        platform::FormatText(out, sizeof out, format, list, sizeof...(A));
        return out;
    }
};

class NotificationLog : public song::SongObserver {
public:
    std::vector<std::tuple<unsigned, uint32_t, int32_t>> got;
    void songNotify(unsigned message, uint32_t wParam, int32_t lParam) override
    {
        got.emplace_back(message, wParam, lParam);
    }
    int count(unsigned message) const
    {
        int n = 0;
        for (auto &g : got)
            n += std::get<0>(g) == message;
        return n;
    }
};

// The channel counts from 0 and is ORed into the status, so 9 gives 0x99; a value above 15 would
// spill into the upper four bits. The duration goes in the value field.
inline song::EventRec note(int32_t time, uint8_t key, uint8_t velocity, int32_t duration, uint8_t channel = 0)
{
    return {time, uint8_t(0x90 | channel), key, velocity, 0, duration};
}
inline song::EventRec channelEvent(int32_t time, uint8_t status, uint8_t d1, uint8_t d2 = 0)
{
    return {time, status, d1, d2, 0, 0};
}
// The denominator is given as a power of two: 3 with power 2 means 3/4.
inline song::EventRec timeSig(int32_t time, uint8_t numerator, uint8_t power)
{
    return {time, song::KIND_TIME_SIG, numerator, power, 0, 0};
}
inline song::EventRec tempo(int32_t time, int32_t hundredthsBpm)
{
    return {time, song::KIND_TEMPO, 0, 0, 0, hundredthsBpm};
}

// A global block holding bytes, and ToNote run over it.
inline HGLOBAL blockOf(const Bytes &bytes)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, uint32_t(bytes.size()));
    if (!bytes.empty())
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

// The length comes from the block and not from a terminator, so a block made by textEvent yields
// its closing zero too: "hi" gives three characters.
inline std::string blockText(HGLOBAL h)
{
    const uint32_t n = song::DataBlockLength(h);
    std::string s(reinterpret_cast<const char *>(song::LockDataBlock(h)), n);
    song::UnlockDataBlock(h);
    return s;
}

class SongTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sequencer::InstallStringTable();
        platform::SetMessagePresenter(&messages);
        song.setObserver(&notes);
    }
    // Both pointers lead into this fixture, and the presenter is held outside it, so they are
    // cleared before the members are destroyed.
    void TearDown() override
    {
        song.setObserver(nullptr);
        platform::SetMessagePresenter(nullptr);
    }

    // Appends a track (at the new-track slot) holding the records, outside any undo step.
    int addTrack(const std::vector<song::EventRec> &records, const char *name = "")
    {
        const int slot = song.trackCount;
        song.UndoBegin(true);
        // Room must exist before the lock: an empty slot is otherwise given only 100 records, and
        // a longer list would be copied past the end.
        EXPECT_EQ(song.EnsureCapacity(slot, int32_t(records.size())), 0);
        song::EventRec *recs = song.LockTrack(slot, true);
        std::copy(records.begin(), records.end(), recs);
        // Set before the unlock, whose true argument has the statistics worked out from these
        // records. That pass may lower the count again, for instance at a record out of time
        // order.
        song.tracks[size_t(slot)].eventsUsed = int32_t(records.size());
        std::snprintf(song.tracks[size_t(slot)].name, sizeof song.tracks[0].name, "%s", name);
        song.UnlockTrack(slot, true);
        song.UndoEnd();
        return slot;
    }

    // A text record whose block lives in the track's pool.
    song::EventRec textEvent(int track, int32_t time, uint8_t type, const char *text)
    {
        const uint32_t n = uint32_t(std::strlen(text)) + 1;
        HGLOBAL b = song.NewDataBlock(track, n);
        std::memcpy(song::LockDataBlock(b), text, n);
        song::UnlockDataBlock(b);
        return {time, song::KIND_TEXT, type, 0, 0, song::blockValue(b)};
    }

    std::vector<song::EventRec> records(int track)
    {
        song::EventRec *r = song.LockTrack(track, false);
        // Copied while locked, so the result stays usable after the unlock.
        std::vector<song::EventRec> out(r, r + song.tracks[size_t(track)].eventsUsed);
        song.UnlockTrack(track, false);
        return out;
    }

    MessageLog messages;
    NotificationLog notes;
    // Declared last and so destroyed first, while the log objects above still exist.
    song::Song song;
};

} // namespace songtest
