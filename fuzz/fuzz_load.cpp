// Feeds arbitrary bytes to the MIDI file loader as a whole file (the header search, chunk
// search, limits and questions), then saves the song to a memory block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/song_files.h"
#include "platform/global_memory.h"
#include "platform/memory_file.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"

namespace {

// Answers every question with the first input byte's bits, so both answers are explored.
class BitAnswers : public platform::MessagePresenter {
public:
    // Bit n answers question n, counted from 0, and the ninth question starts again at bit 0. With
    // bits 0x05 the first and third questions get yes and the second gets no.
    uint8_t bits = 0;
    int asked = 0;
    platform::MessageAnswer present(platform::MessageKind kind, const char *, const char *) override
    {
        const bool yes = (bits >> (asked++ % 8)) & 1;
        if (kind == platform::MessageKind::YesNo)
            return yes ? platform::MessageAnswer::Yes : platform::MessageAnswer::No;
        return yes ? platform::MessageAnswer::Ok : platform::MessageAnswer::Cancel;
    }
    [[noreturn]] void fatalExit(const char *) override { __builtin_trap(); }
};

// Holds a single block whatever format name is asked for, and owns it: replacing, emptying or
// destroying the clipboard frees it.
class BlockClipboard : public files::Clipboard {
public:
    HGLOBAL block = 0;
    ~BlockClipboard() override { GlobalFree(block); }
    bool open() override { return true; }
    void close() override {}
    bool has(const char *) override { return block != 0; }
    HGLOBAL data(const char *) override { return block; }
    void empty() override
    {
        GlobalFree(block);
        // Cleared because the destructor and setData free the block again without a test.
        block = 0;
    }
    bool setData(const char *, HGLOBAL b) override
    {
        GlobalFree(block);
        block = b;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static because the presenter is registered once by address and has to outlive every run.
    static BitAnswers answers;
    static bool ready = [] {
        sequencer::InstallStringTable();
        platform::SetMessagePresenter(&answers);
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 1 << 20)
        return 0;
    // Both fields are reset for each input, so that the same bytes get the same answers when a run
    // is repeated.
    answers.bits = data[0];
    answers.asked = 0;
    song::Song s;
    BlockClipboard clipboard;
    // Declared after the song and the clipboard it works on, so it is destroyed before them.
    files::SongFiles io(s, nullptr, &clipboard);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, uint32_t(size - 1));
    if (size > 1)
        std::memcpy(GlobalLock(block), data + 1, size - 1);
    GlobalUnlock(block);
    platform::MemoryFile file;
    file.openBlockRead(block, uint32_t(size - 1));
    s.UndoBegin(true);
    const bool loaded = io.LoadSong(file, 0, false) == 0;
    s.UndoEnd();
    file.close();
    // The block has to stay allocated until the file reading from it is closed.
    GlobalFree(block);
    if (loaded && s.trackCount > 0) {
        s.tracks[0].listSelected = 1;
        io.SaveSong(false, true);
        // The paste gets its data from the same clipboard object, so a block left there by the
        // save is read back.
        io.PasteTracks();
    }
    return 0;
}
