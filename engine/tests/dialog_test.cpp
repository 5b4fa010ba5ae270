// The engine's Qt part, offscreen: the "MIDI Configure" dialog run by X11 and the
// message box shown when a device cannot be opened.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "engine_fixture.h"

using namespace enginetest;

namespace {

// Set during static initialisation, before app() creates the QApplication, which reads the
// platform name. A platform already chosen in the environment is left alone.
const bool g_environment = [] {
    // Six outputs; the sixth refuses to open as if another program held it.
    setenv("TONEWIRE_DEVICES", "loopback:6,busy:6", 1);
    setenv("TONEWIRE_LOG", folder().path("devices.log").c_str(), 1);
    setenv("TONEWIRE_RUNTIME_DIR", folder().path("run").c_str(), 1);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}();

// Created on the first call and shared by all tests. QApplication keeps references to argc and
// argv, so these must live as long as it does.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "dialog_test";
    static char *argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

constexpr uint16_t kWmCommand = 0x0111;
const char *kMapper = "Built-in Synth (MIDI Mapper)";

QStringList lines(QListWidget *list)
{
    QStringList l;
    for (int i = 0; i < list->count(); ++i)
        l << list->item(i)->text();
    return l;
}

// Sets the state of every item, so anything selected earlier and not named in texts is deselected.
void select(QListWidget *list, const QStringList &texts)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setSelected(texts.contains(list->item(i)->text()));
}

// Runs each step on whatever modal window is up, one step per event-loop turn, while the
// engine call under test runs its own modal loops.
void script(std::vector<std::function<void(QWidget *)>> steps)
{
    // script returns before any step has run, so the queue and the timer live on the heap. The
    // last step's turn frees both. Steps that capture a test's locals by reference must all have
    // run before that test returns.
    auto *queue = new std::vector<std::function<void(QWidget *)>>(std::move(steps));
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [queue, timer] {
        // With no modal window up yet the step stays queued and the next timeout tries again.
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        // The step is copied out and removed before it runs. It may open a nested modal loop in
        // which this timer fires again, and that turn must find the following step at the front.
        // On the last step the queue is already deleted, so only the local copy is used.
        auto step = queue->front();
        queue->erase(queue->begin());
        if (queue->empty()) {
            timer->stop();
            // The timer is still delivering its own signal here, so it is deleted later, from the
            // event loop.
            timer->deleteLater();
            delete queue;
        }
        step(w);
    });
    timer->start(0);
}

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        uint8_t info[TW_INFO_SIZE];
        ASSERT_EQ(MIDIVERSION(info, TW_INFO_SIZE), TW_VERSION);
        X13(nullptr, 0);
    }
    void TearDown() override { X34(); }
    std::string config()
    {
        uint8_t info[TW_INFO_SIZE];
        MIDIVERSION(info, TW_INFO_SIZE);
        return reinterpret_cast<const char *>(info + 42);
    }
};

TEST_F(Dialogs, ConfigureAddsDeletesAndRenumbers)
{
    std::string start = "D0," + checksumOf("Loopback Out 1") + "," + checksumOf("Loopback Out 2");
    ASSERT_EQ(X04(start.c_str()), 1);
    HWND dialogWindow = 0;
    // Must be set up before X11, which does not return until the dialog closes.
    script({
        [&](QWidget *d) {
            EXPECT_EQ(d->windowTitle(), "MIDI Configure");
            auto *assigned = d->findChild<QListWidget *>("1000");
            auto *available = d->findChild<QListWidget *>("1200");
            auto *add = d->findChild<QPushButton *>("1300");
            auto *del = d->findChild<QPushButton *>("1400");
            auto *input = d->findChild<QComboBox *>("1100");
            ASSERT_TRUE(assigned && available && add && del && input);
            EXPECT_EQ(lines(assigned), QStringList({" 1. Loopback Out 1", " 2. Loopback Out 2"}));
            EXPECT_EQ(lines(available), QStringList({kMapper, "Loopback Out 3", "Loopback Out 4", "Loopback Out 5",
                                                     "Loopback Out 6"}));
            EXPECT_EQ(input->currentText(), "<none>");
            EXPECT_FALSE(add->isEnabled());
            EXPECT_FALSE(del->isEnabled());

            // Three devices added while ports 0 and 1 are taken become ports 2, 3 and 4.
            select(available, {"Loopback Out 3", "Loopback Out 4", "Loopback Out 5"});
            EXPECT_TRUE(add->isEnabled());
            add->click();
            EXPECT_EQ(lines(assigned), QStringList({" 1. Loopback Out 1", " 2. Loopback Out 2", " 3. Loopback Out 3",
                                                    " 4. Loopback Out 4", " 5. Loopback Out 5"}));
            EXPECT_FALSE(add->isEnabled()); // the lists were refilled without selection

            // Deleting port 2 through the dialog procedure moves the later ports down.
            select(assigned, {" 3. Loopback Out 3"});
            dialogWindow = 0;
            // The test has no handle for the dialog, so it offers the delete command, control
            // 1400, to each handle in turn. X12 returns 0 for handles that are not the dialog's.
            // The one that answers is the dialog, and that same call has already done the
            // deletion.
            for (HWND h = 1; h < 4096 && !dialogWindow; ++h)
                if (X12(h, kWmCommand, 1400, 0))
                    dialogWindow = h;
            ASSERT_NE(dialogWindow, 0u);
            EXPECT_EQ(lines(assigned), QStringList({" 1. Loopback Out 1", " 2. Loopback Out 2", " 3. Loopback Out 4",
                                                    " 4. Loopback Out 5"}));

            // A double click in the available list adds at once.
            select(available, {kMapper});
            // The control id goes in wParam, and the 2 in the upper half of lParam marks the
            // notification as a double click.
            X12(dialogWindow, kWmCommand, 1200, int32_t(2) << 16);
            EXPECT_EQ(lines(assigned).last(), QString(" 5. ") + kMapper);
            input->setCurrentIndex(1);
            EXPECT_EQ(input->currentText(), "Loopback In");
            // Button "1" accepts the dialog, which lets X11 return.
            d->findChild<QPushButton *>("1")->click();
        },
    });
    ASSERT_EQ(X11(), 1);
    EXPECT_EQ(X13(nullptr, 0), 0);
    // Loopback Out 3 was deleted, so Out 4 and Out 5 follow Out 2 directly and the mapper, 65535,
    // comes last.
    EXPECT_EQ(config(), "D" + checksumOf("Loopback In") + "," + checksumOf("Loopback Out 1") + "," +
                            checksumOf("Loopback Out 2") + "," + checksumOf("Loopback Out 4") + "," +
                            checksumOf("Loopback Out 5") + ",65535");
    EXPECT_EQ(X12(dialogWindow, kWmCommand, 1, 0), 0); // the dialog is gone
    // The new ports play.
    ASSERT_EQ(X52(4, 0x90, 60, 1), 1);
}

TEST_F(Dialogs, OpenFailureShowsTheMessageAndTheDialogAgain)
{
    std::string busy = "D0," + checksumOf("Loopback Out 6");
    QString shown, caption;
    // X04 shows the message box itself and waits for it, so the step that closes it must be queued
    // first.
    script({[&](QWidget *box) {
        caption = box->windowTitle();
        shown = static_cast<QMessageBox *>(box)->text();
        static_cast<QMessageBox *>(box)->accept();
    }});
    EXPECT_EQ(X04(busy.c_str()), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_CONFIGURED);
    EXPECT_EQ(caption, "Tonewire");
    EXPECT_EQ(shown, "The output device:\nLoopback Out 6\nis currently being used by another\nprogram (possibly the "
                     "MIDI Mapper).");

    // In the dialog: choosing the busy device fails, the message shows, the dialog comes
    // back empty, and Cancel leaves nothing configured.
    QStringList secondTime;
    shown.clear();
    // Three modal windows appear in turn: the dialog, the message box and the dialog again. Each
    // step handles one, so their order must match.
    script({
        [&](QWidget *d) {
            select(d->findChild<QListWidget *>("1200"), {"Loopback Out 6"});
            d->findChild<QPushButton *>("1300")->click();
            d->findChild<QPushButton *>("1")->click();
        },
        [&](QWidget *box) {
            shown = static_cast<QMessageBox *>(box)->text();
            static_cast<QMessageBox *>(box)->accept();
        },
        [&](QWidget *d) {
            // The list is read before button "2" cancels, because the dialog's widgets cannot be
            // relied on after X11 returns.
            secondTime = lines(d->findChild<QListWidget *>("1000"));
            d->findChild<QPushButton *>("2")->click();
        },
    });
    EXPECT_EQ(X11(), 0);
    EXPECT_EQ(X13(nullptr, 0), TW_ERR_NOT_CONFIGURED);
    EXPECT_TRUE(shown.startsWith("The output device:\nLoopback Out 6\n"));
    EXPECT_TRUE(secondTime.isEmpty());
    EXPECT_EQ(config(), "D0");
}

} // namespace
