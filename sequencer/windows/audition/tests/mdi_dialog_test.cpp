// QVMDIDialog: a template laid out in its font's base units, living in an MDI area with a
// dialog's keyboard use, minimised to its own icon instead of closed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QtTest/QTest>

#include "test_app.h"
#include "windows/mdi_dialog/mdi_dialog.h"

using namespace windows;

TEST(DialogTemplate, BaseUnitsRoundTheAverageLetterWidthAndScaleTheTemplate)
{
    struct Case {
        int extent, height;
        DialogBaseUnits units;
    } cases[] = {
        {312, 13, {6, 13}}, // 6.0 letters wide
        {350, 16, {7, 16}}, // 6.73 rounds up
        {337, 16, {6, 16}}, // 6.48 rounds down
        {0, 0, {1, 1}},     // no font: one pixel, never zero
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extent);
        const DialogBaseUnits u = BaseUnitsOf(c.extent, c.height);
        EXPECT_EQ(u.x, c.units.x);
        EXPECT_EQ(u.y, c.units.y);
    }
    // Four units across a letter, eight down a line; the parts are truncated.
    EXPECT_EQ(DialogUnitsToPixels(10, 20, 50, 14, {7, 15}), (PixelRect{17, 37, 87, 26}));
}

namespace {

DialogTemplate sample(bool ownFont)
{
    return {"Sample",
            ownFont ? uint32_t(DS_SETFONT) : 0u,
            120,
            60,
            "Sample Window",
            ownFont ? 14 : 0,
            "DejaVu Sans",
            true,
            {{4, 4, 40, 9, -1, "STATIC", SS_LEFT, "&Amount:"},
             {48, 3, 30, 12, 101, "EDIT", WS_TABSTOP, "5"},
             {4, 20, 80, 10, 102, "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, "&Song wide"},
             {4, 36, 40, 14, 103, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP, "&Test"}}};
}

class MdiDialogTest : public testing_support::WidgetTest {};

} // namespace

TEST_F(MdiDialogTest, ControlsArePlacedInTheBaseUnitsOfTheTemplatesFont)
{
    for (bool ownFont : {true, false}) {
        SCOPED_TRACE(ownFont);
        QVMDIDialog dialog(sample(ownFont));
        // The font: the template's when it names one, else the application's.
        const QFont expectedFont = ownFont ? [] {
            QFont f("DejaVu Sans");
            f.setPointSize(14);
            f.setBold(true);
            return f;
        }()
                                           : QApplication::font();
        const QFontMetrics m(expectedFont);
        const int ux = (m.horizontalAdvance(QLatin1String(kBaseUnitLetters)) / 26 + 1) / 2, uy = m.height();
        EXPECT_EQ(dialog.baseUnits().x, ux);
        EXPECT_EQ(dialog.baseUnits().y, uy);
        EXPECT_EQ(dialog.size(), QSize(120 * ux / 4, 60 * uy / 8));
        EXPECT_EQ(dialog.control(101)->geometry(), QRect(48 * ux / 4, 3 * uy / 8, 30 * ux / 4, 12 * uy / 8));
        EXPECT_EQ(dialog.control<QLineEdit>(101)->text(), "5");
        EXPECT_EQ(dialog.control(102)->font(), expectedFont);
    }
}

TEST_F(MdiDialogTest, KeepsADialogsKeyboardInsideTheMdiAreaAndMinimisesToItsIcon)
{
    // A frame whose menu has letters of its own: S and T.
    QMainWindow frame;
    bool songMenu = false;
    QAction *song = frame.menuBar()->addAction("&Song");
    QObject::connect(song, &QAction::triggered, [&] { songMenu = true; });
    frame.menuBar()->addAction("&Track");
    auto *area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    auto *dialog = new QVMDIDialog(sample(true));
    int tested = 0;
    dialog->onCommand = [&](int id, int) { tested += id == 103; };
    QMdiSubWindow *sub = area->addSubWindow(dialog);
    QVMDIDialog::applyWindowStyle(sub);
    EXPECT_FALSE(sub->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(sub->windowFlags() & Qt::WindowMinimizeButtonHint);
    frame.resize(600, 400);
    frame.show();
    QApplication::setActiveWindow(&frame);
    area->setActiveSubWindow(sub);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), dialog->control(101)) << "activated, its first field has the keyboard";
    dialog->control(101)->setFocus();

    // Tab walks the controls in template order, Shift+Tab back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog->control(102));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dialog->control(103));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog->control(102));
    // Alt and a letter of the window: its control, not the frame's menu of the same letter.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog->control(101)) << "the label's letter reaches the field after it";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTest::qWait(200); // the button's click is animated
    EXPECT_TRUE(dialog->control<QCheckBox>(102)->isChecked());
    EXPECT_FALSE(songMenu);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
    QTest::qWait(200);
    EXPECT_EQ(tested, 1);

    // Its icon shows while minimised.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    dialog->setIcon(QIcon(pixmap));
    sub->showMinimized();
    EXPECT_TRUE(sub->isMinimized());
    EXPECT_EQ(sub->windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(dialog->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    // Cascading and tiling treat it as any MDI window.
    sub->showNormal();
    area->tileSubWindows();
    EXPECT_TRUE(sub->isVisible());
}
