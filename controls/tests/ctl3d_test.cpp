// The 3-D look calls: registration, automatic and explicit subclassing, colours.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include "qvlylib/ctl3d.h"
#include "test_app.h"

using namespace testing_support;

namespace {

TEST(Ctl3d, VersionAndRegistration)
{
    app();
    EXPECT_EQ(CTL3DGETVER(), 0x0204u);
    EXPECT_NE(CTL3DENABLED(), 0) << "the test program registered at start";
    EXPECT_EQ(CTL3DREGISTER(0), 0);
    // A second handle leaves the test program's own registration as it was. The order of the calls
    // matters, since each answer depends on the registration state left by the one before.
    const HINSTANCE other = 0x1234;
    EXPECT_NE(CTL3DREGISTER(other), 0);
    EXPECT_NE(CTL3DAUTOSUBCLASS(other), 0);
    EXPECT_NE(CTL3DUNREGISTER(other), 0);
    EXPECT_EQ(CTL3DUNREGISTER(other), 0) << "no longer registered";
    EXPECT_EQ(CTL3DAUTOSUBCLASS(other), 0) << "automatic subclassing needs a registration";
    EXPECT_NE(CTL3DCOLORCHANGE(), 0);
    EXPECT_NE(CTL3DWININICHANGE(), 0);
    EXPECT_EQ(CTL3DDLGFRAMEPAINT(nullptr, 0, 0, 0), 0);
}

TEST(Ctl3d, AtMost32ProgramsSubclassAutomatically)
{
    app();
    // Starting at 1 leaves 31 places for the 40 handles below: the first 31 calls add 1 each and
    // the last nine add 0. The sum holds only if no other handle still has a place, so a test that
    // registers one must also unregister it.
    int succeeded = 1; // the test program itself
    for (HINSTANCE h = 0x2000; h < 0x2000 + 40; ++h) {
        CTL3DREGISTER(h);
        // The result is added as a number, so success has to be exactly 1, not just any nonzero
        // value.
        succeeded += CTL3DAUTOSUBCLASS(h);
    }
    EXPECT_EQ(succeeded, 32);
    // All 40 were registered, including those refused automatic subclassing, so all 40 are
    // released for the tests that follow in this process.
    for (HINSTANCE h = 0x2000; h < 0x2000 + 40; ++h)
        CTL3DUNREGISTER(h);
}

TEST(Ctl3d, AutomaticSubclassingGivesDialogsTheGreyLook)
{
    app();
    QDialog dialog;
    dialog.resize(120, 60);
    auto *edit = new QLineEdit(&dialog);
    edit->setGeometry(10, 10, 100, 22);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The edit covers x 10 to 109 and y 10 to 31. So (2, 50) is bare dialog, rows 10 and 11 are
    // the edit's two top lines, and row 31 is its bottom line.
    const QImage img = grab(&dialog);
    EXPECT_EQ(pixel(img, 2, 50), kFace) << "grey dialog background";
    // The edit field is chiselled: grey then black on the top-left, white inside.
    EXPECT_EQ(pixel(img, 50, 10), kShadow);
    EXPECT_EQ(pixel(img, 50, 11), kBlack);
    EXPECT_EQ(pixel(img, 50, 31), kHighlight);
    EXPECT_EQ(pixel(img, 105, 20), kHighlight) << "white field";
}

TEST(Ctl3d, SubclassingADialogByKinds)
{
    app();
    QWidget dialog;
    auto *button = new QPushButton(QStringLiteral("OK"), &dialog);
    auto *label = new QLabel(QStringLiteral("Name"), &dialog);
    auto *list = new QListWidget(&dialog);
    EXPECT_NE(CTL3DSUBCLASSDLG(&dialog, CTL3D_BUTTONS), 0);
    // A widget without a style of its own returns the application's style, so comparing pointers
    // tells whether it was subclassed.
    EXPECT_NE(button->style(), QApplication::style()) << "the button has the look's own style";
    EXPECT_EQ(label->style(), QApplication::style()) << "labels were not asked for";
    EXPECT_NE(CTL3DSUBCLASSDLG(&dialog, CTL3D_ALL), 0);
    EXPECT_EQ(label->style(), button->style());
    EXPECT_EQ(list->style(), button->style());
    EXPECT_NE(CTL3DSUBCLASSCTL(list), 0);
    EXPECT_NE(CTL3DSUBCLASSDLGEX(&dialog, CTL3D_ALL), 0);
    EXPECT_EQ(dialog.palette().color(QPalette::Window), kFace);
}

TEST(Ctl3d, ControlColours)
{
    app();
    QColor text, background;
    QBrush brush;
    EXPECT_NE(CTL3DCTLCOLOREX(6 /* static */, &text, &background, &brush), 0);
    EXPECT_EQ(background, kFace);
    EXPECT_EQ(text, kBlack);
    EXPECT_EQ(brush.color(), kFace);
    EXPECT_NE(CTL3DCTLCOLOREX(1 /* edit */, &text, &background, &brush), 0);
    EXPECT_EQ(background, kHighlight);
    const QPalette pal = QV3dPalette();
    EXPECT_EQ(pal.color(QPalette::Button), kFace);
    EXPECT_EQ(pal.color(QPalette::Dark), kShadow);
    EXPECT_EQ(pal.color(QPalette::Light), kHighlight);
}

} // namespace
