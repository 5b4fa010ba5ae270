// The installer's screens, offscreen: a whole installation clicked through its dialogs,
// the messages of a missing description, too little space and an unwritable folder, the
// version-conflict dialog, the background and the meter.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>
#include <map>

#include "dist_fixture.h"
#include "ui/setup_window.h"

using namespace setup;
using namespace setup_test;

namespace {

// Qt needs one QApplication before the first widget and allows no second one in the process. The
// static pointer creates it on the first call and hands the same one to later tests.
QApplication &app()
{
    static QApplication *instance = [] {
        // The platform has to be chosen before the constructor runs. A value already set in the
        // environment is kept, so the screens can also be watched on a real display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for as long as it lives, so they must be
        // static and not locals of the lambda.
        static int argc = 1;
        static char name[] = "setup_window_tests";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// Answers each modal dialog as it opens, by its object name, and records what it showed.
class Driver {
public:
    // The key is the dialog's object name, or "question" for a message box without one. The
    // function must close the dialog, or run() goes on waiting.
    std::map<QString, std::function<void(QWidget *)>> answers;
    std::vector<QString> seen;     // object names in order
    std::vector<QString> messages; // texts of message boxes

    Driver()
    {
        // SetupWindow::run() blocks while a dialog is open, but the dialog's own event loop still
        // delivers timer events. That is how the driver gets its turn, every 5 ms.
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w->property("answered").toBool())
            return;
        // The mark is set before the dialog is answered. A dialog that is still open at the next
        // tick, or whose handler lets events run, is then not recorded or answered twice.
        w->setProperty("answered", true);
        QString name = w->objectName();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            messages.push_back(box->text());
            if (name.isEmpty())
                name = QStringLiteral("question");
        }
        seen.push_back(name);
        auto it = answers.find(name);
        // A handler for the name comes first. Otherwise a message box gets its default button, or
        // Ok if it has none, and another dialog is simply accepted.
        if (it != answers.end())
            it->second(w);
        else if (auto *box = qobject_cast<QMessageBox *>(w))
            box->button(box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::Ok)->click();
        else
            qobject_cast<QDialog *>(w)->accept();
    }
    QTimer m_timer;
};

// The dialog is accepted directly and not through its Ok button, so this works whatever state the
// button is in.
void setPath(QWidget *dialog, const fs::path &path)
{
    dialog->findChild<QLineEdit *>(QStringLiteral("path"))->setText(QString::fromStdString(path.string()));
    qobject_cast<QDialog *>(dialog)->accept();
}

void reject(QWidget *dialog)
{
    qobject_cast<QDialog *>(dialog)->reject();
}

class SetupScreens : public ::testing::Test {
protected:
    // The application must exist before the test body creates its Driver, whose timer depends on
    // it, and before the first window.
    void SetUp() override { app(); }
    // Blocks until the installation is over, so the driver and its answers must be set up before
    // this call. The tests expect 0 for a finished installation and 1 for one that was given up or
    // failed.
    int run(const Dist &d)
    {
        SetupWindow window(QString::fromStdString(d.disk.string()), DesktopFolders::fromEnvironment());
        window.resize(800, 600);
        window.show();
        return window.run();
    }
};

TEST_F(SetupScreens, AWholeInstallationThroughItsDialogs)
{
    Dist d("screens");
    Driver driver;
    QString finalText;
    // Starts as true so that the test also fails if no button labelled Ok is found.
    bool okWithoutPath = true;
    driver.answers[QStringLiteral("directory")] = [&](QWidget *w) {
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("path"));
        EXPECT_EQ(edit->text().toStdString(), (d.home / "Quaverly").string()) << "DefDir, expanded";
        edit->clear();
        for (auto *b : w->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Ok"))
                okWithoutPath = b->isEnabled();
        setPath(w, d.dest);
    };
    driver.answers[QStringLiteral("final")] = [&](QWidget *w) {
        finalText = w->findChild<QLabel *>(QStringLiteral("result"))->text();
        qobject_cast<QDialog *>(w)->accept();
    };
    EXPECT_EQ(run(d), 0);
    // The exact list also proves that no conflict dialog and no message box came up in between.
    EXPECT_EQ(driver.seen, (std::vector<QString>{"welcome", "directory", "final"}));
    EXPECT_FALSE(okWithoutPath) << "Ok waits for a directory";
    EXPECT_EQ(finalText, "Quaverly has been installed successfully and added to the Program Manager.");
    EXPECT_EQ(readAll(d.dest / "quaverly"), readAll(d.disk / "bin" / "quaverly"));
    EXPECT_TRUE(fs::exists(d.home / ".local/share/applications/quaverly-quaverly.desktop"));
    EXPECT_TRUE(fs::exists(d.home / ".local/share/applications/quaverly-qvlyplay.desktop"));
}

TEST_F(SetupScreens, AMissingDescriptionIsReported)
{
    Dist d("noinf");
    fs::remove(d.disk / "SETUP.INF");
    Driver driver;
    EXPECT_EQ(run(d), 1);
    ASSERT_EQ(driver.messages.size(), 1u);
    EXPECT_EQ(driver.messages[0], "The SETUP.INF file cannot be found. Please verify the distribution diskette.");
}

TEST_F(SetupScreens, TooLittleSpaceAsksForTheDirectoryAgain)
{
    Dist d("space", 2000000000L); // more than any test machine has free
    Driver driver;
    int asked = 0;
    // The second request is rejected to end the run. Entering the same folder again would bring
    // back the same message without end.
    driver.answers[QStringLiteral("directory")] = [&](QWidget *w) {
        if (++asked == 1)
            setPath(w, d.dest);
        else
            reject(w);
    };
    EXPECT_EQ(run(d), 1);
    EXPECT_EQ(asked, 2) << "the directory dialog comes back";
    ASSERT_EQ(driver.messages.size(), 1u);
    EXPECT_TRUE(driver.messages[0].startsWith("Drive /")) << driver.messages[0].toStdString();
    EXPECT_TRUE(driver.messages[0].endsWith("Quaverly requires a minimum of 2000000000K. Please select another drive."));
    EXPECT_FALSE(fs::exists(d.dest)) << "nothing is made before the space is there";
}

TEST_F(SetupScreens, AFolderThatCannotBeMadeAsksForTheDirectoryAgain)
{
    Dist w("unwritable");
    writeFile(w.root / "plain-file", "x");
    Driver again;
    int asked = 0;
    again.answers[QStringLiteral("directory")] = [&](QWidget *dialog) {
        if (++asked == 1)
            setPath(dialog, w.root / "plain-file" / "Quaverly");
        else
            reject(dialog);
    };
    EXPECT_EQ(run(w), 1);
    EXPECT_EQ(asked, 2);
    // The first message is the one compared below, so there must be at least one.
    ASSERT_FALSE(again.messages.empty());
    EXPECT_EQ(again.messages[0].toStdString(), "The " + (w.root / "plain-file" / "Quaverly").string() +
                                                   " directory cannot be created. Enter another directory or try "
                                                   "another drive.");
}

TEST_F(SetupScreens, TheConflictDialogKeepsANewerFileByDefault)
{
    Dist d("conflict");
    const std::string newer = programBytes("quaverly", {9, 0, 0, 0});
    writeFile(d.dest / "quaverly", newer);
    Driver driver;
    QString reason;
    driver.answers[QStringLiteral("directory")] = [&](QWidget *w) { setPath(w, d.dest); };
    driver.answers[QStringLiteral("conflict")] = [&](QWidget *w) {
        reason = w->findChild<QLabel *>(QStringLiteral("reason"))->text();
        // choice1 keeps the existing file and choice0 replaces it. The dialog is accepted without
        // touching either, so what happens to the file is the effect of the default.
        EXPECT_TRUE(w->findChild<QRadioButton *>(QStringLiteral("choice1"))->isChecked());
        EXPECT_EQ(w->findChild<QRadioButton *>(QStringLiteral("choice0"))->text(), "&Install the file anyway.");
        qobject_cast<QDialog *>(w)->accept();
    };
    // Keeping a newer file counts as a complete installation, so the result is still 0.
    EXPECT_EQ(run(d), 0);
    EXPECT_EQ(reason, "The file being installed is older than the existing file.");
    EXPECT_EQ(readAll(d.dest / "quaverly"), newer);
}

TEST_F(SetupScreens, CancelAsksAndThenTheInstallationEndsIncomplete)
{
    Dist d("cancel");
    Driver driver;
    // The zero timer does not run inside this handler but when events are next processed, after
    // the directory has been accepted. It looks through the top-level windows for the progress
    // dialog.
    driver.answers[QStringLiteral("directory")] = [&](QWidget *w) {
        setPath(w, d.dest);
        // Cancel as soon as the progress dialog can take it.
        QTimer::singleShot(0, [] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<ProgressDialog *>(top))
                    p->cancelButton()->click();
        });
    };
    // Yes has to be clicked explicitly, because the driver would otherwise take the box's default
    // button.
    driver.answers[QStringLiteral("question")] = [](QWidget *w) {
        qobject_cast<QMessageBox *>(w)->button(QMessageBox::Yes)->click();
    };
    EXPECT_EQ(run(d), 1);
    // The first and the last message are compared, so there must be two for them to be different
    // boxes.
    ASSERT_GE(driver.messages.size(), 2u);
    EXPECT_EQ(driver.messages.front(), "Setup has not completed installing the software. Are you sure you want to cancel?");
    EXPECT_EQ(driver.messages.back(), "Quaverly has not been successfully installed. You must run Setup again before "
                                      "using Quaverly Starter.");
    EXPECT_FALSE(anyTemporaryFile(d.root));
}

TEST_F(SetupScreens, BackgroundBandsAndMeter)
{
    // There are 64 bands and the blue drops by 4 from one to the next: 255 - 4 * 63 = 3 in the
    // last.
    EXPECT_EQ(SetupBackground::bandBlue(0), 255);
    EXPECT_EQ(SetupBackground::bandBlue(63), 3);
    SetupBackground background;
    // At a height of 640 each band is 10 pixels high, so row 635 lies in band 63 and row 320 in
    // band 32, where the blue is 255 - 128 = 127.
    background.resize(640, 640);
    const QImage image = background.grab().toImage();
    EXPECT_EQ(image.pixelColor(5, 635), QColor(0, 0, 3));
    EXPECT_EQ(image.pixelColor(5, 320), QColor(0, 0, 255 - 4 * 32));
    // The title: white letters with their black shadow, near the top.
    const QRect title = background.titleRect();
    EXPECT_LT(title.bottom(), 320);
    // Neither colour can come from the bands, whose blue stays between 255 and 3 with no red or
    // green. Finding both inside the title's rectangle means that letters and shadow were drawn.
    bool white = false, black = false;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            white = white || c == Qt::white;
            black = black || c == Qt::black;
        }
    EXPECT_TRUE(white && black);

    SetupMeter meter;
    EXPECT_EQ(meter.percent(), 50) << "range 100, position 50 at first";
    // Counting the range as 1 avoids a division by zero: position 1 of 1 is 100 percent.
    meter.setRange(0);
    meter.setPosition(1);
    EXPECT_EQ(meter.percent(), 100) << "a range of 0 counts as 1";
    meter.setRange(7);
    meter.setPosition(3);
    // 3 * 100 / 7 is 42.86, and the fraction is cut off, not rounded.
    EXPECT_EQ(meter.percent(), 42);
}

} // namespace
