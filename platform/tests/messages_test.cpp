/*
 * Checks how messages are found, formatted and shown, using a presenter that records each text and
 * gives a scripted answer. Presenter, string table and caption are global settings, so the fixture
 * installs them before each test and takes the presenter and table away afterwards. The fatal path
 * is followed by an exception in one test and by a child process in another.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Thrown where a real presenter would end the program, so that a test can catch it and read the
// text.
struct Fatal {
    std::string text;
};

class ScriptedPresenter : public MessagePresenter {
public:
    std::vector<std::pair<MessageKind, std::string>> shown;
    std::string caption;
    // Returned for every message until a test changes it.
    MessageAnswer answer = MessageAnswer::Ok;
    MessageAnswer present(MessageKind kind, const char *cap, const char *text) override
    {
        shown.emplace_back(kind, text);
        caption = cap;
        return answer;
    }
    // The caller relies on this never returning; throwing keeps that promise because control
    // leaves by the exception.
    [[noreturn]] void fatalExit(const char *text) override { throw Fatal{text}; }
};

const StringEntry kTable[] = {
    {10, "Track %d of %d"},
    {11, "File %s: %02X at %ld"},
};

class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetMessagePresenter(&presenter);
        // The count must follow the number of rows in kTable.
        SetStringTable(kTable, 2);
        SetMessageCaption("Quaverly");
    }
    void TearDown() override
    {
        // The presenter is a member of the fixture and dies with it, so the global pointer has to
        // go first.
        SetMessagePresenter(nullptr);
        SetStringTable(nullptr, 0);
        SetFatalExitHook(nullptr);
    }
    ScriptedPresenter presenter;
};

// The hook is a lambda without captures, so it can only count through a global.
int g_hookCalls = 0;

} // namespace

TEST_F(Messages, NumberedTextsAreFormattedAndMissingOnesFallBack)
{
    ShowMessage(10, 3, 12);
    ShowMessage(11, "song.mid", 0xF4, -5L);
    ShowMessage(9999, 1);
    ASSERT_EQ(presenter.shown.size(), 3u);
    EXPECT_EQ(presenter.shown[0].second, "Track 3 of 12");
    EXPECT_EQ(presenter.shown[1].second, "File song.mid: F4 at -5");
    EXPECT_EQ(presenter.shown[2].second, "Error loading from String Table!");
    EXPECT_EQ(presenter.caption, "Quaverly");
}

TEST_F(Messages, FormatterCodes)
{
    struct Row {
        const char *format;
        std::vector<MessageArg> args;
        const char *expected;
    };
    // The less obvious rows: a "%d" inside a string argument is not formatted again, an unknown
    // code such as %q is copied as it stands, and missing arguments print as 0 for %d and as
    // nothing for %s.
    const Row rows[] = {
        {"%d|%i|%u", {-3, 7, 4000000000u}, "-3|7|4000000000"},
        {"%ld|%lu", {-2147483647L - 1, 4294967295u}, "-2147483648|4294967295"},
        {"%02X %02x %X", {5, 0xab, 0x1F2}, "05 ab 1F2"},
        {"%c%c", {'o', 'k'}, "ok"},
        {"[%5d][%-5d][%05d]", {42, 42, -42}, "[   42][42   ][-0042]"},
        {"%03ld:%s", {7L, "x%dy"}, "007:x%dy"},
        {"100%% %q", {}, "100% %q"},
        {"%d %s", {}, "0 "},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.format);
        char out[64];
        FormatText(out, sizeof out, r.format, r.args.data(), r.args.size());
        EXPECT_STREQ(out, r.expected);
    }
    char small[6];
    // Six bytes hold five characters and the closing zero, and the result counts only the
    // characters.
    EXPECT_EQ(FormatText(small, sizeof small, "%s", std::vector<MessageArg>{"abcdefgh"}.data(), 1), 5);
    EXPECT_STREQ(small, "abcde");
}

TEST_F(Messages, LongTextsAreCutToTheSharedBuffer)
{
    std::string longText(1000, 'x');
    ShowMessage("%s!", longText);
    // The exclamation mark is cut off too. This holds only while kTextBufferSize is at most 1001,
    // as the whole text has 1001 characters.
    EXPECT_EQ(presenter.shown.back().second, std::string(kTextBufferSize - 1, 'x'));
}

TEST_F(Messages, TextAlreadyInTheBufferIsShownUnformatted)
{
    // The text has a doubled percent sign and a code without an argument; formatting would alter
    // both.
    std::strcpy(TextBuffer(), "100%% sure: %s");
    ShowMessage(TextBuffer());
    EXPECT_EQ(presenter.shown.back().second, "100%% sure: %s");
}

TEST_F(Messages, QuestionsAnswerTrueForTheRefusingButton)
{
    struct Row {
        bool yesNo;
        MessageAnswer pressed;
        bool refused;
    };
    const Row rows[] = {
        {false, MessageAnswer::Ok, false},
        {false, MessageAnswer::Cancel, true},
        {true, MessageAnswer::Yes, false},
        {true, MessageAnswer::No, true},
    };
    for (const Row &r : rows) {
        presenter.answer = r.pressed;
        bool refused = r.yesNo ? AskYesNo("Go on?") : AskOkCancel("Go on?");
        // True means the user refused, so a caller goes on only when it gets false.
        EXPECT_EQ(refused, r.refused);
        EXPECT_EQ(presenter.shown.back().first, r.yesNo ? MessageKind::YesNo : MessageKind::OkCancel);
    }
    presenter.answer = MessageAnswer::Ok;
    EXPECT_EQ(ShowMessage("hi"), MessageAnswer::Ok);
    EXPECT_EQ(presenter.shown.back().first, MessageKind::Information);
}

TEST_F(Messages, InternalErrorShutsTheEngineClientDownThenEndsTheProgram)
{
    g_hookCalls = 0;
    SetFatalExitHook([] { ++g_hookCalls; });
    try {
        InternalError(10, 1, 2);
        // Reached only if the call comes back, as the presenter's exit throws past this line.
        FAIL() << "InternalError returned";
    } catch (const Fatal &f) {
        EXPECT_EQ(f.text, "Track 1 of 2");
    }
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_TRUE(presenter.shown.empty()) << "the fatal text is shown by the exit itself";
}

TEST(MessagesDefault, FatalExitWithoutPresenterEndsTheProcess)
{
    // The call runs in a child process, which must exit with code 1 and print the text to standard
    // error. No fixture is used, so no presenter is installed.
    EXPECT_EXIT(InternalError("broken %d", 7), ::testing::ExitedWithCode(1), "broken 7");
}
