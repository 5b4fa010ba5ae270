// Standard MIDI Files in and out, the track clipboard, SysEx and ROL import.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "rol_builder.h"
#include "files/song_files.h"
#include "platform/global_memory.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "song/sub_heap.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using platform::MessageAnswer;
using platform::MessageKind;

namespace {

// Records the texts shown; answers questions from a script (OK / Yes when it runs out).
class ScriptedMessages : public platform::MessagePresenter {
public:
    std::vector<std::string> texts;
    std::deque<bool> agree; // next answers to questions: true = OK or Yes
    // Information texts take no answer from the script, so the entries of agree line up with the
    // questions alone, whatever notices appear between them.
    MessageAnswer present(MessageKind kind, const char *, const char *text) override
    {
        texts.emplace_back(text);
        bool yes = true;
        if (kind != MessageKind::Information && !agree.empty()) {
            yes = agree.front();
            agree.pop_front();
        }
        if (kind == MessageKind::YesNo)
            return yes ? MessageAnswer::Yes : MessageAnswer::No;
        return yes ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
    // Throwing keeps the noreturn promise without ending the process, so a fatal error fails the
    // running test instead of stopping the whole run.
    [[noreturn]] void fatalExit(const char *text) override { throw std::runtime_error(text); }
    bool saw(const std::string &text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
};

class GivenPaths : public files::FileChooser {
public:
    // Empty stands for a cancelled dialog. The path stays set between calls, so a later Save As is
    // answered with the file opened before it unless a test changes it.
    std::string path;
    // Titles are logged before the path is looked at, so a cancelled dialog leaves its trace too,
    // and an empty list proves that no dialog was asked for.
    std::vector<std::string> titles;
    std::optional<std::string> openFile(const files::FileDialogSpec &request) override
    {
        titles.push_back(request.title);
        return path.empty() ? std::nullopt : std::optional(path);
    }
    std::optional<std::string> saveFile(const files::FileDialogSpec &request) override { return openFile(request); }
};

// The clipboard of one process: blocks by format name.
class MemoryClipboard : public files::Clipboard {
public:
    // The clipboard owns the blocks handed to setData: they stay here across copies and pastes
    // until empty or the destructor frees them.
    std::map<std::string, HGLOBAL> blocks;
    bool busy = false;
    ~MemoryClipboard() override { empty(); }
    bool open() override { return !busy; }
    void close() override {}
    bool has(const char *format) override { return blocks.count(format) != 0; }
    // The has test comes first because operator[] would insert a zero handle for an unknown
    // format, and has would then report that format as present.
    HGLOBAL data(const char *format) override { return has(format) ? blocks[format] : 0; }
    void empty() override
    {
        for (auto &b : blocks)
            GlobalFree(b.second);
        blocks.clear();
    }
    bool setData(const char *format, HGLOBAL block) override
    {
        blocks[format] = block;
        return true;
    }
};

// Standard MIDI Files store numbers with the high byte first, whatever the machine does: 480
// becomes 01 E0.
void put16(Bytes &b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
// As put16, over four bytes: 70000 becomes 00 01 11 70.
void put32(Bytes &b, uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }

// A length above 6 is both declared and filled with zero bytes after the division, so header(1, 1,
// 120, 10) carries four extra bytes that a reader has to skip.
Bytes header(int format, int tracks, int division, int length = 6)
{
    Bytes b = {'M', 'T', 'h', 'd'};
    put32(b, uint32_t(length));
    put16(b, uint32_t(format));
    put16(b, uint32_t(tracks));
    put16(b, uint32_t(division));
    b.resize(b.size() + size_t(length - 6), 0);
    return b;
}

// The declared length is taken from the body and therefore fits it. Tests that need a wrong length
// cut bytes off the result or write the chunk header by hand.
Bytes chunk(const Bytes &body)
{
    Bytes b = {'M', 'T', 'r', 'k'};
    put32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Meta events at delta time 0 and no notes: a tempo (FF 51), a time signature (FF 58) and the end
// of the track (FF 2F). Being free of notes, it can sit in track zero without a warning about
// notes there.
const Bytes kConductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08,
                          0x00, 0xFF, 0x2F, 0x00};

// One note in running status: it starts at tick 0 and ends by a second note-on with velocity 0.
// The delta 81 70 is 1 x 128 + 112 = 240 ticks, the duration that the rescaling tests count from.
Bytes notesBody(uint8_t key, uint8_t channel = 0)
{
    return {0x00, uint8_t(0x90 | channel), key, 0x40, 0x81, 0x70, key, 0x00, 0x00, 0xFF, 0x2F, 0x00};
}

// The stream buffer iterator takes the bytes as they are, white space included. A file that cannot
// be opened gives an empty result, not an error, so a comparison with real bytes fails.
Bytes readFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An existing file is replaced. The stream closes on return, so the bytes are in the file before
// the code under test opens it.
void writeFile(const fs::path &p, const Bytes &b)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// The whole song as text, event for event (block data included), to compare songs.
std::string describe(song::Song &s)
{
    std::ostringstream o;
    o << "timebase " << s.timebase << " key " << s.songKey << "/" << s.minorKey << " gm " << s.gmMark << "\n";
    for (int i = 0; i < s.trackCount; ++i) {
        const song::TrackRec &t = s.tracks[size_t(i)];
        o << "track " << i << " '" << t.name << "' '" << t.instrument << "' port " << int(t.port) << "\n";
        song::EventRec *r = s.LockTrack(i, false);
        for (int32_t k = 0; k < t.eventsUsed; ++k) {
            o << r[k].time << " " << int(r[k].kind) << " " << int(r[k].data1) << " " << int(r[k].data2);
            // For these events the value field holds a memory handle, which differs between two
            // equal songs. The block's bytes are printed in its place, so a copy with the same
            // content compares equal.
            if (song::hasDataBlock(r[k])) {
                const HGLOBAL b = song::blockOf(r[k]);
                const uint8_t *d = song::LockDataBlock(b);
                o << " [";
                for (uint32_t j = 0; j < song::DataBlockLength(b); ++j)
                    o << " " << int(d[j]);
                o << "]";
                song::UnlockDataBlock(b);
            } else {
                o << " " << r[k].value;
            }
            o << "\n";
        }
        s.UnlockTrack(i, false);
    }
    return o.str();
}

// Gives each test a fresh song, a scripted user, a private clipboard and an empty directory. A
// test sets chooser.path and messages.agree, calls a method of files, then looks at the song, the
// texts shown and the files on disk.
class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        sequencer::InstallStringTable();
        platform::SetMessagePresenter(&messages);
        // The process number and the test name together keep tests that run at the same time out
        // of each other's directories.
        dir = fs::temp_directory_path() / ("qv_files_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers come round again, so a directory left by an earlier run that crashed
        // could carry this name and bring old files along.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The presenter is a member of the fixture, so the global pointer to it has to be
        // withdrawn before the fixture is destroyed.
        platform::SetMessagePresenter(nullptr);
        fs::remove_all(dir);
    }

    // File Open of the bytes, written to a file first.
    int open(const Bytes &file, const std::string &name = "song.mid")
    {
        chooser.path = (dir / name).string();
        writeFile(chooser.path, file);
        // True asks the chooser for the path; the corpus tests pass false and put the path in
        // songFileName. The result is 1 even for a refused file and 0 for a cancelled dialog, so a
        // 1 alone does not show that the file loaded.
        return files.OpenSongFile(true);
    }

    std::string text(unsigned id) const
    {
        char buf[256];
        platform::LoadString(id, buf, sizeof buf);
        return buf;
    }

    // The shown text is the numbered text with its placeholders filled: it starts with the
    // part before the first placeholder.
    bool matches(const std::string &shown, unsigned id) const
    {
        const std::string t = text(id);
        // An empty text would be a prefix of anything, so a missing string must not count as a
        // match. A text without placeholders is compared in full length, since find then gives
        // npos; rfind from position 0 tests for a prefix only.
        return !t.empty() && shown.rfind(t.substr(0, t.find('%')), 0) == 0;
    }

    ScriptedMessages messages;
    GivenPaths chooser;
    MemoryClipboard clipboard;
    song::Song song;
    // Declared after the song, the chooser and the clipboard because it is built from them:
    // members are constructed in this order and destroyed in reverse, so it never outlives what it
    // refers to.
    files::SongFiles files{song, &chooser, &clipboard};
    fs::path dir;
};

} // namespace

TEST_F(Files, OpenReadsTracksKeyAndGeneralMidiMark)
{
    // The mark is the FF 7F event, and both tracks carry it. The key signature FF 59 holds FE 01:
    // FE is -2 as a signed byte, two flats, and 01 means minor.
    const Bytes conductor = {0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41, 0x00, 0xFF, 0x59, 0x02, 0xFE, 0x01,
                             0x00, 0xFF, 0x2F, 0x00};
    const Bytes other = {0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41, 0x00, 0x91, 0x3C, 0x40, 0x10, 0x3C, 0x00,
                         0x00, 0xFF, 0x2F, 0x00};
    ASSERT_EQ(open(concat({header(1, 2, 96), chunk(conductor), chunk(other)})), 1);
    EXPECT_EQ(song.trackCount, 2);
    EXPECT_EQ(song.timebase, 96);
    EXPECT_EQ(song.gmMark, 1);
    // The song counts keys from seven flats upwards: -2 + 7 = 5. C major, with no sharps or flats,
    // is 7, as the second load below shows.
    EXPECT_EQ((std::tuple{song.songKey, song.minorKey}), (std::tuple{int16_t(5), int16_t(1)}));
    EXPECT_TRUE(files.flatNames);
    EXPECT_EQ(song.songDirty, 0);
    EXPECT_FALSE(song.undoAvailable());
    EXPECT_EQ(song.songFileName, chooser.path) << "the path keeps its case";
    EXPECT_EQ(song.tracks[1].eventsUsed, 1) << "the mark in another track is not an event";

    // Without the mark the song is not General MIDI, and the key defaults to C major.
    ASSERT_EQ(open(concat({header(0, 1, 120), chunk(notesBody(60))})), 1);
    // The same song object is loaded again, so this also shows that the mark and the key of the
    // previous file do not linger.
    EXPECT_EQ(song.gmMark, 0);
    EXPECT_EQ(song.songKey, 7);
    EXPECT_TRUE(messages.texts.empty()) << "a format 0 file with notes in its only track gives no warning";
}

TEST_F(Files, ForgivingHeaderAndChunkSearch)
{
    Bytes garbage(100, 'x');
    // A false start: M and T without the rest of MThd. The search has to drop it and still find
    // the real header 50 bytes further on.
    garbage[50] = 'M';
    garbage[51] = 'T';
    ASSERT_EQ(open(concat({garbage, header(0, 1, 120), chunk(notesBody(60))})), 1);
    // The script is empty, so the question whether to search for the header is answered with OK
    // and the load goes on.
    EXPECT_EQ(messages.texts.at(0), text(8049));
    EXPECT_EQ(song.trackCount, 1);
    EXPECT_EQ(song.tracks[0].eventsUsed, 1);

    messages.texts.clear();
    ASSERT_EQ(open(concat({header(1, 1, 120, 10), chunk(notesBody(61))})), 1);
    EXPECT_TRUE(messages.texts.empty()) << "a longer header is skipped, MTrk is found at once";
    EXPECT_EQ(song.tracks[0].eventsUsed, 1);

    // Declared 5, present 3: cancelling the search keeps the three tracks.
    messages.texts.clear();
    messages.agree = {false};
    ASSERT_EQ(open(concat({header(1, 5, 120), chunk(kConductor), chunk(notesBody(60)), chunk(notesBody(62))})), 1);
    EXPECT_EQ(song.trackCount, 3);
    // Tracks are numbered from 0 in the texts, so with three found the missing one is track 3.
    EXPECT_EQ(messages.texts.at(0), "Couldn't find track header for track 3.\nContinue to search for the header?");
    // The file ends after its third chunk, so stopping here loses no data and the song stays
    // unchanged. Where bytes are left behind, as in the row "a chunk not searched for" further
    // down, the song ends up dirty.
    EXPECT_EQ(song.songDirty, 0);

    // Searching on through junk finds a later chunk.
    messages.texts.clear();
    // The letters MTrk also stand inside the junk, from its second byte on, but the track that
    // must load is the whole chunk behind it, the one with key 64.
    Bytes junk = {'M', 'M', 'T', 'r', 'k', 'x'};
    ASSERT_EQ(open(concat({header(1, 2, 120), chunk(kConductor), junk, chunk(notesBody(64))})), 1);
    EXPECT_EQ(song.trackCount, 2);
    EXPECT_EQ(song.tracks[1].lowNote, 64);
}

TEST_F(Files, RefusedAndHopelessFiles)
{
    // Empty answers mean OK to whatever is asked. The numbers in shown are the complete list in
    // order, so an extra message fails a row just as a missing one does.
    struct Row {
        const char *name;
        Bytes file;
        std::deque<bool> answers;
        std::vector<unsigned> shown;
    };
    const Row rows[] = {
        {"no header anywhere", Bytes(30, 'z'), {}, {8049, 8050}},
        {"cancelled search", Bytes(30, 'z'), {false}, {8049}},
        {"header too short", concat({Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0}}), {}, {8051}},
        {"format 2 refused", concat({header(2, 1, 120), chunk(notesBody(60))}), {false}, {8052}},
        {"70 tracks refused", concat({header(1, 70, 120)}), {false}, {8053}},
        {"empty file", {}, {}, {8049, 8050}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        messages.texts.clear();
        // Assigned anew for each row, so an answer that one row left unused cannot decide a
        // question in the next.
        messages.agree = row.answers;
        // A refused file still gives 1; what tells the rows apart is the texts and the state of
        // the song.
        EXPECT_EQ(open(row.file), 1);
        ASSERT_EQ(messages.texts.size(), row.shown.size());
        for (size_t i = 0; i < row.shown.size(); ++i)
            EXPECT_TRUE(matches(messages.texts[i], row.shown[i])) << messages.texts[i];
        // A failed open leaves a new song with its conductor track.
        EXPECT_EQ(song.trackCount, 1);
        EXPECT_STREQ(song.tracks[0].name, "Conductor Track");
    }
    messages.texts.clear();
    // The path is set without writing a file, which is why the open helper is not used here.
    chooser.path = (dir / "missing.mid").string();
    EXPECT_EQ(files.OpenSongFile(true), 1);
    EXPECT_EQ(messages.texts.at(0), "An error occured opening the file: " + chooser.path);
    chooser.path.clear();
    EXPECT_EQ(files.OpenSongFile(true), 0) << "a cancelled dialog opens nothing";
}

TEST_F(Files, SeventyTracksLoadAsSixtyFour)
{
    Bytes file = header(1, 70, 120);
    // Each track gets its own key, 30 to 99, so the lowest note of a loaded track tells which
    // chunk it came from.
    for (int i = 0; i < 70; ++i)
        file = concat({file, chunk(notesBody(uint8_t(30 + i)))});
    ASSERT_EQ(open(file), 1);
    EXPECT_EQ(messages.texts.at(0), "Only the first 64 of 70 tracks will be loaded. Continue?");
    EXPECT_EQ(song.trackCount, 64);
    // Index 63 is the last track kept, and its key 93 shows that the first 64 chunks were taken in
    // order.
    EXPECT_EQ(song.tracks[63].lowNote, 30 + 63);
}

TEST_F(Files, TrackChunkProblems)
{
    Bytes huge = {'M', 'T', 'r', 'k'};
    // No body follows the declared 70,000 bytes, so the "too big" text has to come from the length
    // alone; an attempt to read the chunk would end in the read error tested next.
    put32(huge, 70000);
    ASSERT_EQ(open(concat({header(1, 2, 120), chunk(kConductor), huge})), 1);
    EXPECT_EQ(messages.texts.back(), "Track 1 is too big for Quaverly to handle.");
    EXPECT_EQ(song.trackCount, 1);

    messages.texts.clear();
    Bytes shortBody = chunk(notesBody(60));
    // The chunk header still declares 12 bytes while 9 are left, so the read comes up short.
    shortBody.resize(shortBody.size() - 3);
    ASSERT_EQ(open(concat({header(1, 2, 120), chunk(kConductor), shortBody})), 1);
    EXPECT_EQ(messages.texts.back(), "An error occured trying to read track 1.  There may be a problem with the file.");
    EXPECT_EQ(song.trackCount, 1);

    // More than 8000 events: the track loads empty and loading goes on.
    messages.texts.clear();
    Bytes many;
    // Three bytes each make a body of 24,003 bytes, far less than the 70,000 refused above, so
    // here the number of events is what goes over the limit.
    for (int i = 0; i < 8001; ++i)
        many.insert(many.end(), {0x00, 0xC0, 0x01});
    ASSERT_EQ(open(concat({header(1, 3, 120), chunk(kConductor), chunk(many), chunk(notesBody(70))})), 1);
    EXPECT_EQ(song.trackCount, 3);
    // The track keeps its place though it is empty, so the chunk after it is still track 2 and not
    // track 1.
    EXPECT_EQ(song.tracks[1].eventsUsed, 0);
    EXPECT_TRUE(messages.saw("Track 1 is too big for Quaverly to handle."));
    EXPECT_EQ(song.tracks[2].lowNote, 70);
}

TEST_F(Files, LoadWarnings)
{
    const Bytes tempoElsewhere = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
    // Only this warning has to be switched on; the other two texts appear with the settings as
    // they are constructed.
    files.settings.warnSysEx = true;
    ASSERT_EQ(open(concat({header(1, 2, 120), chunk(notesBody(60)), chunk(tempoElsewhere)})), 1);
    // The whole list is compared, so the order counts too: the text about track 0 first, then the
    // tempo and the SysEx texts for track 1.
    EXPECT_EQ(messages.texts, (std::vector<std::string>{text(8061),
                                                        "There are Tempo and/or Time Signature events in track 1.  "
                                                        "These should only be in track zero.",
                                                        "Track 1 contains MIDI System Exclusive messages."}));
    messages.texts.clear();
    files.settings.warnFile = false;
    files.settings.warnSysEx = false;
    ASSERT_EQ(open(concat({header(1, 2, 120), chunk(notesBody(60)), chunk(tempoElsewhere)})), 1);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(Files, MergeRescalesToTheSongsTimebase)
{
    ASSERT_EQ(open(concat({header(1, 2, 120), chunk(kConductor), chunk(notesBody(60))})), 1);
    // Division 480: times and durations divided by 4, truncated; durations stay at least 1.
    const Bytes body = {0x00, 0x90, 0x40, 0x40, 0x02, 0x40, 0x00, // a note of duration 2
                        0x83, 0x5D, 0x90, 0x41, 0x40, 0x83, 0x60, 0x41, 0x00, // at 2+477=479, lasting 480
                        0x00, 0xFF, 0x2F, 0x00};
    chooser.path = (dir / "merge.mid").string();
    writeFile(chooser.path, concat({header(0, 1, 480), chunk(body)}));
    // Merging gives 0 for success and 1 for failure, unlike OpenSongFile, which gives 1 after a
    // load.
    ASSERT_EQ(files.MergeSongFile(), 0);
    EXPECT_EQ(chooser.titles.back(), "File Merge");
    ASSERT_EQ(song.trackCount, 3);
    EXPECT_EQ(song.timebase, 120);
    EXPECT_EQ(song.songDirty, 1);
    song::EventRec *r = song.LockTrack(2, false);
    // A duration of 2 / 4 would be truncated to 0, and the lower limit makes it 1.
    EXPECT_EQ((std::tuple{r[0].time, r[0].value}), (std::tuple{0, 1}));
    // 479 / 4 is 119.75, truncated to 119, and 480 / 4 is 120. The absolute time is what gets
    // divided: scaling the deltas 2 and 477 one by one would give 0 + 119 here, but the losses
    // could add up over a longer track.
    EXPECT_EQ((std::tuple{r[1].time, r[1].value}), (std::tuple{119, 120}));
    song.UnlockTrack(2, false);
    // The last note starts at 119 and lasts 120, so it ends at 239. In the file's own ticks the
    // end would be 479 + 480 = 959.
    EXPECT_EQ(song.tracks[2].endTime, 239) << "statistics in the song's own ticks";

    // A failed merge leaves the song as it was.
    const std::string before = describe(song);
    chooser.path = (dir / "bad.mid").string();
    writeFile(chooser.path, concat({header(1, 70, 120)}));
    messages.agree = {false};
    EXPECT_EQ(files.MergeSongFile(), 1);
    EXPECT_EQ(describe(song), before);
}

TEST_F(Files, SaveFormatsBackupAndRefusal)
{
    ASSERT_EQ(open(concat({header(0, 1, 96), chunk(notesBody(60))}), "SONG.MID"), 1);
    const Bytes original = readFile(dir / "SONG.MID");
    // Set by hand so that the 0 after saving shows that the save cleared it.
    song.songDirty = 1;
    // The first argument asks for a name, as Save As does; the second sends the selected tracks to
    // the clipboard instead of a file.
    ASSERT_EQ(files.SaveSong(false, false), 0);
    EXPECT_EQ(song.songDirty, 0);
    EXPECT_EQ(readFile(dir / "SONG.bak"), original) << "the previous file becomes the backup";
    const Bytes saved = readFile(dir / "SONG.MID");
    // The first 14 bytes are the header chunk: four letters, a four-byte length and three two-byte
    // numbers.
    EXPECT_EQ(Bytes(saved.begin(), saved.begin() + 14), header(0, 1, 96)) << "one track: format 0";
    // The saved track is not a copy of the loaded one: the key and the port are written as events
    // of their own, though the file had neither.
    const Bytes expectedBody = {0x00, 0xFF, 0x59, 0x02, 0x00, 0x00,  // the song's key (C major) in slot 0
                                0x00, 0xFF, 0x21, 0x01, 0x00,        // port
                                0x00, 0x90, 0x3C, 0x40, 0x81, 0x70, 0x3C, 0x00,
                                0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(Bytes(saved.begin() + 14, saved.end()), chunk(expectedBody));

    // Two tracks: format 1. A tempo event in track 1 asks 8065; No leaves file and backup alone.
    ASSERT_EQ(open(concat({header(1, 2, 96), chunk(notesBody(60)),
                           chunk({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00})}),
                   "my.song.mid"),
              1);
    files.settings.warnFile = true;
    const Bytes mine = readFile(dir / "my.song.mid");
    // Three marker bytes stand in for an older backup, so a save that rotated the files before
    // asking would be noticed.
    writeFile(dir / "my.song.bak", {1, 2, 3});
    messages.texts.clear();
    messages.agree = {true, false}; // Yes to 8066 for track 0, No to 8065 for track 1
    EXPECT_EQ(files.SaveSong(false, false), 1);
    EXPECT_EQ(messages.texts.back(),
              "Tempo & Time Signature events are in track 1 and these should only be in track zero.  This means the "
              "file won't conform to the MIDI file specification, and may not be usable in other programs.  Save "
              "Anyway?");
    EXPECT_EQ(readFile(dir / "my.song.mid"), mine);
    EXPECT_EQ(readFile(dir / "my.song.bak"), (Bytes{1, 2, 3}));

    files.settings.warnFile = false;
    ASSERT_EQ(files.SaveSong(false, false), 0);
    EXPECT_EQ(readFile(dir / "my.song.bak"), mine);
    // The format number takes bytes 8 and 9, high byte first, so byte 9 holds its value.
    EXPECT_EQ(readFile(dir / "my.song.mid")[9], 1) << "two tracks: format 1";

    // Save As where no file can be written: 8069 with the path, and on a line of its own
    // what the system said; nothing else is touched.
    const struct {
        fs::path target;
        const char *reason;
    } failures[] = {
        {dir / "no such folder" / "x.mid", "No such file or directory"},
        {dir / "a folder", "Is a directory"}, // the new file cannot take a folder's place
    };
    // With something inside, the folder cannot be replaced by a plain rename or removal, and the
    // check after the loop shows that its content survived.
    fs::create_directories(dir / "a folder" / "inside");
    for (const auto &f : failures) {
        SCOPED_TRACE(f.target.string());
        chooser.path = f.target.string();
        EXPECT_EQ(files.SaveSong(true, false), 1);
        EXPECT_EQ(messages.texts.back(),
                  "An error occured while writing the song to the file: " + chooser.path + "\n" + f.reason);
        // The song keeps its old name after the failure, so the next plain Save still goes to the
        // file it came from.
        EXPECT_EQ(song.songFileName, (dir / "my.song.mid").string());
    }
    EXPECT_TRUE(fs::is_directory(dir / "a folder" / "inside"));
}

TEST_F(Files, BackupsOfTwoVersionsAndOfABackupItself)
{
    // song.v1.mid and song.v2.mid keep a backup each.
    for (const char *name : {"song.v1.mid", "song.v2.mid"}) {
        ASSERT_EQ(open(concat({header(0, 1, 96), chunk(notesBody(60))}), name), 1);
        ASSERT_EQ(files.SaveSong(false, false), 0);
    }
    EXPECT_TRUE(fs::exists(dir / "song.v1.bak"));
    EXPECT_TRUE(fs::exists(dir / "song.v2.bak"));
    // This name would appear if the extension were cut at the first dot; both versions would then
    // share one backup and the second save would overwrite the first.
    EXPECT_FALSE(fs::exists(dir / "song.bak"));

    // A backup opened and saved is saved in place: it is its own backup name.
    ASSERT_EQ(open(concat({header(1, 2, 96), chunk(kConductor), chunk(notesBody(60))}), "take.bak"), 1);
    // Puts one empty track behind the two loaded ones, so the saved bytes must differ from the
    // file that was opened.
    song.InsertTracks(2, 1);
    messages.texts.clear();
    ASSERT_EQ(files.SaveSong(false, false), 0);
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();
    const Bytes saved = readFile(dir / "take.bak");
    // Ends the test if the file is too short, since byte 11, the low byte of the track count, is
    // read next.
    ASSERT_GT(saved.size(), 12u);
    EXPECT_EQ(saved[11], 3) << "the inserted empty track is saved too";
}

TEST_F(Files, ALoadThatDroppedDataIsNotSavedOverItsFileUnasked)
{
    struct Row {
        const char *name;
        Bytes file;
        std::deque<bool> answers; // to the load's questions
    };
    // Turns off the warnings about track contents, so the question about replacing the file is the
    // one text a save can be expected to show.
    files.settings.warnFile = false;
    Bytes tooBig = {'M', 'T', 'r', 'k'};
    put32(tooBig, 70000);
    const Row rows[] = {
        {"70 tracks, the first 64 loaded", [] {
             Bytes b = header(1, 70, 96);
             for (int i = 0; i < 70; ++i)
                 b = concat({b, chunk(notesBody(uint8_t(40 + i % 60), uint8_t(i % 16)))});
             return b;
         }(), {true}},
        {"a chunk too big", concat({header(1, 3, 96), chunk(kConductor), chunk(notesBody(60)), tooBig}), {}},
        {"a chunk not searched for", concat({header(1, 3, 96), chunk(kConductor), chunk(notesBody(60)), {'x', 'y'},
                                             chunk(notesBody(62))}),
         {false}},
        {"bad data inside a track",
         concat({header(1, 2, 96), chunk(kConductor), chunk({0x00, 0x90, 0x3C, 0x40, 0x00, 0xF4, 0x00, 0xFF, 0x2F, 0x00})}),
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // These answers serve the load alone; the save gets its own below.
        messages.agree = row.answers;
        ASSERT_EQ(open(row.file, "whole.mid"), 1);
        EXPECT_TRUE(song.incompleteLoad);
        EXPECT_EQ(song.songDirty, 1) << "the song differs from its file";

        // Save asks for a name, offering the file's own; keeping it needs a Yes.
        chooser.titles.clear();
        messages.texts.clear();
        // The chooser still returns whole.mid, so the Save As dialog ends on the file's own name,
        // and this No answers the question whether to replace it.
        messages.agree = {false};
        EXPECT_EQ(files.SaveSong(false, false), 1);
        EXPECT_EQ(chooser.titles, std::vector<std::string>{"Save As"});
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_TRUE(matches(messages.texts[0], sequencer::MSG_REPLACE_INCOMPLETE)) << messages.texts[0];
        // After a No the file still has the bytes that did not make it into the song.
        EXPECT_EQ(readFile(dir / "whole.mid"), row.file);
        EXPECT_FALSE(fs::exists(dir / "whole.bak"));

        messages.agree = {true};
        EXPECT_EQ(files.SaveSong(false, false), 0);
        EXPECT_EQ(readFile(dir / "whole.bak"), row.file) << "the original is the backup";
        // The file now matches the song, so the mark is gone and later saves need no dialog.
        EXPECT_FALSE(song.incompleteLoad);
        // Removed so that the next row's check for a missing backup does not find this row's.
        fs::remove(dir / "whole.bak");
    }

    // A whole load saves without asking.
    ASSERT_EQ(open(concat({header(0, 1, 96), chunk(notesBody(60))}), "whole.mid"), 1);
    // The flag belongs to the song, which was last used for an incomplete file, so a whole load
    // has to leave it cleared.
    EXPECT_FALSE(song.incompleteLoad);
    EXPECT_EQ(song.songDirty, 0);
    chooser.titles.clear();
    EXPECT_EQ(files.SaveSong(false, false), 0);
    EXPECT_TRUE(chooser.titles.empty());
}

TEST_F(Files, BackupNames)
{
    // The directory with a dot in its name shows that only the last part of the path is searched
    // for an extension; a file without one gets .bak added.
    const std::pair<const char *, const char *> rows[] = {
        {"/music/SONG.MID", "/music/SONG.bak"},
        {"/music/my.song.mid", "/music/my.song.bak"},
        {"/music/song.v2.mid", "/music/song.v2.bak"},
        {"/music/take.bak", "/music/take.bak"}, // a backup is its own backup name
        {"/mu.sic/plain", "/mu.sic/plain.bak"},
        {"song.mid", "song.bak"},
    };
    for (auto [path, backup] : rows)
        EXPECT_EQ(files::SongFiles::BackupName(path), backup) << path;
}

TEST_F(Files, ResolveCommandLineName)
{
    // Empty files are enough, because resolving a name looks for a file without reading it as a
    // song.
    writeFile(dir / "tune.mid", {});
    writeFile(dir / "Hymn.MID", {});
    std::string name = (dir / "tune").string();
    // The name is passed by reference and replaced by the path found. With the same pattern *.MID
    // both spellings on disk are found, and the result takes the spelling of the file.
    EXPECT_TRUE(files::SongFiles::ResolveSongFileName(name, "*.MID"));
    EXPECT_EQ(name, (dir / "tune.mid").string());
    name = (dir / "Hymn").string();
    EXPECT_TRUE(files::SongFiles::ResolveSongFileName(name, "*.MID"));
    EXPECT_EQ(name, (dir / "Hymn.MID").string());
    name = (dir / "absent").string();
    EXPECT_FALSE(files::SongFiles::ResolveSongFileName(name, "*.MID"));
}

TEST_F(Files, CopyPasteAndCutTracks)
{
    Bytes file = header(1, 5, 480);
    file = concat({file, chunk(kConductor)});
    for (uint8_t k : {61, 62, 63, 64})
        file = concat({file, chunk(notesBody(k))});
    ASSERT_EQ(open(file), 1);
    // Copy track 3, select track 1, paste: the copy becomes track 1, the others move up.
    song.tracks[3].listSelected = 1;
    ASSERT_EQ(files.SaveSong(false, true), 0);
    HGLOBAL clip = clipboard.data(files::kSmfClipboardFormat);
    ASSERT_NE(clip, 0u);
    {
        // The inner block ends this pointer's life before PasteTracks uses the same clipboard
        // block.
        platform::GlobalPtr<uint8_t> b(clip);
        EXPECT_EQ(Bytes(b.get(), b.get() + 14), header(0, 1, 480)) << "one track, format 0";
        EXPECT_EQ(GlobalSize(clip) % 1024, 0u) << "the block grows in 1,024-byte steps";
    }
    // The selection chose what to copy; from here on the current track decides where the paste
    // goes.
    song.tracks[3].listSelected = 0;
    song.SetCurrentTrack(1);
    ASSERT_EQ(files.PasteTracks(), 0);
    ASSERT_EQ(song.trackCount, 6);
    // 127 is the lowest note of a track without notes, here the conductor track. The copy with key
    // 63 stands at 1 and its original has moved from 3 to 4.
    const uint8_t lows[] = {127, 63, 61, 62, 63, 64};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(song.tracks[size_t(i)].lowNote, lows[i]) << i;
    EXPECT_EQ(song.songDirty, 1);
    EXPECT_FALSE(song.undoAvailable()) << "a paste cannot be undone";

    // With the new-track row current the paste appends.
    song.SetCurrentTrack(song.trackCount);
    ASSERT_EQ(files.PasteTracks(), 0);
    EXPECT_EQ(song.tracks[6].lowNote, 63);

    // Cut Track: copy, then delete; Undo brings it back, the clipboard keeps the copy.
    for (auto &t : song.tracks)
        t.listSelected = 0;
    song.tracks[2].listSelected = 1;
    // The snapshot is taken with seven tracks, after both pastes, and serves twice: for the undone
    // cut and for the undone new track at the end.
    const std::string before = describe(song);
    ASSERT_EQ(files.CutTrack(), 0);
    EXPECT_EQ(song.trackCount, 6);
    song.Undo();
    EXPECT_EQ(describe(song), before);
    EXPECT_TRUE(clipboard.has(files::kSmfClipboardFormat));

    // New Track goes in front of the current row, never in front of the conductor track.
    song.SetCurrentTrack(0);
    // With the conductor row current NewTrack refuses with 1 and adds nothing, so the 8 tracks
    // counted below are the seven plus the one added next.
    EXPECT_EQ(song.NewTrack(), 1);
    song.SetCurrentTrack(2);
    ASSERT_EQ(song.NewTrack(), 0);
    EXPECT_EQ(song.trackCount, 8);
    EXPECT_EQ(song.tracks[2].eventsUsed, 0);
    song.Undo();
    EXPECT_EQ(describe(song), before);
}

TEST_F(Files, PasteRescalesAndRespectsTheTrackLimit)
{
    // A track copied from a song at 480 pasted into one at 96: times and durations / 5.
    {
        // The source song is destroyed at the end of this block, before the paste, so the
        // clipboard data has to stand on its own.
        song::Song other;
        files::SongFiles otherFiles(other, &chooser, &clipboard);
        chooser.path = (dir / "src.mid").string();
        writeFile(chooser.path, concat({header(0, 1, 480), chunk(notesBody(60))}));
        ASSERT_EQ(otherFiles.OpenSongFile(true), 1);
        other.tracks[0].listSelected = 1;
        ASSERT_EQ(otherFiles.SaveSong(false, true), 0);
    }
    ASSERT_EQ(open(concat({header(1, 1, 96), chunk(kConductor)})), 1);
    // The song has one track, so 1 is the row after the last and the paste appends.
    song.SetCurrentTrack(1);
    ASSERT_EQ(files.PasteTracks(), 0);
    song::EventRec *r = song.LockTrack(1, false);
    // The division goes from 480 to 96, a factor of 5, so the 240 ticks of the note become 48.
    EXPECT_EQ(r[0].value, 240 / 5);
    song.UnlockTrack(1, false);

    // At 64 tracks: 8053 is asked; going on adds nothing, cancelling ends with 8048.
    while (song.trackCount < 64)
        ASSERT_EQ(files.PasteTracks(), 0);
    messages.texts.clear();
    // The result is still 0, as after a paste that added a track, so the unchanged track count is
    // what shows the limit.
    EXPECT_EQ(files.PasteTracks(), 0);
    EXPECT_EQ(messages.texts.at(0), "Only the first 64 of 65 tracks will be loaded. Continue?");
    EXPECT_EQ(song.trackCount, 64);
    messages.agree = {false};
    EXPECT_EQ(files.PasteTracks(), 1);
    EXPECT_EQ(messages.texts.back(), text(8048));
    EXPECT_EQ(song.trackCount, 64);

    // Makes the clipboard refuse to open, which has its own text, 8046; an open clipboard without
    // song data gives 8047 further down.
    clipboard.busy = true;
    EXPECT_EQ(files.PasteTracks(), 1);
    EXPECT_EQ(messages.texts.back(), text(8046));
    clipboard.busy = false;
    clipboard.empty();
    EXPECT_EQ(files.PasteTracks(), 1);
    EXPECT_EQ(messages.texts.back(), text(8047));
}

TEST_F(Files, SysExImport)
{
    ASSERT_EQ(open(concat({header(1, 2, 120), chunk(kConductor), chunk(notesBody(60))})), 1);
    song.SetCurrentTrack(1);
    chooser.path = (dir / "bank.syx").string();
    // Three whole messages with stray bytes 00 and 99 around them, and a fourth that starts with
    // F0 but has no F7. The stray bytes must be skipped without becoming part of a message.
    writeFile(chooser.path, {0x00, 0xF0, 0x41, 0xF7, 0xF0, 0x42, 0x43, 0xF7, 0x99, 0xF0, 0x44, 0xF7, 0xF0, 0x45});
    ASSERT_EQ(files.ImportSysExFile(), 0);
    EXPECT_EQ(chooser.titles.back(), "Import System Exclusive");
    std::vector<std::pair<int32_t, Bytes>> got;
    song::EventRec *r = song.LockTrack(1, false);
    for (int32_t i = 0; i < song.tracks[1].eventsUsed; ++i) {
        // The track already held a note at tick 0, which shares the list with the imported events
        // and is passed over.
        if (r[i].kind != song::KIND_SYSEX)
            continue;
        const HGLOBAL b = song::blockOf(r[i]);
        const uint8_t *d = song::LockDataBlock(b);
        // The bytes are copied out while the block is locked; the pointer is not to be used after
        // UnlockDataBlock.
        got.emplace_back(r[i].time, Bytes(d, d + song::DataBlockLength(b)));
        song::UnlockDataBlock(b);
    }
    song.UnlockTrack(1, false);
    ASSERT_EQ(got.size(), 3u) << "the last message lacks its F7 and is dropped";
    // The stored data begins after F0, which is kept in the record, and includes the closing F7.
    EXPECT_EQ(got[0], (std::pair<int32_t, Bytes>{0, {0x41, 0xF7}}));
    EXPECT_EQ(got[1], (std::pair<int32_t, Bytes>{1, {0x42, 0x43, 0xF7}}));
    EXPECT_EQ(got[2], (std::pair<int32_t, Bytes>{2, {0x44, 0xF7}}));
    ASSERT_TRUE(song.undoAvailable());
    song.Undo();
    // One Undo takes back the three messages together and leaves the note that was there before.
    EXPECT_EQ(song.tracks[1].eventsUsed, 1);

    writeFile(chooser.path, {});
    // No bytes means no messages, which counts as success; a missing file, tested next, does not.
    ASSERT_EQ(files.ImportSysExFile(), 0);
    EXPECT_EQ(song.tracks[1].eventsUsed, 1) << "an empty file adds nothing";
    chooser.path = (dir / "nothing.syx").string();
    EXPECT_EQ(files.ImportSysExFile(), 1);
    EXPECT_EQ(messages.texts.back(), "Cannot find the file " + chooser.path + " to load.");
}

namespace {

using roltest::RolBuilder;

class AssignmentStore : public files::RolAssignmentStore {
public:
    // Open to the tests, which put assignments in beforehand and look at what the import stored.
    std::map<std::string, int> saved;
    std::optional<int> program(const std::string &n) override
    {
        // Looked up with find, so asking for an unknown name does not add it to the map and the
        // import can tell "never assigned" from program 0.
        auto it = saved.find(n);
        return it == saved.end() ? std::nullopt : std::optional(it->second);
    }
    void setProgram(const std::string &n, int p) override { saved[n] = p; }
};

class Dialog : public files::RolAssignmentDialog {
public:
    std::vector<files::RolInstrumentRow> shown;
    bool ok = true;
    int changeFirstTo = -1;
    bool assign(std::vector<files::RolInstrumentRow> &rows) override
    {
        // Copied before any change, so shown holds the rows as the import proposed them and not as
        // the user left them.
        shown = rows;
        if (changeFirstTo >= 0 && !rows.empty())
            rows[0].program = changeFirstTo;
        return ok;
    }
};

} // namespace

TEST_F(Files, RolImport)
{
    RolBuilder rol(4, 4);
    rol.tempo(120.0f, {{0, 1.5f}});
    rol.voice({{60, 4}, {0, 4}, {62, 8}}, {{0, "piano1"}, {8, "strings"}}, {{8, 0.5f}}, {{4, 1.0f}, {8, 1.5f}});
    rol.voice({{64, 16}}, {{0, "piano1"}}, {}, {});
    // Nine empty voices bring the total to 11; with the conductor track that makes the 12 tracks
    // checked below.
    for (int v = 2; v < 11; ++v)
        rol.voice({}, {}, {}, {});
    chooser.path = (dir / "tune.rol").string();
    writeFile(chooser.path, rol.bytes);
    AssignmentStore store;
    // One of the two instruments is known beforehand, so the dialog must propose 48 for it and 0
    // for the unknown one.
    store.saved["strings"] = 48;
    Dialog dialog;
    ASSERT_EQ(files.ImportRolFile(dialog, store), 0);

    EXPECT_EQ(song.timebase, 4);
    EXPECT_EQ(song.trackCount, 12);
    EXPECT_STREQ(song.tracks[0].name, "tune.rol");
    // Two voices use piano1, but it gets one row, and the rows come in the order in which the
    // names first appear.
    ASSERT_EQ(dialog.shown.size(), 2u) << "one row per distinct instrument";
    EXPECT_EQ((std::pair{dialog.shown[0].name, dialog.shown[0].program}), (std::pair{std::string("piano1"), 0}));
    EXPECT_EQ((std::pair{dialog.shown[1].name, dialog.shown[1].program}), (std::pair{std::string("strings"), 48}));
    EXPECT_EQ(store.saved.at("piano1"), 0) << "assignments are remembered";

    song::EventRec *c = song.LockTrack(0, false);
    ASSERT_EQ(song.tracks[0].eventsUsed, 2);
    EXPECT_EQ((std::tuple{c[0].kind, c[0].data1, c[0].data2}), (std::tuple{uint8_t(0x10), uint8_t(4), uint8_t(2)}));
    // The basic tempo 120 times the factor 1.5 is 180, stored in hundredths: 18000.
    EXPECT_EQ((std::tuple{c[1].kind, c[1].value}), (std::tuple{uint8_t(0x00), 18000}));
    song.UnlockTrack(0, false);

    std::vector<std::tuple<int32_t, int, int, int, int32_t>> v1;
    song::EventRec *r = song.LockTrack(1, false);
    for (int32_t i = 0; i < song.tracks[1].eventsUsed; ++i)
        v1.emplace_back(r[i].time, r[i].kind, r[i].data1, r[i].data2, r[i].value);
    song.UnlockTrack(1, false);
    // Several events share ticks 0 and 8. Sorting by time, then kind and data, makes the
    // comparison independent of the order in which the import wrote them.
    std::sort(v1.begin(), v1.end());
    // The voice has a note of 4 ticks, a rest of 4 written as note 0, and a note of 8, so the
    // second note starts at 8 and the rest leaves no event. A volume of 0.5 gives 0.5 x 127 =
    // 63.5, cut to 63; the pitch value 12288 is 96 x 128, hence 96.
    const std::vector<std::tuple<int32_t, int, int, int, int32_t>> expected = {
        {0, 0x90, 60, 127, 4},   // velocity before the first volume event
        {0, 0xC0, 0, 255, 0},    // piano1: program 0
        {4, 0xE0, 0, 64, 0},     // pitch factor 1.0: centre
        {8, 0x90, 62, 63, 8},    // volume 0.5 at 8
        {8, 0xC0, 48, 255, 0},   // strings
        {8, 0xE0, 0, 96, 0},     // 1.5 x 8192 = 12288
    };
    EXPECT_EQ(v1, expected);
    // The voice begins with piano1 and changes to strings: the track name shows the first of them
    // and the instrument field the later one.
    EXPECT_STREQ(song.tracks[1].name, "piano1");
    EXPECT_STREQ(song.tracks[1].instrument, "strings");

    // Without pitch-wheel conversion, and cancelled.
    files.settings.rolPitchWheel = false;
    ASSERT_EQ(files.ImportRolFile(dialog, store), 0);
    // Of the six events above, the two pitch wheel events are gone.
    EXPECT_EQ(song.tracks[1].eventsUsed, 4);
    dialog.ok = false;
    EXPECT_EQ(files.ImportRolFile(dialog, store), 1);
    // A cancelled dialog does not bring back the previous song: what remains is a new one with its
    // conductor track.
    EXPECT_STREQ(song.tracks[0].name, "Conductor Track");

    // A damaged file: marker question refused, then 8033.
    rol.bytes[182] = 'X';
    writeFile(chooser.path, rol.bytes);
    messages.texts.clear();
    messages.agree = {false};
    // Set back to OK so that the failure below comes from the damaged file and not from the
    // dialog.
    dialog.ok = true;
    EXPECT_EQ(files.ImportRolFile(dialog, store), 1);
    EXPECT_EQ(messages.texts, (std::vector<std::string>{text(8027), text(8033)}));
    // The single No has been used up, so the marker question would now get a Yes, and the import
    // has to fail on the missing data instead.
    rol.bytes.resize(300);
    writeFile(chooser.path, rol.bytes);
    EXPECT_EQ(files.ImportRolFile(dialog, store), 1);
}

TEST_F(Files, PublicCorpusRoundTrip)
{
    const fs::path corpus = QV_CORPUS_DIR;
    // The corpus is optional: without its directory the test is reported as skipped and not as
    // passed.
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    int roundTrips = 0, files_seen = 0;
    for (const auto &entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.path().extension() != ".mid")
            continue;
        ++files_seen;
        SCOPED_TRACE(entry.path().string());
        messages.texts.clear();
        // Fresh songs for each file, so nothing from one file can hide or cause a difference in
        // the next.
        song::Song first;
        files::SongFiles firstFiles(first, &chooser, &clipboard);
        first.songFileName = entry.path().string();
        ASSERT_EQ(firstFiles.OpenSongFile(false), 1);
        // A file that could not be loaded is recognised by its cleared name or its lack of tracks,
        // since the result of OpenSongFile is 1 here as well. It counts as seen but not as a round
        // trip.
        if (first.songFileName.empty() || first.trackCount == 0)
            continue;
        firstFiles.settings.warnFile = false;
        // Renamed before saving, so the result goes to the test directory and the corpus file
        // stays as it is.
        first.songFileName = (dir / "a.mid").string();
        first.songDirty = 1;
        ASSERT_EQ(firstFiles.SaveSong(false, false), 0);
        song::Song second;
        files::SongFiles secondFiles(second, &chooser, &clipboard);
        secondFiles.settings.warnFile = false;
        second.songFileName = first.songFileName;
        ASSERT_EQ(secondFiles.OpenSongFile(false), 1);
        // The songs are compared, not the file bytes, because a save writes events such as the key
        // and the port that the corpus file may lack.
        EXPECT_EQ(describe(second), describe(first));
        second.songFileName = (dir / "b.mid").string();
        ASSERT_EQ(secondFiles.SaveSong(false, false), 0);
        // Once a file has been written by this code, loading and saving it again must reproduce it
        // byte for byte.
        EXPECT_EQ(readFile(dir / "b.mid"), readFile(dir / "a.mid"));
        ++roundTrips;
    }
    // Lower limits keep the test from passing on an empty or wrongly unpacked corpus, or when most
    // of its files were passed over.
    EXPECT_GT(files_seen, 80);
    EXPECT_GT(roundTrips, 70);
}

TEST_F(Files, PublicCorpusDamagedFilesGiveTheirMessages)
{
    const fs::path corpus = QV_CORPUS_DIR;
    if (!fs::is_directory(corpus))
        GTEST_SKIP() << "no corpus at " << corpus;
    struct Row {
        const char *file;
        std::vector<unsigned> messages; // string numbers, in order (questions answered OK / Yes)
        int tracks;
    };
    // Text 8052 occurs twice with different ends: agreeing to go on leaves one track for the bad
    // header format and nine for the real format 2 file.
    const Row rows[] = {
        {"jazz-soft/test-not-a-midi-file.mid", {8049, 8050}, 1},
        {"jazz-soft/test-empty-file.mid", {8049, 8050}, 1},
        {"jazz-soft/test-corrupt-file-missing-byte.mid", {8057}, 0},
        {"jazz-soft/test-non-midi-track.mid", {8054}, 1},
        {"jazz-soft/test-illegal-message-f1-xx.mid", {8035}, 1},
        {"nfroidure/MIDIBadHeaderChunk.mid", {8049, 8050}, 1},
        {"nfroidure/MIDIBadHeaderFormat.mid", {8052}, 1},
        {"nfroidure/MIDIBadTrackLength.mid", {8059}, 0},
        {"nfroidure/MIDIOkFormat2.mid", {8052}, 9},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        messages.texts.clear();
        // The path is set directly and read in place; these files are opened but never saved. One
        // song serves the whole table, so each load also has to clear away the state of the failed
        // one before it.
        song.songFileName = (corpus / row.file).string();
        ASSERT_EQ(files.OpenSongFile(false), 1);
        ASSERT_EQ(messages.texts.size(), row.messages.size());
        for (size_t i = 0; i < row.messages.size(); ++i)
            EXPECT_TRUE(matches(messages.texts[i], row.messages[i])) << messages.texts[i];
        EXPECT_EQ(song.trackCount, row.tracks);
    }
}

TEST_F(Files, RolAssignmentsAreKeptInTheSettingsFileSection)
{
    const std::string ini = (dir / "quaverly.ini").string();
    // Seeds the section with a number above 127, the highest MIDI program, to show that a value
    // edited by hand is brought into range when it is read.
    writeFile(ini, Bytes{'[', 'R', 'O', 'L', 'I', 'm', 'p', 'o', 'r', 't', ']', '\n', 'b', 'i', 'g', '=', '3', '0', '0', '\n'});
    files::ProfileRolAssignmentStore store(ini);
    // A name without an entry gives no value, which differs from an entry that says program 0.
    EXPECT_EQ(store.program("piano1"), std::nullopt);
    EXPECT_EQ(store.program("big"), 127) << "a value beyond the programs is limited";
    store.setProgram("piano1", 48);
    EXPECT_EQ(store.program("PIANO1"), 48) << "names compare without case, as settings keys do";
    // A second store on the same path can know the value only from the file, so this shows that
    // setProgram wrote it and did not just remember it.
    EXPECT_EQ(files::ProfileRolAssignmentStore(ini).program("piano1"), 48) << "written to the file";
}
