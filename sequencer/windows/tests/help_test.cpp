// The help: Keys follows the accelerator tables, Commands covers every menu command, and
// the help window opens each topic at its context (F1 in a dialog at the dialog's command).
#include <gtest/gtest.h>

#include "test_app.h"

#include <QKeyEvent>
#include <QTextBrowser>
#include <QTimer>

#include <filesystem>

#include "files/song_files.h"
#include "platform/messages.h"
#include "sequencer/resources/strings.h"
#include "settings/settings.h"
#include "windows/accel_tables.h"
#include "windows/frame/help_topics.h"
#include "windows/frame/main_frame.h"
#include "windows/frame/menu_table.h"
#include "windows/qt_adapters.h"

namespace fs = std::filesystem;
using namespace windows;

namespace {

// LoadString returns the number of characters it copied, so a string id that is not in the table
// yields an empty QString, which callers test with isEmpty().
QString statusText(int id)
{
    char line[platform::kTextBufferSize];
    return platform::LoadString(unsigned(id), line, sizeof line) ? QString::fromUtf8(line) : QString();
}

// The part of the Keys topic that lists one table.
QString keysSection(const QString &html, const AccelTable &table)
{
    const int start = html.indexOf(QStringLiteral("<h3>%1</h3>").arg(QString::fromUtf8(table.where)));
    // An empty result tells the caller that the table has no heading in the topic.
    if (start < 0)
        return {};
    // The slice runs from the heading up to the first closing table tag after it, so a key listed
    // under another table cannot satisfy a check on this one.
    return html.mid(start, html.indexOf(QStringLiteral("</table>"), start) - start);
}

// The application object and the string table must exist before a topic is built, because the
// status-line texts that the tests compare with come from LoadString.
class Help : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::app();
        sequencer::InstallStringTable();
    }
};

TEST_F(Help, EveryMenuCommandHasItsEntryInCommands)
{
    const QString html = CommandsTopic();
    int commands = 0;
    for (const MenuPopupDef &popup : FrameMenu())
        for (const MenuItemDef &item : popup.items) {
            // An item with id 0 names no command, so there is no entry to look up.
            if (!item.id)
                continue;
            ++commands;
            // The topic marks an entry with an anchor made from the command number: command 147
            // must have name="cmd147". The closing quote belongs to the pattern, so cmd14 does not
            // match cmd147.
            EXPECT_TRUE(html.contains(QStringLiteral("name=\"cmd%1\"").arg(item.id))) << item.text;
            const QString help = statusText(item.id);
            if (!help.isEmpty()) {
                // The topic is HTML, so the help text is escaped the same way before the search; a
                // raw & or < would otherwise not be found.
                EXPECT_TRUE(html.contains(help.toHtmlEscaped())) << item.text << ": its status-line help";
            }
        }
    // The loop above passes without checking anything if the menu is empty, so the count has to
    // reach at least 51.
    EXPECT_GT(commands, 50) << "the menu is all there";
    // Menu titles are shown without their mnemonic marks, never as "amp;File".
    for (const QString &topic : {html, HelpIndexTopic(), HelpTopic(147)}) {
        // Escaping "&File" first gives "&amp;File", and removing the & then leaves "amp;File". The
        // search also matches a properly escaped ampersand, so a literal & in one of these three
        // topics fails here too.
        EXPECT_FALSE(topic.contains(QStringLiteral("amp;"))) << "a mnemonic escaped before it was removed";
    }
    EXPECT_TRUE(html.contains(QStringLiteral("Event")));
    // A command's own context shows its entry with its paragraph.
    const QString quantize = HelpTopic(147);
    EXPECT_TRUE(quantize.contains(QStringLiteral("Quantize the events in the track")));
    EXPECT_TRUE(quantize.contains(QStringLiteral("nearest step")));
}

TEST_F(Help, KeysListsEveryKeyOfEveryTableWithWhatItDoes)
{
    const QString html = KeysTopic();
    for (const AccelTable *table : AccelTables()) {
        const QString section = keysSection(html, *table);
        // Without the section no row can be looked up, so the test stops here and names the table.
        ASSERT_FALSE(section.isEmpty()) << table->name;
        for (const AccelEntry &e : table->entries) {
            // The pattern spans the whole key cell and the start of the next one. With the tags
            // included, F1 matches neither F10 nor Shift+F1.
            const QString key = QStringLiteral("<b>%1</b></td><td>").arg(KeyText(e.key).toHtmlEscaped());
            const int row = section.indexOf(key);
            ASSERT_GE(row, 0) << table->name << ": " << KeyText(e.key).toStdString();
            const QString rest = section.mid(row + key.size());
            // What follows the pattern, up to the next closing cell tag, is the description that
            // belongs to this key.
            const QString what = rest.left(rest.indexOf(QStringLiteral("</td>")));
            // The description needs at least 11 characters, so an empty cell or a bare number
            // fails.
            EXPECT_GT(what.size(), 10) << table->name << ": " << KeyText(e.key).toStdString() << " says what it does";
            const QString help = statusText(e.command);
            // Commands numbered 900 and above are held just to the length check; those below must
            // also repeat their status-line help.
            if (e.command < 900) {
                EXPECT_TRUE(what.contains(help.toHtmlEscaped())) << table->name << " " << e.command;
            }
        }
    }
}

// The keys that the menus show beside their items are the keys of the tables.
TEST_F(Help, MenuKeyLabelsAgreeWithTheTables)
{
    // The labels are compared with the tables in the KeyText spelling, so a key changed in one
    // place and not in the other shows up here.
    for (const MenuPopupDef &popup : FrameMenu())
        for (const MenuItemDef &item : popup.items) {
            if (!item.id)
                continue;
            QString label = item.shortcut ? QString::fromUtf8(item.shortcut) : QString();
            const QString text = QString::fromUtf8(item.text);
            // A key written after a tab in the item's text takes precedence over the shortcut
            // field.
            if (text.contains('\t'))
                label = text.mid(text.indexOf('\t') + 1);
            // Items without a key have nothing to compare, and F1 and Alt+F4 are not looked for in
            // the tables.
            if (label.isEmpty() || label == QStringLiteral("F1") || label == QStringLiteral("Alt+F4"))
                continue;
            // The menus shorten two key names that KeyText spells out: "Shift+Ins" becomes
            // "Shift+Insert". A menu label must keep the short form, as "Insert" would turn into
            // "Insertert".
            label.replace(QStringLiteral("Ins"), QStringLiteral("Insert")).replace(QStringLiteral("Del"), QStringLiteral("Delete"));
            bool found = false;
            // One entry has to match in both command and key. The search covers the tables
            // together, so it does not matter which of them holds the key.
            for (const AccelTable *table : AccelTables())
                for (const AccelEntry &e : table->entries)
                    found = found || (e.command == item.id && KeyText(e.key) == label);
            EXPECT_TRUE(found) << item.text << " shows " << label.toStdString();
        }
}

TEST_F(Help, KeysReachTheirCommands)
{
    struct Case {
        const AccelTable &table;
        int key;
        Qt::KeyboardModifiers mods;
        // 0 stands for a key that the table does not turn into a command.
        int command;
    };
    // The rows cover the awkward keys. The keypad flag must not hide Enter or Ctrl+Period, and
    // Shift+Tab arrives from Qt as Backtab with Shift. An extra modifier must not be ignored
    // either: Ctrl+Shift+Z gives 0 in the event list.
    const Case cases[] = {
        {EventListAccel(), Qt::Key_Enter, Qt::KeypadModifier, 120},
        {EventListAccel(), Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier, 129},
        {EventListAccel(), Qt::Key_PageDown, Qt::ShiftModifier, 922},
        {EventListAccel(), Qt::Key_7, Qt::ControlModifier, 137},
        {EventListAccel(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {PianoRollAccel(), Qt::Key_Backtab, Qt::ShiftModifier, 905},
        {PianoRollAccel(), Qt::Key_Tab, Qt::NoModifier, 904},
        {PianoRollAccel(), Qt::Key_F, Qt::ControlModifier, 0},
        {PianoRollAccel(), Qt::Key_Backspace, Qt::AltModifier, 113},
        {TrackListAccel(), Qt::Key_Insert, Qt::ShiftModifier, 116},
        {GlobalAccel(), Qt::Key_F9, Qt::NoModifier, 916},
    };
    for (const Case &c : cases) {
        // The event is built by hand and passed straight to the lookup, so the result depends on
        // neither focus nor a window.
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        EXPECT_EQ(CommandForKey(c.table, &press), c.command) << c.table.name << " key " << c.key;
    }
}

// Returns no file for both requests, so nothing the frame does can stop a test in a file dialog.
class NoFiles : public files::FileChooser {
public:
    std::optional<std::string> openFile(const files::FileDialogSpec &) override { return std::nullopt; }
    std::optional<std::string> saveFile(const files::FileDialogSpec &) override { return std::nullopt; }
};

// Runs the help through a real MainFrame with its own song, clipboard and settings folder. Tests
// send menu commands with dispatch() and read the result from the text browser inside the frame.
class HelpWindow : public Help {
protected:
    void SetUp() override
    {
        Help::SetUp();
        // The process number in the name keeps test processes that run at the same time out of
        // each other's folder.
        dir = fs::temp_directory_path() / ("qv_help_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // The variable is set before the settings are reset and the frame is built, so that
        // anything they read from it already names the test folder.
        qputenv("QUAVERLY_HOME", QByteArray::fromStdString(dir.string()));
        sequencer::ResetSettings();
        frame = std::make_unique<MainFrame>(song, files, clipboard);
    }
    void TearDown() override
    {
        // The frame goes first, while the folder and the objects it was built on still exist.
        frame.reset();
        fs::remove_all(dir);
    }
    // The browser is looked up afresh at each call, and the result is null while the frame has
    // none. A test therefore asserts on it once before reading its text.
    QTextBrowser *help() const { return frame->findChild<QTextBrowser *>(); }

    fs::path dir;
    song::Song song;
    QtClipboard clipboard;
    NoFiles chooser;
    // Members are constructed in the order they are declared: song, clipboard and chooser must
    // come before this one, which takes them, and the frame must come after it.
    files::SongFiles files{song, &chooser, &clipboard};
    std::unique_ptr<MainFrame> frame;
};

TEST_F(HelpWindow, TheHelpMenuOpensEachTopicAndLinksFollow)
{
    frame->dispatch(193);
    // The browser must exist after the first help command; the calls below use it without checking
    // again.
    ASSERT_NE(help(), nullptr);
    EXPECT_TRUE(help()->toPlainText().contains("First sound")) << "Quick Start comes from the help folder";
    frame->dispatch(197);
    EXPECT_TRUE(help()->toPlainText().contains("Quantizing a recorded part"));
    frame->dispatch(195);
    EXPECT_TRUE(help()->toPlainText().contains("In the Event List"));
    // Emitting the browser's own signal follows the link without having to find its place on the
    // screen, so the layout of the page does not matter.
    emit help()->anchorClicked(QUrl(QStringLiteral("help:196")));
    EXPECT_TRUE(help()->toPlainText().contains("Help on particular commands")) << "a link opens Commands";
    frame->dispatch(199);
    EXPECT_TRUE(help()->toPlainText().contains("Press F1 anywhere"));
}

TEST_F(HelpWindow, F1InADialogOpensTheHelpOfItsCommand)
{
    frame->show();
    bool pressed = false;
    // The timer has to be queued before the command is sent. dispatch() does not return while the
    // modal dialog runs, so the key press must come from within the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        // With no modal dialog the flag stays false, and the assertion after dispatch() reports
        // it.
        if (!dialog)
            return;
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // sendEvent delivers the key before it returns, so the help has been asked for by the time
        // the dialog is closed below.
        QApplication::sendEvent(dialog, &f1);
        pressed = true;
        // Rejecting the dialog ends its event loop and lets dispatch() return to the test.
        QMetaObject::invokeMethod(dialog, "reject");
    });
    frame->dispatch(167); // Song Timebase...
    ASSERT_TRUE(pressed) << "the Timebase dialog opened";
    ASSERT_NE(help(), nullptr);
    // The text belongs to the Timebase command, so F1 was answered with the dialog's own topic and
    // not with a general page.
    EXPECT_TRUE(help()->toPlainText().contains("Adjust the number of ticks per beat"));
}

} // namespace
