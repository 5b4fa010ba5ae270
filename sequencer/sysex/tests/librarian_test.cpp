// The librarian's buffer: filtering, message boundaries, clipboard text both ways, and
// files, with what bad input must leave untouched. Transfers through the engine are tested
// with the whole program (sequencer/app/tests).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/messages.h"
#include "sysex/librarian.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Records each message text instead of showing it, so that a test can compare exactly which
// messages appeared and in what order.
class Messages : public platform::MessagePresenter {
public:
    std::vector<std::string> texts;
    platform::MessageAnswer present(platform::MessageKind, const char *, const char *text) override
    {
        texts.emplace_back(text);
        return platform::MessageAnswer::Ok;
    }
    // The function may not return, so it throws; a fatal exit then fails the running test instead
    // of ending the whole test program.
    [[noreturn]] void fatalExit(const char *text) override { throw std::runtime_error(text); }
};

// No engine here: these tests never start a transfer.
class NoSession : public sysex::LibrarianSession {
public:
    bool reopen(HWND, bool) override { return false; }
    void setTransferBusy(bool) override {}
    int outputPorts() override { return 0; }
};

// Keeps only the latest status text; the timer calls report success without starting anything.
class StatusView : public sysex::LibrarianView {
public:
    std::string status;
    void setStatus(const std::string &text) override { status = text; }
    void transferChanged() override {}
    bool startDisplayTimer() override { return true; }
    bool stopDisplayTimer() override { return true; }
};

// Short texts under the message numbers, so that expectations do not depend on the program's
// wording. The "Sysex file " message expected by the load test has no entry here.
const platform::StringEntry kTexts[] = {
    {8070, "open %s"}, {8071, "too big %s"}, {8072, "create %s"}, {8078, "empty buffer"},
    {8080, "no text"}, {8081, "invalid text"}, {8082, "no memory %dK"}, {8099, "read error"},
};

class Buffer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The texts and the presenter are in place before open, so a message from a failing open
        // would be recorded too.
        platform::SetStringTable(kTexts, std::size(kTexts));
        platform::SetMessagePresenter(&messages);
        // The process number keeps test programs running at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("qv_librarian_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // One kilobyte, which the size tests rely on: 1024 bytes fit and 1025 do not.
        ASSERT_TRUE(librarian.open({1, 0, 100}));
    }
    void TearDown() override
    {
        // The presenter is a member of this fixture and is about to be destroyed, so the platform
        // must let go of it first.
        platform::SetMessagePresenter(nullptr);
        fs::remove_all(dir);
    }
    // Returns a copy, so a snapshot taken before a bad paste or load is unaffected by what happens
    // to the buffer later.
    Bytes contents() const { return Bytes(librarian.bytes(), librarian.bytes() + librarian.count()); }
    // Fills the buffer through paste, which also checks the round trip with ClipboardText. The
    // bytes must not be empty, since paste refuses a text without numbers. Clearing the messages
    // lets the test count only its own.
    void fill(const Bytes &b)
    {
        librarian.paste(true, sysex::ClipboardText(b.data(), uint32_t(b.size())));
        ASSERT_EQ(contents(), b);
        messages.texts.clear();
    }
    fs::path file(const char *name, const Bytes &b)
    {
        const fs::path p = dir / name;
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before anyone loads it.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
        return p;
    }

    Messages messages;
    NoSession session;
    StatusView view;
    // Declared after session and view because it holds references to both: it is built after them
    // and destroyed before them.
    sysex::Librarian librarian{session, view};
    fs::path dir;
};

TEST(Filter, KeepsOnlySystemExclusiveMessages)
{
    // In the first row F8 vanishes without ending its message, and the note 90 40 7F between the
    // messages goes completely, taking 11 bytes to 7. In the second, the data 02 03 after B0 is
    // lost. The third shows that an unfinished last message is kept without an F7 being added.
    struct Row {
        const char *name;
        Bytes in, kept;
    } rows[] = {
        {"real-time inside, a note between", {0xF0, 0x41, 0xF8, 0x10, 0xF7, 0x90, 0x40, 0x7F, 0xF0, 0x43, 0xF7},
         {0xF0, 0x41, 0x10, 0xF7, 0xF0, 0x43, 0xF7}},
        {"a status byte ends a message without F7", {0xF0, 0x01, 0xB0, 0x02, 0x03, 0xF7}, {0xF0, 0x01, 0xF7}},
        {"data before any F0", {0x01, 0x02, 0xF0, 0x03}, {0xF0, 0x03}},
        {"nothing of SysEx", {0x90, 0x3C, 0x40, 0xFE}, {}},
    };
    // Not const, because the filter overwrites its input. Only the first n bytes are compared;
    // what lies behind them is left unspecified.
    for (Row &r : rows) {
        SCOPED_TRACE(r.name);
        const uint32_t n = sysex::FilterSysEx(r.in.data(), uint32_t(r.in.size()));
        EXPECT_EQ(Bytes(r.in.begin(), r.in.begin() + n), r.kept);
    }
}

TEST(MessageEnd, EndsAfterF7OrAtTheEndOfTheValidBytes)
{
    // The F7 bytes sit at 2 and 5, so the ends are 3 and 6. Each end serves as the next start, the
    // way a buffer is walked message by message.
    const Bytes b = {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7, 0xF0, 0x03};
    EXPECT_EQ(sysex::MessageEnd(b.data(), 0, 8), 3u);
    EXPECT_EQ(sysex::MessageEnd(b.data(), 3, 8), 6u);
    EXPECT_EQ(sysex::MessageEnd(b.data(), 6, 8), 8u) << "a last message without F7 goes as it is";
    EXPECT_EQ(sysex::MessageEnd(b.data(), 0, 2), 2u) << "bytes past the count are not looked at";
}

TEST(ClipboardText, SixteenNumbersALineEveryLineEndedByCrLf)
{
    Bytes b(17);
    // The seventeenth value, F0 + 16, wraps to 00, which makes the single byte on the second line
    // easy to tell from the first line.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(0xF0 + i);
    const std::string line1 = "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF\r\n";
    EXPECT_EQ(sysex::ClipboardText(b.data(), 16), line1);
    EXPECT_EQ(sysex::ClipboardText(b.data(), 17), line1 + "00\r\n");
    EXPECT_EQ(sysex::ClipboardText(b.data(), 1), "F0\r\n");
    // The full line is 49 characters and "00" with its line end is 4, so 53 + 1 = 54 stays within
    // 51 + 1 + 3 = 55.
    EXPECT_LE(sysex::ClipboardText(b.data(), 17).size() + 1, 3u * 17 + 17 / 16 + 3) << "fits the classic block";
}

TEST_F(Buffer, PasteReadsHexadecimalTextAndBadTextLeavesTheBufferAlone)
{
    // Covers a comment line, both kinds of line end and a comment behind the last number.
    librarian.paste(true, "; a dump\r\nF0 41 10\n42 12 F7 ; end\n");
    EXPECT_EQ(contents(), (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}));
    EXPECT_EQ(view.status, "6 bytes in buffer");
    EXPECT_TRUE(messages.texts.empty());

    const Bytes kept = contents();
    struct Row {
        const char *text;
        bool hasText;
        const char *message;
    } rows[] = {
        {"F0 41, 10 F7", true, "invalid text"},
        {"G0", true, "invalid text"},
        {"", true, "no text"},
        {"  ; only a comment\n", true, "no text"},
        {"", false, "no text"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        messages.texts.clear();
        librarian.paste(r.hasText, r.text);
        EXPECT_EQ(messages.texts, std::vector<std::string>{r.message});
        EXPECT_EQ(contents(), kept);
    }
}

TEST_F(Buffer, PasteStopsAtTheBufferSize)
{
    std::string text;
    // 1100 numbers against room for 1024: the surplus is cut off and the part that fits is kept.
    for (int i = 0; i < 1100; ++i)
        text += "7F ";
    librarian.paste(true, text);
    EXPECT_EQ(librarian.count(), 1024u);
}

TEST_F(Buffer, CopyOfAnEmptyBufferSaysSo)
{
    EXPECT_EQ(librarian.copyText(), "");
    EXPECT_EQ(messages.texts, std::vector<std::string>{"empty buffer"});
    fill({0xF0, 0x7E, 0xF7});
    EXPECT_EQ(librarian.copyText(), "F0 7E F7\r\n");
}

TEST_F(Buffer, FilterButtonKeepsTheSysExAndShowsTheCount)
{
    fill({0xF0, 0x41, 0xF8, 0x10, 0xF7, 0x90, 0x40, 0x7F, 0xF0, 0x43, 0xF7});
    librarian.filter();
    EXPECT_EQ(contents(), (Bytes{0xF0, 0x41, 0x10, 0xF7, 0xF0, 0x43, 0xF7}));
    EXPECT_EQ(view.status, "7 bytes in buffer");
}

TEST_F(Buffer, LoadAndSaveByteForByteAndBadFilesLeaveTheBufferAlone)
{
    // Holds 00, 09 and 20 on purpose: handling the file as text could stop at the zero or skip the
    // tab and blank.
    const Bytes dump = {0xF0, 0x43, 0x00, 0x09, 0x20, 0x00, 0xF7, 0xF0, 0x43, 0x01, 0xF7};
    librarian.load(file("dump.syx", dump).string());
    EXPECT_EQ(contents(), dump);
    EXPECT_EQ(view.status, "11 bytes in buffer");
    librarian.save((dir / "copy.syx").string());
    std::ifstream in(dir / "copy.syx", std::ios::binary);
    // istreambuf_iterator reads raw characters, whereas istream_iterator would skip white space.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), dump);

    struct Row {
        fs::path path;
        const char *message; // start of the message
    } rows[] = {
        {file("big.syx", Bytes(1025, 0xF0)), "too big "},
        {file("empty.syx", {}), "Sysex file "},
        {file("notes.syx", {0x90, 0x3C, 0x40}), "Sysex file "},
        {dir / "missing.syx", "open "},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path.filename().string());
        messages.texts.clear();
        librarian.load(r.path.string());
        // Must stop the test on failure, because the next lines index the first message. The rfind
        // with position 0 is a starts-with check.
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_EQ(messages.texts[0].rfind(r.message, 0), 0u) << messages.texts[0];
        EXPECT_NE(messages.texts[0].find(r.path.string()), std::string::npos) << "names the file";
        EXPECT_EQ(contents(), dump);
    }

    messages.texts.clear();
    librarian.save((dir / "dump.syx" / "x.syx").string()); // under a file: no such folder
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0].rfind("create ", 0), 0u);
}

TEST(Open, ABufferThatCannotBeHadIsReported)
{
    // Built without the fixture, whose SetUp already opens a small buffer and insists on success.
    Messages messages;
    platform::SetStringTable(kTexts, std::size(kTexts));
    platform::SetMessagePresenter(&messages);
    NoSession session;
    StatusView view;
    sysex::Librarian librarian{session, view};
    // More than the 256 MiB that one block may hold.
    EXPECT_FALSE(librarian.open({300 * 1024, 0, 100}));
    EXPECT_EQ(messages.texts, std::vector<std::string>{"no memory 307200K"});
    // Done before the local presenter goes out of scope, so no later test reports to a dead
    // object.
    platform::SetMessagePresenter(nullptr);
}

} // namespace
