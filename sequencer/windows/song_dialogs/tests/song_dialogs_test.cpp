// The Timebase and Song Key dialogs driven offscreen from the keyboard.
#include "test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>

#include "windows/song_dialogs/song_dialog_logic.h"
#include "windows/song_dialogs/song_dialogs.h"

using namespace windows;
using namespace windows::songdlg;

namespace {

// A failed ASSERT leaves only this helper, not the test that called it. The wait matters because
// key() needs a focus widget, which exists only once a window is active.
void showActive(QDialog &d)
{
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
}

void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), k, modifiers);
}

} // namespace

// Each case opens a fresh dialog, checks what it shows at the start, plays its keys and then looks
// at the result. From 120 in row 3, two steps down reach row 5, which is 168. The value 100 has no
// row, so Enter has to hand back 100 itself.
TEST(TimebaseDialogTest, ListPreselectsTheCurrentValueAndEnterTakesTheChosenOne)
{
    testing_support::app();
    struct Case {
        const char *name;
        uint16_t current;
        int selectedRow;                // -1: nothing selected
        std::vector<Qt::Key> keys;      // pressed in the list, then Enter or Escape
        QDialog::DialogCode result;
        uint16_t chosen;
    } cases[] = {
        {"two rows down from 120", 120, 3, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, QDialog::Accepted, 168},
        {"End goes to 768", 480, 11, {Qt::Key_End, Qt::Key_Enter}, QDialog::Accepted, 768},
        {"100 is not offered: nothing selected, Enter keeps it", 100, -1, {Qt::Key_Return}, QDialog::Accepted, 100},
        {"Escape", 96, 2, {Qt::Key_Down, Qt::Key_Escape}, QDialog::Rejected, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimebaseDialog d(c.current, nullptr);
        showActive(d);
        EXPECT_EQ(d.windowTitle(), "Song Time Base");
        auto *line = d.findChild<QLabel *>(QString::number(ID_CURRENT_TIMEBASE));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), QStringLiteral("Current timebase: %1").arg(c.current));
        ASSERT_EQ(d.list()->count(), 15);
        EXPECT_EQ(d.list()->item(0)->text(), "48");
        EXPECT_EQ(d.list()->item(14)->text(), "768");
        // A value that is not offered must leave the selection empty, even though the list has the
        // focus.
        EXPECT_EQ(d.list()->selectedItems().size(), c.selectedRow < 0 ? 0 : 1);
        // front() may be called only on a selection that is not empty, so the cases with -1 skip
        // this check.
        if (c.selectedRow >= 0)
            EXPECT_EQ(d.list()->row(d.list()->selectedItems().front()), c.selectedRow);
        EXPECT_EQ(QApplication::focusWidget(), d.list());
        for (Qt::Key k : c.keys)
            key(k);
        // The last key of each case, Enter or Escape, must have closed the dialog.
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), c.result);
        // The choice counts only after Ok, so the 0 in the Escape case is a filler that is not
        // compared.
        if (c.result == QDialog::Accepted)
            EXPECT_EQ(d.timebase(), c.chosen);
    }
}

TEST(SongKeyDialogTest, KeyAndScaleFromTheKeyboard)
{
    testing_support::app();
    {
        SCOPED_TRACE("C major, two keys down, Minor by its mnemonic, Enter");
        // Key index 7 is C major, the middle of the fifteen rows.
        SongKeyDialog d(7, false, nullptr);
        showActive(d);
        EXPECT_EQ(d.windowTitle(), "Song Key");
        ASSERT_EQ(d.list()->count(), 15);
        EXPECT_EQ(d.list()->currentItem()->text(), "C Major/A Minor");
        EXPECT_TRUE(d.findChild<QRadioButton *>(QString::number(ID_MAJOR))->isChecked());
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_N, Qt::AltModifier);
        // A button pressed by its mnemonic is clicked with a short animation, so the scale changes
        // a moment later and has to be waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.minor(); }));
        // Back to the list by its label's mnemonic, then Enter.
        key(Qt::Key_S, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), d.list());
        key(Qt::Key_Return);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // Two rows down from 7 is 9, the key with two sharps. Changing the scale in between must
        // not have moved the selected row.
        EXPECT_EQ(d.songKey(), 9);
        EXPECT_EQ(d.list()->item(9)->text(), "D Major/B Minor (2#)");
        EXPECT_TRUE(d.minor());
    }
    {
        SCOPED_TRACE("A minor key shown, Major chosen, Escape");
        SongKeyDialog d(1, true, nullptr);
        showActive(d);
        EXPECT_EQ(d.songKey(), 1);
        EXPECT_TRUE(d.findChild<QRadioButton *>(QString::number(ID_MINOR))->isChecked());
        key(Qt::Key_M, Qt::AltModifier);
        // The dialog's own state does change before Escape. Only the Rejected result tells the
        // caller to ignore it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d.minor(); }));
        key(Qt::Key_Escape);
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
}

TEST(SongDialogsLook, TextsFitAndPicturesAreSaved)
{
    testing_support::app();
    const std::filesystem::path shots = QV_SCREENSHOT_DIR;
    std::filesystem::create_directories(shots);
    TimebaseDialog timebase(120, nullptr);
    SongKeyDialog key(9, true, nullptr);
    // The casts give both pointers the same type, which the braced list needs for its element type
    // to be deduced.
    for (QDialog *d : {static_cast<QDialog *>(&timebase), static_cast<QDialog *>(&key)}) {
        SCOPED_TRACE(d->objectName().toStdString());
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        for (auto *label : d->findChildren<QLabel *>()) {
            const QString text = QString(label->text()).remove(QLatin1Char('&'));
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(text)) << text.toStdString();
        }
        for (auto *button : d->findChildren<QAbstractButton *>())
            EXPECT_GE(button->width(), button->sizeHint().width() - 1) << button->text().toStdString();
        // Each of the two dialogs has exactly one list, so no object name is needed to find it.
        QListWidget *list = d->findChild<QListWidget *>();
        // The viewport is measured rather than the list, because the frame and the vertical scroll
        // bar take their room from the list's width.
        for (int i = 0; i < list->count(); ++i)
            EXPECT_GE(list->viewport()->width(), list->fontMetrics().horizontalAdvance(list->item(i)->text()))
                << list->item(i)->text().toStdString();
        // The object names become the file names, TimeBase.png and SongKey.png.
        d->grab().save(QString::fromStdString((shots / (d->objectName().toStdString() + ".png")).string()));
    }
}
