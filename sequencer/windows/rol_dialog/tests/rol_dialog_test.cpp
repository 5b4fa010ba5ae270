// The "ROL Patch Assignments" dialog: its texts, and the dialog driven from the keyboard.
#include "test_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>

#include "windows/rol_dialog/rol_assignment_dialog.h"
#include "windows/rol_dialog/rol_dialog_logic.h"

using namespace windows;
using namespace windows::roldlg;

// Covers both patch bases, the two ends of the range, leading blanks, trailing letters, a minus
// sign and text without a number. With base 1, "0" becomes -1 and is raised to 0; " 42x" stops at
// the x and gives 42.
TEST(RolDialogLogic, TypedPatchNumbers)
{
    struct Case {
        const char *text;
        int patchBase, oldProgram, program;
    } cases[] = {
        {"1", 1, 5, 0},     {"128", 1, 5, 127}, {"129", 1, 5, 127}, {"0", 1, 5, 0},  {"0", 0, 5, 0},
        {"127", 0, 5, 127}, {" 42x", 0, 5, 42}, {"", 1, 5, 5},      {"abc", 1, 5, 5}, {"-3", 0, 5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" base " + std::to_string(c.patchBase));
        EXPECT_EQ(ProgramFromText(c.text, c.patchBase, c.oldProgram), c.program);
    }
    EXPECT_EQ(RowText({"piano1", 0}, 0, 1), "piano1\t1\t0");
    EXPECT_EQ(RowText({"strings", 48}, 1, 0), "strings\t48\t1");
}

namespace {

// Shows the dialog and waits until its window is active, because key() sends to the application's
// focus widget and there is none until a window has the focus. It uses EXPECT since gtest's fatal
// assertions cannot be used in a constructor.
struct Shown {
    explicit Shown(QDialog &d)
    {
        d.show();
        d.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
    }
};

// The focus widget is looked up again for every key, so a key sent after a mnemonic or Tab goes to
// the widget that has just received the focus.
void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), k, modifiers);
}

// Selecting everything first makes the typed text replace the old number instead of being added to
// it. The field must already have the focus.
void retype(const QString &text)
{
    key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), text);
}

} // namespace

TEST(RolAssignmentWindowTest, PatchNumbersAreTypedPerRowAndKeptOnOk)
{
    testing_support::app();
    const std::vector<files::RolInstrumentRow> rows = {{"piano1", 0}, {"strings", 48}, {"flute", 2}};
    RolAssignmentWindow d(rows, 1, nullptr, nullptr);
    Shown shown(d);
    EXPECT_EQ(d.windowTitle(), "ROL Patch Assignments");
    ASSERT_EQ(d.list()->topLevelItemCount(), 3);
    EXPECT_EQ(d.list()->topLevelItem(1)->text(0), "strings");
    EXPECT_EQ(d.list()->topLevelItem(1)->text(1), "49") << "shown with the patch base";
    EXPECT_EQ(QApplication::focusWidget(), d.list());
    EXPECT_EQ(d.patchField()->text(), "1");

    // Row 0: a number above the range is limited to the last program.
    key(Qt::Key_P, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), d.patchField());
    retype("200");
    key(Qt::Key_Tab); // leaving the field stores it
    // 200 less the base of 1 is 199, which is limited to 127; the list adds the base again and
    // shows 128.
    EXPECT_EQ(d.rows()[0].program, 127);
    EXPECT_EQ(d.list()->topLevelItem(0)->text(1), "128");

    // Row 1: text that is no number keeps the program; row 2: typed, then another row chosen.
    key(Qt::Key_R, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), d.list());
    key(Qt::Key_Down);
    EXPECT_EQ(d.patchField()->text(), "49");
    key(Qt::Key_P, Qt::AltModifier);
    retype("x");
    key(Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(d.rows()[1].program, 48);
    key(Qt::Key_Down);
    key(Qt::Key_P, Qt::AltModifier);
    retype("74");
    key(Qt::Key_Return); // Ok: the field is stored first
    EXPECT_EQ(d.result(), QDialog::Accepted);
    std::vector<int> programs;
    for (const auto &r : d.rows())
        programs.push_back(r.program);
    // The typed 74 is stored as 73 because of the base, and row 1 still has its 48 after the
    // rejected "x".
    EXPECT_EQ(programs, (std::vector<int>{127, 48, 73}));
}

TEST(RolAssignmentWindowTest, EscapeCancelsAndTheAdapterLeavesTheRowsAlone)
{
    testing_support::app();
    std::vector<files::RolInstrumentRow> rows = {{"piano1", 0}};
    QWidget owner;
    QtRolAssignmentDialog adapter(&owner, nullptr);
    bool answered = false;
    // assign() does not return until the dialog is closed, so the keys have to come from a timer
    // that fires inside the dialog's own event loop. It must be set up before the call.
    QTimer::singleShot(0, [&] {
        QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; });
        QWidget *d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        QApplication::setActiveWindow(d);
        QTest::keyClick(d->focusWidget(), Qt::Key_P, Qt::AltModifier);
        QTest::keyClicks(d->focusWidget(), "9");
        QTest::keyClick(d->focusWidget(), Qt::Key_Escape);
        answered = true;
    });
    EXPECT_FALSE(adapter.assign(rows));
    // Proves that the timer's code ran to its end, so the false result comes from a dialog that
    // was really shown and cancelled.
    EXPECT_TRUE(answered);
    EXPECT_EQ(rows[0].program, 0);
}

TEST(RolAssignmentWindowTest, TextsFitAndPictureIsSaved)
{
    testing_support::app();
    const std::filesystem::path shots = QV_SCREENSHOT_DIR;
    std::filesystem::create_directories(shots);
    RolAssignmentWindow d({{"piano1", 0}, {"strings", 48}, {"BASS-LEG", 33}}, 1, nullptr, nullptr);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    for (auto *label : d.findChildren<QLabel *>()) {
        // The ampersand only marks the mnemonic and takes no width of its own, so it is left out
        // of the measured text.
        const QString text = QString(label->text()).remove(QLatin1Char('&'));
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(text)) << text.toStdString();
    }
    for (auto *button : d.findChildren<QAbstractButton *>())
        EXPECT_GE(button->width(), button->sizeHint().width() - 1) << button->text().toStdString();
    for (int i = 0; i < d.list()->topLevelItemCount(); ++i)
        EXPECT_GE(d.list()->columnWidth(0), d.list()->fontMetrics().horizontalAdvance(d.list()->topLevelItem(i)->text(0)));
    d.grab().save(QString::fromStdString((shots / "ROLImport.png").string()));
}
