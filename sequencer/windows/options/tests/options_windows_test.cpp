// Preferences, Note Colours, Welcome and the logo window driven offscreen.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>

#include "qvlylib/bitmap.h"
#include "qvlylib/resources.h"
#include "settings/note_colours.h"
#include "test_app.h"
#include "windows/options/options_windows.h"

using namespace windows;

namespace {

// The settings are one global object that the dialogs read and write, so they are reset before
// each test; otherwise the colours or formats stored by one test would be the starting values of
// the next.
class OptionsTest : public testing_support::WidgetTest {
protected:
    void SetUp() override { sequencer::ResetSettings(); }
};

// Every child text fits its widget at the dialog's size.
void expectTextsFit(QWidget *dialog)
{
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        // The ampersand that marks a shortcut letter is not drawn, so it is taken out before
        // measuring.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(QString(label->text()).remove('&')));
    }
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>()) {
        SCOPED_TRACE(b->text().toStdString());
        // A button needs more than its text: the size hint also counts the frame or the radio
        // indicator.
        EXPECT_GE(b->width(), b->sizeHint().width());
    }
}

// Renders the widget itself rather than the screen, so it works offscreen. The folder is made
// first because saving an image does not create it.
void save(QWidget *w, const char *name)
{
    QDir().mkpath(QV_SCREENSHOT_DIR);
    w->grab().save(QStringLiteral(QV_SCREENSHOT_DIR "/") + QLatin1String(name));
}

} // namespace

TEST_F(OptionsTest, PreferencesShowTheSettingsAndOkStoresThem)
{
    PreferencesDialog d([] {}, nullptr);
    d.show();
    // Lets the pending show and layout events run, so that the sizes measured below are the final
    // ones.
    QApplication::processEvents();
    save(&d, "preferences.png");
    expectTextsFit(&d);
    EXPECT_EQ(d.windowTitle(), "Options Preferences");
    // Controls are looked up by object names that are numbers. 1077 is the choice for patch base 1
    // and 1076 the one for 0, as the click further down shows.
    EXPECT_TRUE(d.findChild<QRadioButton *>("1077")->isChecked());
    EXPECT_EQ(d.findChild<QLineEdit *>("1135")->text(), "5");
    EXPECT_EQ(d.findChild<QLineEdit *>("1137")->text(), "4");
    auto *formats = d.findChild<QComboBox *>("1066");
    ASSERT_EQ(formats->count(), 5);
    EXPECT_EQ(formats->currentText(), "1.1:000");

    d.findChild<QRadioButton *>("1076")->click();
    EXPECT_FALSE(d.findChild<QRadioButton *>("1077")->isChecked());
    d.findChild<QLineEdit *>("1137")->setText("9"); // beyond the range: the spin keeps 1-8
    formats->setCurrentIndex(4);
    // The dialog was only shown, not run, so store is called directly in place of Ok. It writes to
    // the global settings, which are read back below.
    const options::PreferencesChange c = d.store();
    EXPECT_TRUE(c.timeFormat);
    const auto &e = sequencer::Settings().editor;
    EXPECT_EQ(e.PatchBse, 0);
    // The 9 typed above arrives as 8, the upper end of the range.
    EXPECT_EQ(e.Veloc, 8);
    EXPECT_EQ(e.TimeFmt, 4);
}

TEST_F(OptionsTest, NoteColoursOkStoresTheColoursThePianoRollReads)
{
    // RunNoteColours does not return until its dialog closes, so the steps are queued first and
    // run inside the dialog's own event loop. A failing ASSERT leaves only this lambda, not the
    // test.
    QTimer::singleShot(0, [] {
        QWidget *d = QApplication::activeModalWidget();
        ASSERT_NE(d, nullptr);
        save(d, "note_colours.png");
        expectTextsFit(d);
        EXPECT_EQ(d->windowTitle(), "Note Colours");
        // Loud accidentals: red 1153, green 1155, blue 1157 showing 255, 0, 0.
        EXPECT_EQ(d->findChild<QLineEdit *>("1153")->text(), "255");
        EXPECT_EQ(d->findChild<QLineEdit *>("1143")->text(), "0");
        EXPECT_EQ(d->findChild<QLineEdit *>("1145")->text(), "255") << "loud normal notes are blue";
        // Blue is left at 0, so swapping red and green turns 255, 0, 0 into 0, 255, 0, stored as
        // 65280.
        d->findChild<QLineEdit *>("1153")->setText("0");
        d->findChild<QLineEdit *>("1155")->setText("255");
        d->findChild<QPushButton *>("1")->click();
    });
    EXPECT_TRUE(RunNoteColours([] {}, nullptr));
    EXPECT_EQ(sequencer::NoteColourOf(sequencer::NoteColour::LoudAccidental), (sequencer::Rgb{0, 255, 0}));
    EXPECT_EQ(sequencer::Settings().editor.NoteClr4, 65280);
    EXPECT_TRUE(sequencer::Settings().SettingsDirty);

    // Button 2 leaves without storing. The timer cannot fire before the dialog's loop runs, so
    // SettingsDirty, still set by the first half, is cleared in time on the next line.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->findChild<QPushButton *>("2")->click(); });
    sequencer::Settings().SettingsDirty = false;
    EXPECT_FALSE(RunNoteColours([] {}, nullptr));
    EXPECT_FALSE(sequencer::Settings().SettingsDirty);
}

TEST_F(OptionsTest, TheWelcomeBoxShowsItsTextsAndClosesWithEscape)
{
    for (options::Welcome kind : {options::Welcome::FirstStart, options::Welcome::NewVersion}) {
        WelcomeBox box(kind, nullptr);
        box.show();
        QApplication::processEvents();
        save(&box, kind == options::Welcome::FirstStart ? "welcome.png" : "welcome_new_version.png");
        expectTextsFit(&box);
        EXPECT_EQ(box.windowTitle(), "Welcome to Quaverly");
        EXPECT_EQ(box.findChild<QLabel *>("1026")->text(), "Version 2.30, Feb  7 1994");
        EXPECT_EQ(box.findChild<QLabel *>("1134")->text().toStdString(), options::WelcomeLines(kind)[0]);
        EXPECT_EQ(box.findChild<QLabel *>("1138")->text().toStdString(), options::WelcomeLines(kind)[2]);
        // Escape rejects a QDialog, which hides it but does not destroy it, so the box on the
        // stack can still be asked whether it is visible.
        QTest::keyClick(&box, Qt::Key_Escape);
        EXPECT_FALSE(box.isVisible());
    }
}

TEST_F(OptionsTest, TheAboutWindowShowsTheLogoAndBothVersionsAndClosesOnAClick)
{
    QMainWindow frame;
    auto *field = new QLineEdit(&frame); // where the keyboard was before About
    frame.setCentralWidget(field);
    frame.show();
    QApplication::setActiveWindow(&frame);
    field->setFocus();
    // Set at the end of the lambda, so it stays false when the timer did not run or an ASSERT left
    // early; without it such a run could pass unnoticed.
    bool checked = false;
    // ShowAbout blocks until the logo closes and hands out no pointer, so the checks run from a
    // timer and look for the window among the top-level ones. Capturing by reference works because
    // the locals outlive that call.
    QTimer::singleShot(50, [&] {
        LogoWindow *logo = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *l = qobject_cast<LogoWindow *>(w); l && l->isVisible())
                logo = l;
        ASSERT_NE(logo, nullptr);
        EXPECT_FALSE(frame.isEnabled()) << "the frame waits while About is open";
        const QImage shot = logo->grab().toImage();
        QDir().mkpath(QV_SCREENSHOT_DIR);
        shot.save(QStringLiteral(QV_SCREENSHOT_DIR "/about.png"));
        // The picture at the computed place, pixel for pixel (sampled inside it).
        const options::LogoLayout &l = logo->layout();
        const QImage &pic = logo->picture();
        // The layout's positions index the grabbed image directly, which holds at a device pixel
        // ratio of 1.
        for (QPoint p : {QPoint(10, 10), QPoint(pic.width() / 2, pic.height() / 2), QPoint(pic.width() - 10, pic.height() - 10)})
            EXPECT_EQ(shot.pixel(l.bitmapX + p.x(), l.bitmapY + p.y()), pic.pixel(p)) << p.x() << "," << p.y();
        // The shadow line right of the picture, in the button-shadow colour.
        EXPECT_EQ(QColor(shot.pixel(l.bitmapX + pic.width() + 2, l.bitmapY + pic.height() / 2)),
                  logo->palette().color(QPalette::Dark));
        // The title and the two lines leave text-coloured pixels in their rows; nothing runs
        // past the window's sides.
        auto inkIn = [&](int top, int bottom) {
            int ink = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < shot.width(); ++x)
                    ink += QColor(shot.pixel(x, y)).lightness() < 60;
            return ink;
        };
        // The lines start 4 pixels below the title, so linesTop - 4 is where the title's band
        // ends.
        EXPECT_GT(inkIn(l.titleTop, l.linesTop - 4), 100) << "the title";
        const int line = logo->fontMetrics().height();
        EXPECT_GT(inkIn(l.linesTop, l.linesTop + line), 20) << "the program's version";
        EXPECT_GT(inkIn(l.linesTop + line, l.linesTop + 2 * line), 20) << "the engine's version";
        const int engineWidth = logo->fontMetrics().horizontalAdvance(logo->engineLine());
        EXPECT_LE(engineWidth, logo->width());
        EXPECT_TRUE(logo->engineLine().startsWith("Tonewire Version ")) << logo->engineLine().toStdString();
        checked = true;
        // This has to come last: the click closes the window and lets ShowAbout return, so logo
        // must not be used afterwards. The point is in the bottom left corner, away from the
        // picture.
        QTest::mouseClick(logo, Qt::LeftButton, {}, QPoint(5, logo->height() - 5));
    });
    ShowAbout(&frame, 16);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(frame.isEnabled());
    EXPECT_EQ(frame.focusWidget(), field) << "the keyboard goes back where it was";
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<LogoWindow *>(w) && w->isVisible()) << "closed";
}

TEST_F(OptionsTest, TheStartUpLogoTakesNoInput)
{
    std::unique_ptr<LogoWindow> logo(LogoWindow::Create(LogoWindow::Mode::StartUp, 16, QString()));
    ASSERT_NE(logo, nullptr);
    // The unique_ptr owns the window here; if closing also deleted it, it would be freed twice.
    logo->setAttribute(Qt::WA_DeleteOnClose, false);
    logo->show();
    QTest::keyClick(logo.get(), Qt::Key_Escape);
    EXPECT_TRUE(logo->isVisible());
    EXPECT_TRUE(logo->windowFlags() & Qt::WindowStaysOnTopHint);
    // A window that is not modal leaves it; a message that waits for the user is not
    // hidden behind it.
    QWidget plain;
    plain.show();
    EXPECT_TRUE(logo->isVisible());
    QMessageBox box(QMessageBox::Information, "Quaverly", "The song holds a warning.");
    // open shows the box as modal but returns at once, where exec would wait for an answer. No
    // events are processed before the next check, so the logo has to hide while the box is being
    // shown.
    box.open();
    EXPECT_FALSE(logo->isVisible());
    box.close();
}
