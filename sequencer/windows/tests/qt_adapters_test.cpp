// The Qt side of messages and the clipboard, with real widgets on the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>

#include "test_app.h"
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "platform/global_memory.h"
#include "sequencer/resources/strings.h"
#include "windows/qt_adapters.h"
#include "windows/song_text.h"

namespace {

// Tests call this first, because Qt needs the application object before a widget or the clipboard
// is used.
QApplication &app()
{
    return *testing_support::app();
}

// Presses a button of the next message box once it is shown, remembering what it showed.
struct BoxSeen {
    QString title, text;
    // The default differs from the icons the tests expect, so a box that was never seen fails the
    // comparison.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

// Call this before raising the box, since raising it blocks until a button is pressed; the timer
// then fires inside the box's event loop. The timer keeps a reference to seen, which must live
// until then. The button must be one the box has, because button() returns null for others.
void pressWhenShown(QMessageBox::StandardButton which, BoxSeen &seen)
{
    QTimer::singleShot(0, [which, &seen] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            // The texts are collected before the click, which closes the box.
            for (QAbstractButton *b : box->buttons())
                seen.buttons << b->text();
            box->button(which)->click();
            // The search ends with the first visible box. After the click the list of widgets may
            // hold boxes that are gone, so it must not be read further.
            return;
        }
    });
}

} // namespace

TEST(QtMessages, BoxesHaveTheCaptionIconsAndButtonsAndAnswerTheQuestion)
{
    app();
    sequencer::InstallStringTable();
    windows::QtMessagePresenter presenter;
    // The presenter is a local object registered by pointer, so it is taken out again at the end
    // of the test, before it is destroyed.
    platform::SetMessagePresenter(&presenter);
    struct Row {
        // True means that the user refused: AskOkCancel and AskYesNo return true for Cancel and
        // No. The plain message is compared with Ok to give the same sense, so one check serves
        // all rows.
        std::function<bool()> raise;
        QMessageBox::StandardButton press;
        QMessageBox::Icon icon;
        int buttons;
        bool refused;
    };
    const Row rows[] = {
        {[] { return platform::ShowMessage(8001, "a.mid") != platform::MessageAnswer::Ok; }, QMessageBox::Ok,
         QMessageBox::Information, 1, false},
        {[] { return platform::AskOkCancel(8049); }, QMessageBox::Cancel, QMessageBox::Information, 2, true},
        {[] { return platform::AskOkCancel(8049); }, QMessageBox::Ok, QMessageBox::Information, 2, false},
        {[] { return platform::AskYesNo(8066); }, QMessageBox::No, QMessageBox::Question, 2, true},
        {[] { return platform::AskYesNo(8066); }, QMessageBox::Yes, QMessageBox::Question, 2, false},
    };
    for (const Row &row : rows) {
        BoxSeen seen;
        // The press is queued first, as raise() does not return until the box is answered.
        pressWhenShown(row.press, seen);
        EXPECT_EQ(row.raise(), row.refused);
        EXPECT_EQ(seen.title, "Quaverly");
        EXPECT_EQ(seen.icon, row.icon);
        EXPECT_EQ(seen.buttons.size(), row.buttons);
    }
    BoxSeen seen;
    pressWhenShown(QMessageBox::Ok, seen);
    platform::ShowMessage(8001, "My Song.mid");
    // The second argument of ShowMessage takes its place inside the text of message 8001.
    EXPECT_EQ(seen.text, "Cannot find the file My Song.mid to load.");
    platform::SetMessagePresenter(nullptr);
}

TEST(QtClipboardTest, TrackDataRoundTripsAndIsOfferedAsAudioMidi)
{
    app();
    windows::QtClipboard clipboard;
    // A one-track file in a block padded to 1,024 bytes, as Copy Track leaves it.
    const uint8_t file[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                            'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00};
    // The file is 26 bytes long: 14 for the header chunk and 12 for the track chunk. The zeroed
    // block therefore ends in 998 bytes of padding.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1024);
    // A movable block has an address just while it is locked, so the copy is made between lock and
    // unlock, before the block is handed on.
    std::memcpy(GlobalLock(block), file, sizeof file);
    GlobalUnlock(block);
    ASSERT_TRUE(clipboard.open());
    EXPECT_FALSE(clipboard.open()) << "open once at a time";
    clipboard.empty();
    // As with the Windows clipboard, the block passes to the clipboard here; the test does not
    // free it.
    ASSERT_TRUE(clipboard.setData(files::kSmfClipboardFormat, block));
    clipboard.close();

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    // The length must come from the chunks and not from the block: 26 bytes, with the padding left
    // out.
    EXPECT_EQ(mime->data("audio/midi"), QByteArray(reinterpret_cast<const char *>(file), sizeof file))
        << "other programs get exactly the file";
    EXPECT_TRUE(clipboard.has(files::kSmfClipboardFormat));
    EXPECT_FALSE(clipboard.has("Quaverly Section"));

    // The block is read back between open() and close(), like the writing above.
    ASSERT_TRUE(clipboard.open());
    HGLOBAL back = clipboard.data(files::kSmfClipboardFormat);
    ASSERT_NE(back, 0u);
    // Read back through the application's own format, the block keeps its full 1,024 bytes,
    // padding included.
    EXPECT_EQ(GlobalSize(back), 1024u);
    EXPECT_EQ(std::memcmp(GlobalLock(back), file, sizeof file), 0);
    GlobalUnlock(back);
    clipboard.close();

    // Another program's MIDI file on the clipboard can be pasted too.
    auto *other = new QMimeData;
    other->setData("audio/midi", QByteArray(reinterpret_cast<const char *>(file), sizeof file));
    // The Qt clipboard takes ownership of the data object, so it is not deleted here. This also
    // replaces what the test put there before, so has() must look at the current contents.
    QGuiApplication::clipboard()->setMimeData(other);
    EXPECT_TRUE(clipboard.has(files::kSmfClipboardFormat));
}

// The semicolons within a pattern become spaces, and two semicolons separate one filter from the
// next. The title and the default extension of the request do not appear in the text.
TEST(QtFileChooserTest, FiltersReadAsDialogFilters)
{
    const files::FileDialogSpec request{"File Open", {{"MIDI File", "*.mid;*.mff"}, {"Backup MIDI File", "*.bak"}}, "mid"};
    EXPECT_EQ(windows::QtFileChooser::filterText(request), "MIDI File (*.mid *.mff);;Backup MIDI File (*.bak)");
}

TEST(SongTextTest, UTF8WhenValidElseWindows1252AndTypedTextFitsWholeCharacters)
{
    // Two rows end in a lone lead byte. After a complete UTF-8 character it counts as a cut-off
    // one and is dropped; after plain ASCII it is read as the letter é. Bytes 0x93, 0x94 and 0x80
    // are quotes and the euro in Windows-1252 but control codes in Latin-1, and C0 AF is shown as
    // two single-byte characters.
    const struct {
        const char *name;
        std::string bytes;
        QString shown;
    } rows[] = {
        {"ASCII", "Bass", QStringLiteral("Bass")},
        {"UTF-8", "Sp\xC3\xA5r 1", QString::fromUtf8("Spår 1")},
        {"Latin-1", "Sp\xE5r 1", QString::fromUtf8("Spår 1")},
        {"Windows-1252 quotes and euro", "\x93Hi\x94 \x80", QString::fromUtf8("“Hi” €")},
        {"a UTF-8 name cut inside its last character", "Sp\xC3\xA5r \xC3", QString::fromUtf8("Spår ")},
        {"Latin-1 ending in a letter that looks like a UTF-8 lead byte", "Caf\xE9", QString::fromUtf8("Café")},
        {"an overlong form is no UTF-8", "\xC0\xAF", QString::fromUtf8("À¯")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(windows::SongText(row.bytes), row.shown);
    }
    // The name takes 5 bytes, since å needs two, and fits the limit of 32 whole.
    EXPECT_EQ(windows::SongBytes(QString::fromUtf8("Spår"), 32), "Sp\xC3\xA5r");
    // S and p use 2 of the 3 bytes. The two bytes of å would make 4, so the text ends before it.
    EXPECT_EQ(windows::SongBytes(QString::fromUtf8("Spår"), 3), "Sp") << "never half a character";
    EXPECT_EQ(windows::SongBytes(QStringLiteral("Melody"), 4), "Melo");
}
