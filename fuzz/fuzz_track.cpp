// Feeds arbitrary bytes to the track decoder and the scan as a track body, then encodes
// what was decoded. Any read past the block, crash or hang is a finding.
#include <cstddef>
#include <cstdint>

#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "song/song.h"

namespace {

class QuietPresenter : public platform::MessagePresenter {
public:
    platform::MessageAnswer present(platform::MessageKind, const char *, const char *) override
    {
        return platform::MessageAnswer::Ok;
    }
    [[noreturn]] void fatalExit(const char *) override { __builtin_trap(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QuietPresenter quiet;
    static bool ready = [] {
        sequencer::InstallStringTable();
        platform::SetMessagePresenter(&quiet);
        return true;
    }();
    (void)ready;
    if (size > size_t(song::kMaxEncodedSize))
        return 0;
    song::Song s;
    // The first byte picks the slot (conductor or not) and the time format.
    const int slot = size > 0 && (data[0] & 1) ? 1 : 0;
    s.setTimeFormat(size > 0 ? (data[0] >> 1) % 5 : 3);
    s.songKey = -1;
    s.gmMark = 2;
    s.UndoBegin(true);
    if (slot == 1)
        s.LockTrack(0, false), s.UnlockTrack(0, true);
    if (s.SetEncodedBytes(slot, data, int32_t(size)) == 0 && s.ExpandTrack(slot) == 0) {
        s.EncodeTrack(slot);
        s.FormatTime(s.tracks[size_t(slot)].endTime, true);
    }
    s.UndoEnd();
    return 0;
}
