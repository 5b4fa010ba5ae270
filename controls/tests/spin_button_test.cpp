// The spin button driven through real clicks, typing and messages in an offscreen window.
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "qvlylib/control_parent.h"
#include "qvlylib/spin_button.h"
#include "test_app.h"

using namespace testing_support;

namespace {

// A dialog-like parent that records what its controls report, in the classic form.
class Parent : public QWidget, public QVControlParent {
public:
    // Both kinds of report share these fields. For QV_WM_COMMAND, wParam is the control id and the
    // high 16 bits of lParam hold the SPN_ code; for the scroll messages, wParam is the scroll
    // code and the low 16 bits of lParam hold the position.
    struct Message {
        unsigned message;
        quintptr wParam;
        qintptr lParam;
    };
    std::vector<Message> messages;
    // Optional hook that lets a test answer a report while the control is still waiting inside the
    // call. When it is empty, messages are just recorded.
    std::function<void(QWidget *, unsigned, quintptr, qintptr)> onMessage;

    void controlMessage(QWidget *control, unsigned message, quintptr wParam, qintptr lParam) override
    {
        // Recorded before the hook runs, because the hook may send messages back to the spin and
        // so re-enter this method. The outer report then stays ahead of the nested ones in the
        // list.
        messages.push_back({message, wParam, lParam});
        if (onMessage)
            onMessage(control, message, wParam, lParam);
    }
    std::vector<int> commandCodes() const
    {
        std::vector<int> codes;
        for (const Message &m : messages)
            if (m.message == QV_WM_COMMAND)
                codes.push_back(static_cast<int>(m.lParam >> 16));
        return codes;
    }
    // (code, position) of every scroll message.
    std::vector<std::pair<int, int>> scrolls() const
    {
        std::vector<std::pair<int, int>> out;
        for (const Message &m : messages)
            if (m.message == QV_WM_VSCROLL || m.message == QV_WM_HSCROLL)
                out.emplace_back(static_cast<int>(m.wParam), static_cast<qint16>(m.lParam & 0xFFFF));
        return out;
    }
};

// GoogleTest builds a new fixture object for each test, so every test starts with its own parent
// and an empty message list. Spins and fields made by the helpers belong to that parent and go
// with it unless a test deletes them earlier.
class SpinButton : public WidgetTest {
protected:
    void SetUp() override
    {
        app();
        parent.resize(200, 100);
        parent.show();
        // A fatal failure here makes GoogleTest skip the test body, so no test clicks or grabs a
        // window that did not appear.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // A spin of 15 x 20 pixels (vertical) or 30 x 12 (horizontal) at (100, 10).
    QVSpinButton *makeSpin(quint32 style, int id = 7)
    {
        // The sizes matter to the tests, which give click points and pixels as fixed numbers: a
        // height of 20 puts the middle row at 10, and a width of 30 puts the middle column at 15.
        const QRect g = (style & SPS_VERTICAL) ? QRect(100, 10, 15, 20) : QRect(100, 10, 30, 12);
        auto *s = new QVSpinButton(style, g, &parent, id);
        s->show();
        return s;
    }
    // Places the field directly against the spin's left edge, so the spin must exist first. A test
    // that wants the field filled calls setPosition after this.
    QLineEdit *makeBuddy(QVSpinButton *spin)
    {
        auto *e = new QLineEdit(&parent);
        e->setGeometry(spin->x() - 40, spin->y(), 40, spin->height());
        e->show();
        // The pointer is converted to QWidget * before it becomes an integer, because the message
        // carries a QWidget address and the integer itself keeps no type. SPM_GETBUDDY results are
        // compared with the same conversion.
        spin->sendMessage(SPM_SETBUDDY, reinterpret_cast<quintptr>(static_cast<QWidget *>(e)));
        return e;
    }
    // Sends a press and a release, so one click yields both the step and the SPN_RELEASED that
    // ends it.
    static void click(QWidget *w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at); }

    Parent parent;
};

TEST_F(SpinButton, NewSpinHasRangeZeroToNineAndPositionFive)
{
    QVSpinButton *spin = makeSpin(SPS_VERTICAL);
    // A range travels in one number with the minimum in the low 16 bits and the maximum in the
    // high 16 bits; the shift binds tighter than the |, so this is 0 and 9.
    EXPECT_EQ(spin->sendMessage(SPM_GETRANGE), 0 | 9 << 16);
    EXPECT_EQ(spin->sendMessage(SPM_GETPOS), 5);
    // The hidden bit is masked out because it follows the widget's visibility, which is not under
    // test here; all other state bits must be clear.
    EXPECT_EQ(spin->state() & ~QVSpinButton::StateHidden, 0);
    EXPECT_EQ(spin->sendMessage(SPM_GETBUDDY), 0);
    EXPECT_EQ(spin->sendMessage(SPM_GETSTEP), 0);
}

TEST_F(SpinButton, CreationNormalisesTheStyle)
{
    struct Row {
        const char *name;
        quint32 style;
        QRect geometry;
        quint32 expectedStyle;
        // The attach row keeps the right edge where it was: 10 + 16 = 26 before and 11 + 15 = 26
        // after, so the lost pixel comes off the left side.
        QRect expectedGeometry;
    } rows[] = {
        {"0x0002 dropped with vertical", 0x0003, {10, 10, 15, 20}, 0x0001, {10, 10, 15, 20}},
        {"0x0002 kept without vertical", 0x0002, {10, 10, 30, 12}, 0x0002, {10, 10, 30, 12}},
        {"allow-empty dropped without buddy", 0x0041, {10, 10, 15, 20}, 0x0001, {10, 10, 15, 20}},
        {"allow-empty kept with buddy", 0x0061, {10, 10, 15, 20}, 0x0061, {10, 10, 15, 20}},
        {"attach makes an even width odd", 0x00B5, {10, 10, 16, 20}, 0x00B5, {11, 10, 15, 20}},
        {"attach leaves an odd width", 0x00B5, {10, 10, 15, 20}, 0x00B5, {10, 10, 15, 20}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Lives on the stack and is destroyed at the end of each pass, when Qt takes it out of the
        // parent's child list, so the parent does not delete it a second time.
        QVSpinButton spin(r.style, r.geometry, &parent);
        EXPECT_EQ(spin.spinStyle(), r.expectedStyle);
        EXPECT_EQ(spin.geometry(), r.expectedGeometry);
    }
}

// Which half increases, and which scroll message and code each half reports.
TEST_F(SpinButton, HalvesStepByStyle)
{
    struct Row {
        const char *name;
        quint32 style;
        QPoint at; // in the spin: vertical 15 x 20 (middle row 10), horizontal 30 x 12 (middle column 15)
        unsigned message;
        // The code names the half, not the direction: upper or left reports 0 and lower or right
        // reports 1, even when SPS_UPINCREASES swaps which of them counts up. The direction shows
        // in the position.
        int code;
        int position; // from 5
    } rows[] = {
        {"vertical: lower half increases", SPS_VERTICAL, {7, 15}, QV_WM_VSCROLL, 1, 6},
        {"vertical: upper half decreases", SPS_VERTICAL, {7, 4}, QV_WM_VSCROLL, 0, 4},
        {"vertical: the middle row is the upper half", SPS_VERTICAL, {7, 10}, QV_WM_VSCROLL, 0, 4},
        {"vertical: the row below the middle is the lower half", SPS_VERTICAL, {7, 11}, QV_WM_VSCROLL, 1, 6},
        {"vertical up-increases: upper half increases", SPS_VERTICAL | SPS_UPINCREASES, {7, 4}, QV_WM_VSCROLL, 0, 6},
        {"vertical up-increases: lower half decreases", SPS_VERTICAL | SPS_UPINCREASES, {7, 15}, QV_WM_VSCROLL, 1, 4},
        {"horizontal: right half increases", 0, {22, 6}, QV_WM_HSCROLL, 1, 6},
        {"horizontal: left half decreases", 0, {7, 6}, QV_WM_HSCROLL, 0, 4},
        {"horizontal up-increases: left half increases", SPS_UPINCREASES, {7, 6}, QV_WM_HSCROLL, 0, 6},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared before the spin is made, so a message sent during creation would also spoil the
        // count of two below.
        parent.messages.clear();
        QVSpinButton *spin = makeSpin(r.style);
        std::vector<std::pair<int, int>> signalled;
        // The lambda holds a reference to the local vector, which is fine because the spin is
        // deleted at the end of the pass, before the vector goes out of scope.
        QObject::connect(spin, &QVSpinButton::scrollNotify,
                         [&](int code, int pos) { signalled.emplace_back(code, pos); });
        click(spin, r.at);
        // Must be fatal, since the checks below index messages[0] and messages[1]. The two are the
        // scroll report from the press and the SPN_RELEASED command from the release.
        ASSERT_EQ(parent.messages.size(), 2u);
        EXPECT_EQ(parent.messages[0].message, r.message);
        EXPECT_EQ(parent.scrolls(), (std::vector<std::pair<int, int>>{{r.code, r.position}}));
        EXPECT_EQ(signalled, parent.scrolls()) << "the signal carries the same numbers";
        EXPECT_EQ(parent.commandCodes(), std::vector<int>{SPN_RELEASED});
        EXPECT_EQ(parent.messages[1].wParam, 7u) << "WM_COMMAND carries the control id";
        delete spin;
    }
}

// At the maximum of 16 a further step up changes nothing. Without SPS_QUIETLIMIT the parent still
// hears code 1 with the unchanged position 16; with it there is no scroll report.
TEST_F(SpinButton, QuietLimitSendsNothingAtTheLimit)
{
    for (bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        QVSpinButton *spin = makeSpin(SPS_VERTICAL | (quiet ? quint32(SPS_QUIETLIMIT) : 0u));
        spin->setRange(1, 16);
        spin->setPosition(16);
        parent.messages.clear();
        click(spin, {7, 15}); // the lower half increases
        if (quiet)
            EXPECT_TRUE(parent.scrolls().empty());
        else
            EXPECT_EQ(parent.scrolls(), (std::vector<std::pair<int, int>>{{1, 16}}));
        EXPECT_EQ(spin->storedPosition(), 16);
        delete spin;
    }
}

TEST_F(SpinButton, HoldingRepeatsAfter400msThenEvery50ms)
{
    QVSpinButton *spin = makeSpin(SPS_VERTICAL);
    spin->setRange(0, 100);
    spin->setPosition(10);
    parent.messages.clear();
    auto tick = [&] {
        // Delivers the timer event directly instead of waiting for the clock. The Qt id is read
        // anew on each tick because the first tick replaces the initial timer with the repeating
        // one, and an old id would no longer match.
        QTimerEvent e(spin->pendingTimerQtId());
        QCoreApplication::sendEvent(spin, &e);
    };
    QTest::mousePress(spin, Qt::LeftButton, Qt::NoModifier, {7, 15});
    EXPECT_EQ(spin->storedPosition(), 11) << "one step at once";
    // pendingTimer tells which phase the hold is in: the first delay, the repeat, or 0 for none.
    // The press itself makes the first step and starts the first delay.
    EXPECT_EQ(spin->pendingTimer(), SPIN_TIMER_FIRST);
    tick();
    EXPECT_EQ(spin->storedPosition(), 12);
    EXPECT_EQ(spin->pendingTimer(), SPIN_TIMER_REPEAT);
    tick();
    tick();
    EXPECT_EQ(spin->storedPosition(), 14);
    // Outside the pressed half the ticks make no steps; back inside they do again.
    QTest::mouseMove(spin, {7, 3});
    // The hold is suspended here, not ended: the pointer is in the other half with the button
    // still down, so the timer goes on and its ticks are ignored until the pointer returns.
    EXPECT_TRUE(spin->state() & QVSpinButton::StatePointerOutside);
    tick();
    EXPECT_EQ(spin->storedPosition(), 14);
    QTest::mouseMove(spin, {7, 16});
    EXPECT_FALSE(spin->state() & QVSpinButton::StatePointerOutside);
    tick();
    EXPECT_EQ(spin->storedPosition(), 15);
    QTest::mouseRelease(spin, Qt::LeftButton, Qt::NoModifier, {7, 16});
    EXPECT_EQ(spin->pendingTimer(), 0);
    EXPECT_EQ(parent.commandCodes(), std::vector<int>{SPN_RELEASED});
    // One report per step made: 11 on the press, then 12, 13, 14 and, after the pointer came back,
    // 15. The tick outside the half adds none.
    EXPECT_EQ(parent.scrolls().size(), 5u);
}

// Cancelling must stop the repeat timer and still send SPN_RELEASED, so a parent waiting for the
// end of the hold gets it without a mouse release.
TEST_F(SpinButton, CancelModeEndsTracking)
{
    QVSpinButton *spin = makeSpin(SPS_VERTICAL);
    QTest::mousePress(spin, Qt::LeftButton, Qt::NoModifier, {7, 15});
    parent.messages.clear();
    spin->sendMessage(QV_WM_CANCELMODE);
    EXPECT_EQ(spin->pendingTimer(), 0);
    EXPECT_EQ(parent.commandCodes(), std::vector<int>{SPN_RELEASED});
    // Balances the simulated press so the button is not left down for whatever runs next.
    QTest::mouseRelease(spin, Qt::LeftButton, Qt::NoModifier, {7, 15});
}

// The toolbar's tempo field: range 8..350, buddy, no clamping.
TEST_F(SpinButton, TypingAValueAboveTheRangeIsReportedNotStored)
{
    QVSpinButton *spin = makeSpin(0x05B5);
    QLineEdit *edit = makeBuddy(spin);
    spin->setRange(8, 350);
    spin->setPosition(120);
    ASSERT_EQ(edit->text(), "120");
    parent.messages.clear();

    // Pasting puts the whole number in with one change, after selectAll so that it replaces 120
    // instead of being added to it.
    QApplication::clipboard()->setText(QStringLiteral("400"));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(edit->text(), "400");
    EXPECT_TRUE(parent.commandCodes().empty()) << "typed text waits for Enter or leaving";
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(parent.commandCodes(), std::vector<int>{SPN_OUTOFRANGE});
    // Checked with storedPosition because SPM_GETPOS would itself take the 400 from the field,
    // clamp it and store it, as the end of this test shows.
    EXPECT_EQ(spin->storedPosition(), 120);
    EXPECT_EQ(spin->sendMessage(SPM_ISOUTOFRANGE), 1);

    // Leaving the field keeps the text while the value is out of range.
    spin->sendMessage(QV_WM_COMMAND, 0, static_cast<qintptr>(QV_EN_KILLFOCUS) << 16);
    // Neither Enter nor leaving rewrites the text here, so the user can still see and correct what
    // was typed. A clamping field behaves differently, see
    // ClampingBuddyRewritesInvalidAndOutOfRangeText.
    EXPECT_EQ(edit->text(), "400");

    // Reading the position takes 400, clamps and stores 350, and rewrites the field.
    parent.messages.clear();
    EXPECT_EQ(spin->sendMessage(SPM_GETPOS), 350);
    EXPECT_EQ(edit->text(), "350");
    EXPECT_EQ(spin->storedPosition(), 350);
    EXPECT_TRUE(parent.commandCodes().empty());
}

// A click while the field holds a number outside the range (reported, or only typed)
// steps from that number into the range, and the field shows what is stored.
TEST_F(SpinButton, ClickOnAnOutOfRangeFieldShowsWhatItStores)
{
    struct Row {
        const char *name;
        const char *typed;
        bool entered; // Enter pressed first: the out-of-range bit is set
        QPoint at;    // upper half increases
        // The step is taken from the typed number and the result is then brought into the range:
        // 400 - 1 = 399 gives 350, 3 + 1 = 4 gives 8, 99 + 1 = 100 stays. Text that is no number
        // has nothing to step from, and counting up lands on the minimum, 8.
        int stored;
    } rows[] = {
        {"reported above, clicked down", "400", true, {7, 15}, 350},
        {"reported above, clicked up", "400", true, {7, 4}, 350},
        {"reported below, clicked up", "3", true, {7, 4}, 8},
        {"typed above, clicked up", "900", false, {7, 4}, 350},
        {"typed in range, clicked up", "99", false, {7, 4}, 100},
        {"reported as no number, clicked up", "x", true, {7, 4}, 8},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QVSpinButton *spin = makeSpin(0x05B5);
        QLineEdit *edit = makeBuddy(spin);
        spin->setRange(8, 350);
        spin->setPosition(120);
        edit->selectAll();
        QTest::keyClicks(edit, r.typed);
        if (r.entered) {
            QTest::keyClick(edit, Qt::Key_Return);
            ASSERT_EQ(spin->sendMessage(SPM_ISOUTOFRANGE), 1);
        }
        // Drops the SPN_OUTOFRANGE that Enter produced, so the same two commands are expected from
        // the click whether or not Enter came first.
        parent.messages.clear();
        click(spin, r.at);
        EXPECT_EQ(spin->storedPosition(), r.stored);
        EXPECT_EQ(edit->text(), QString::number(r.stored));
        EXPECT_EQ(spin->sendMessage(SPM_ISOUTOFRANGE), 0);
        EXPECT_EQ(parent.commandCodes(), (std::vector<int>{SPN_VALUECHANGED, SPN_RELEASED}));
        // The spin goes before the field, so it does not outlive the buddy it points to.
        delete spin;
        delete edit;
    }
}

TEST_F(SpinButton, TypingInRangeStoresAndNotifies)
{
    QVSpinButton *spin = makeSpin(0x05B5);
    QLineEdit *edit = makeBuddy(spin);
    spin->setRange(8, 350);
    spin->setPosition(120);
    parent.messages.clear();
    // Position 3 is the end of "120", so Backspace removes the 0 and the next digit is added after
    // "12".
    edit->setCursorPosition(3);
    QTest::keyClick(edit, Qt::Key_Backspace); // "12": on the way to "125"
    EXPECT_EQ(edit->text(), "12");
    QTest::keyClick(edit, Qt::Key_5); // "125"
    // Taking "12" at once would have been a valid value in 8..350 and would have reported a tempo
    // nobody meant, so the text counts only once it is confirmed.
    EXPECT_EQ(spin->storedPosition(), 120) << "not taken digit by digit";
    EXPECT_TRUE(parent.commandCodes().empty());
    // This is the keypad key; other tests use Key_Return, and both confirm the text.
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(spin->storedPosition(), 125);
    EXPECT_EQ(parent.commandCodes(), (std::vector<int>{SPN_VALUECHANGED}));
    EXPECT_EQ(edit->text(), "125") << "a valid text equal to the value is left alone";
    QTest::keyClick(edit, Qt::Key_0); // "1250": out of range
    // Stands in for the field losing the focus, with the notification code in the high 16 bits of
    // lParam. Leaving checks the text just as Enter does, so 1250 is reported without a key press.
    spin->sendMessage(QV_WM_COMMAND, 0, static_cast<qintptr>(QV_EN_KILLFOCUS) << 16);
    EXPECT_EQ(spin->storedPosition(), 125);
    EXPECT_EQ(parent.commandCodes().back(), SPN_OUTOFRANGE);
    EXPECT_EQ(edit->text(), "1250") << "left as typed while out of range";
}

TEST_F(SpinButton, ClampingBuddyRewritesInvalidAndOutOfRangeText)
{
    QVSpinButton *spin = makeSpin(0x00B5); // a dialog field: clamps
    QLineEdit *edit = makeBuddy(spin);
    spin->setRange(1, 16);
    spin->setPosition(4);
    edit->selectAll();
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(edit->text(), "x");
    spin->sendMessage(QV_WM_COMMAND, 0, static_cast<qintptr>(QV_EN_KILLFOCUS) << 16);
    // "x" gives no value to clamp, so the field goes back to the stored 4. "99" further down is a
    // number, so it is clamped to 16 and stored.
    EXPECT_EQ(edit->text(), "4") << "an invalid text is replaced by the position on leaving";
    edit->selectAll();
    QTest::keyClicks(edit, "9");
    EXPECT_EQ(edit->text(), "9");
    QTest::keyClicks(edit, "9");
    EXPECT_EQ(edit->text(), "99");
    QTest::keyClick(edit, Qt::Key_Return); // "99" is clamped to 16
    EXPECT_EQ(edit->text(), "16");
    EXPECT_EQ(spin->storedPosition(), 16);
}

TEST_F(SpinButton, ClickOnBuddyFieldStepsTheText)
{
    QVSpinButton *spin = makeSpin(0x00B5); // vertical, upper half increases
    QLineEdit *edit = makeBuddy(spin);
    spin->setRange(1, 16);
    spin->setPosition(4);
    parent.messages.clear();
    click(spin, {7, 4});
    // The step starts from the text 4 and goes to both places, the field and the stored position,
    // which must agree afterwards.
    EXPECT_EQ(edit->text(), "5");
    EXPECT_EQ(spin->storedPosition(), 5);
    EXPECT_EQ(parent.commandCodes(), (std::vector<int>{SPN_VALUECHANGED, SPN_RELEASED}));
    EXPECT_TRUE(parent.scrolls().empty()) << "a buddy spin reports by WM_COMMAND only";
    EXPECT_EQ(edit->selectedText(), "5") << "the new text is selected";
}

// With SPS_PARENTTEXT the spin does not read or write the field itself. It sends SPN_GETVALUE, and
// the parent answers with SPM_SETVALUE before returning; it sends SPN_SETTEXT, and the parent
// fetches the position and writes the text. A click on "#3" thus reads 3, steps to 4 and has "#4"
// written.
TEST_F(SpinButton, ParentConvertsTextWithParentTextStyle)
{
    QVSpinButton *spin = makeSpin(SPS_VERTICAL | SPS_BUDDY | SPS_PARENTTEXT);
    QLineEdit *edit = makeBuddy(spin);
    std::vector<int> stepsSeen;
    // The parent shows the value as "#n".
    parent.onMessage = [&](QWidget *, unsigned message, quintptr, qintptr lParam) {
        if (message != QV_WM_COMMAND)
            return;
        const int code = static_cast<int>(lParam >> 16);
        if (code == SPN_GETVALUE) {
            // During this notification SPM_GETSTEP tells the parent which step the spin is about
            // to make, 1 or -1. It has to be asked here, since it is 0 again once the click is
            // over.
            stepsSeen.push_back(static_cast<int>(spin->sendMessage(SPM_GETSTEP)));
            const QString t = edit->text();
            bool ok = t.startsWith('#');
            const int v = t.mid(1).toInt(&ok);
            // wParam says whether the text could be read and lParam carries the value.
            spin->sendMessage(SPM_SETVALUE, ok ? 1 : 0, v);
        } else if (code == SPN_SETTEXT) {
            // Relies on the spin having taken the new position before it sends SPN_SETTEXT;
            // otherwise the field would show the old number.
            edit->setText('#' + QString::number(spin->sendMessage(SPM_GETPOS)));
        }
    };
    spin->setPosition(3);
    EXPECT_EQ(edit->text(), "#3");
    click(spin, {7, 15}); // lower half increases
    EXPECT_EQ(edit->text(), "#4");
    EXPECT_EQ(spin->storedPosition(), 4);
    EXPECT_EQ(stepsSeen.back(), 1);
    click(spin, {7, 4});
    EXPECT_EQ(edit->text(), "#3");
    EXPECT_EQ(stepsSeen.back(), -1);
    EXPECT_EQ(spin->sendMessage(SPM_GETSTEP), 0) << "outside a text notification";
}

TEST_F(SpinButton, EmptyBuddyWhenAllowed)
{
    // SPS_BUDDY is needed as well, because creation drops the allow-empty style from a spin
    // without it.
    QVSpinButton *spin = makeSpin(SPS_VERTICAL | SPS_BUDDY | SPS_ALLOWEMPTY);
    QLineEdit *edit = makeBuddy(spin);
    spin->setPosition(5);
    parent.messages.clear();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(spin->sendMessage(SPM_ISEMPTY), 0) << "not before Enter";
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(spin->sendMessage(SPM_ISEMPTY), 1);
    EXPECT_EQ(parent.commandCodes(), std::vector<int>{SPN_VALUECHANGED});
    // Leaving the field keeps it empty.
    spin->sendMessage(QV_WM_COMMAND, 0, static_cast<qintptr>(QV_EN_KILLFOCUS) << 16);
    EXPECT_EQ(edit->text(), "");
    // SPM_SETPOS fills it again.
    spin->setPosition(7);
    EXPECT_EQ(edit->text(), "7");
    EXPECT_EQ(spin->sendMessage(SPM_ISEMPTY), 0);
    // Emptying by message returns 0 and clears the field at once, whereas an empty text typed by
    // the user waits for Enter.
    EXPECT_EQ(spin->sendMessage(SPM_SETEMPTY), 0);
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(spin->sendMessage(SPM_ISEMPTY), 1);
}

TEST_F(SpinButton, ClickOnAnEmptyFieldLandsOnTheLimit)
{
    QVSpinButton *spin = makeSpin(SPS_VERTICAL | SPS_BUDDY | SPS_ALLOWEMPTY);
    QLineEdit *edit = makeBuddy(spin);
    spin->setRange(1, 16);
    // Done before the list is cleared, so the two commands compared below come from the click
    // alone.
    spin->sendMessage(SPM_SETEMPTY);
    parent.messages.clear();
    click(spin, {7, 15}); // counting up from no value starts at the minimum
    EXPECT_EQ(spin->storedPosition(), 1);
    EXPECT_EQ(edit->text(), "1");
    EXPECT_EQ(spin->sendMessage(SPM_ISEMPTY), 0);
    EXPECT_EQ(parent.commandCodes(), (std::vector<int>{SPN_VALUECHANGED, SPN_RELEASED}));
    spin->sendMessage(SPM_SETEMPTY);
    click(spin, {7, 4}); // counting down starts at the maximum
    // The stored position was 1 from the first click, so landing on 16 shows that an empty field
    // ignores the value stored before it.
    EXPECT_EQ(spin->storedPosition(), 16);
    EXPECT_EQ(edit->text(), "16");
}

TEST_F(SpinButton, SetRangeRules)
{
    QVSpinButton *spin = makeSpin(SPS_VERTICAL | SPS_NOTIFYSET);
    parent.messages.clear();
    // The packed range is minimum 3, maximum 1. It is refused as a whole: the old range stays and
    // the parent hears nothing.
    EXPECT_EQ(spin->sendMessage(SPM_SETRANGE, 0, 3 | 1 << 16), -1) << "maximum below minimum";
    EXPECT_EQ(spin->sendMessage(SPM_GETRANGE), 0 | 9 << 16);
    EXPECT_TRUE(parent.messages.empty());

    // Position 5 outside 10..20: it becomes 15, shown as by SPM_SETPOS, then code 1.
    EXPECT_EQ(spin->sendMessage(SPM_SETRANGE, 0, 10 | 20 << 16), 0 | 9 << 16);
    // The position goes to the middle of the new range, (10 + 20) / 2 = 15, not to the nearer end,
    // 10. A successful call returns the previous range in packed form.
    EXPECT_EQ(spin->storedPosition(), 15);
    EXPECT_EQ(parent.scrolls(), (std::vector<std::pair<int, int>>{{SPN_SCROLL_SET, 15}}));
    EXPECT_EQ(parent.commandCodes(), std::vector<int>{SPN_RANGECHANGED});

    // Negative ends are 16-bit signed.
    EXPECT_EQ(spin->sendMessage(SPM_SETRANGE, 0, static_cast<quint16>(-5) | 5 << 16), 10 | 20 << 16);
    // The minimum was sent as 0xFFFB. Without the quint16 cast, the sign bits of -5 would fill the
    // high word too and overwrite the maximum.
    EXPECT_EQ(spin->minimum(), -5);
}

TEST_F(SpinButton, SetRangeWithoutClampingReportsTheOldPosition)
{
    QVSpinButton *spin = makeSpin(SPS_VERTICAL | SPS_NOCLAMP);
    parent.messages.clear();
    spin->setRange(10, 20);
    // With SPS_NOCLAMP the default position 5 survives a range it does not fit; the spin is marked
    // out of range and says so before it reports the range change.
    EXPECT_EQ(spin->storedPosition(), 5);
    EXPECT_EQ(spin->sendMessage(SPM_ISOUTOFRANGE), 1);
    EXPECT_EQ(parent.commandCodes(), (std::vector<int>{SPN_OUTOFRANGE, SPN_RANGECHANGED}));
}

TEST_F(SpinButton, SetPosRules)
{
    struct Row {
        const char *name;
        quint32 style;
        int value;
        // SPM_SETPOS returns the position held before the call, 5 on a new spin, or -1 when a spin
        // that does not clamp refuses the value and keeps its position.
        int result;
        int position;
        bool notified;
    } rows[] = {
        {"in range", SPS_VERTICAL, 7, 5, 7, false},
        {"clamped", SPS_VERTICAL, 30, 5, 9, false},
        {"negative clamped", SPS_VERTICAL, -3, 5, 0, false},
        {"no clamp: refused", SPS_VERTICAL | SPS_NOCLAMP, 30, -1, 5, false},
        {"notify set", SPS_VERTICAL | SPS_NOTIFYSET, 2, 5, 2, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        QVSpinButton *spin = makeSpin(r.style);
        parent.messages.clear();
        // The value is sent as 16 bits, so -3 travels as 65533. The expected 0 shows that the spin
        // reads it as signed; read as unsigned it would be clamped to 9.
        EXPECT_EQ(spin->sendMessage(SPM_SETPOS, static_cast<quint16>(r.value)), r.result);
        EXPECT_EQ(spin->sendMessage(SPM_GETPOS), r.position);
        if (r.notified)
            EXPECT_EQ(parent.scrolls(), (std::vector<std::pair<int, int>>{{SPN_SCROLL_SET, r.position}}));
        else
            EXPECT_TRUE(parent.messages.empty());
        delete spin;
    }
}

TEST_F(SpinButton, BuddyIsKeptOnlyWithBuddyStyleAndFollowsEnabling)
{
    QVSpinButton *plain = makeSpin(SPS_VERTICAL);
    QLineEdit other(&parent);
    EXPECT_EQ(plain->sendMessage(SPM_SETBUDDY, reinterpret_cast<quintptr>(static_cast<QWidget *>(&other))), 0);
    EXPECT_EQ(plain->buddy(), nullptr);

    QVSpinButton *spin = makeSpin(0x00B5);
    QLineEdit *edit = makeBuddy(spin);
    EXPECT_EQ(spin->sendMessage(SPM_GETBUDDY), reinterpret_cast<qintptr>(static_cast<QWidget *>(edit)));
    // A zero handle neither removes nor replaces the buddy, and the call returns the one still in
    // place.
    EXPECT_EQ(spin->sendMessage(SPM_SETBUDDY, 0), reinterpret_cast<qintptr>(static_cast<QWidget *>(edit)))
        << "not a window: ignored";
    spin->setEnabled(false);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(spin->state() & QVSpinButton::StateDisabled);
    spin->setEnabled(true);
    EXPECT_TRUE(edit->isEnabled());
}

TEST_F(SpinButton, AttachedSpinOverlapsItsBuddysBorder)
{
    // The width is already odd, so creation leaves x at 100 and the field's right edge, 60 + 40,
    // meets it exactly. Setting the buddy then moves the spin one pixel left, over the field's
    // border.
    auto *spin = new QVSpinButton(0x00B5, QRect(100, 10, 15, 20), &parent);
    auto *edit = new QLineEdit(&parent);
    edit->setGeometry(60, 10, 40, 20); // right edge meets the spin's left edge
    spin->setBuddy(edit);
    EXPECT_EQ(spin->x(), 99);
}

// An attached spin draws a one-pixel border of its own (frame colour left and top, face
// right and bottom) and a line around itself on its parent: shadow outside the left and
// top, highlight outside the right and bottom.
TEST_F(SpinButton, AttachedSpinDrawsItsBorderOnTheParent)
{
    makeSpin(0x00B5); // 15 x 20 at (100, 10)
    // The parent is grabbed, not the spin, because the outer lines lie outside the spin's own
    // area. The spin covers columns 100 to 114 and rows 10 to 29, so 99, 115, 9 and 30 are the
    // first pixels beyond it.
    const QImage img = grab(&parent);
    EXPECT_EQ(pixel(img, 99, 20), kShadow) << "outside the left edge";
    EXPECT_EQ(pixel(img, 107, 9), kShadow) << "outside the top edge";
    EXPECT_EQ(pixel(img, 115, 20), kHighlight) << "outside the right edge";
    EXPECT_EQ(pixel(img, 107, 30), kHighlight) << "outside the bottom edge";
    EXPECT_EQ(pixel(img, 100, 20), kBlack) << "own frame line on the left";
    EXPECT_EQ(pixel(img, 107, 10), kBlack) << "own frame line on the top";
    EXPECT_EQ(pixel(img, 114, 20), kFace) << "own face line on the right";
    EXPECT_EQ(pixel(img, 98, 20), kFace) << "two pixels out: the parent's own background";
}

TEST_F(SpinButton, KeepFocusLeavesTheFocus)
{
    parent.activateWindow();
    // Qt reports a focus widget only for an active window, so the check below would see null
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    QLineEdit elsewhere(&parent);
    elsewhere.show();
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keep focus" : "take focus");
        QVSpinButton *spin = makeSpin(0x00B5 | (keep ? quint32(SPS_KEEPFOCUS) : 0u));
        QLineEdit *edit = makeBuddy(spin);
        // Set again on every pass, because the pass without SPS_KEEPFOCUS leaves the focus in the
        // buddy.
        elsewhere.setFocus();
        click(spin, {7, 4});
        EXPECT_EQ(QApplication::focusWidget(), keep ? &elsewhere : edit);
        delete spin;
        delete edit;
    }
}

// Pixels of the painted control, at places computed from its size: a vertical spin of
// 15 x 20 has its halves above and below row 10, each with a one-pixel 3-D edge.
TEST_F(SpinButton, PaintsTwoRaisedHalvesAndPressedHalf)
{
    QVSpinButton *spin = makeSpin(SPS_VERTICAL);
    QImage img = grab(spin);
    EXPECT_EQ(pixel(img, 5, 0), kHighlight) << "upper half: highlight on top";
    EXPECT_EQ(pixel(img, 0, 5), kHighlight) << "upper half: highlight on the left";
    EXPECT_EQ(pixel(img, 14, 5), kShadow) << "upper half: shadow on the right";
    EXPECT_EQ(pixel(img, 5, 9), kShadow) << "upper half: shadow at the bottom";
    EXPECT_EQ(pixel(img, 5, 10), kBlack) << "separator on the middle row";
    EXPECT_EQ(pixel(img, 5, 11), kHighlight) << "lower half: highlight on top";
    EXPECT_EQ(pixel(img, 3, 3), kFace);
    // Arrows: 7 wide and 4 deep, centred in the half: the upper one spans columns 4-10
    // and rows 3-6 of the 15 x 10 upper half, its tip on top.
    EXPECT_EQ(pixel(img, 7, 3), kBlack) << "tip of the upper arrow";
    EXPECT_EQ(pixel(img, 7, 2), kFace) << "one pixel above the tip";
    EXPECT_EQ(pixel(img, 4, 6), kBlack) << "base of the upper arrow";
    EXPECT_EQ(pixel(img, 3, 6), kFace) << "one pixel left of the base";
    // The lower half has rows 11 to 19, nine in all. The four-row arrow starts at 11 + (9 - 4) / 2
    // = 13 and points down, so its tip is on row 16.
    EXPECT_EQ(pixel(img, 7, 16), kBlack) << "tip of the lower arrow";

    QTest::mousePress(spin, Qt::LeftButton, Qt::NoModifier, {7, 4});
    // Grabbed while the button is still held, since the sunken look lasts only as long as the
    // press. The tip moves from (7, 3) to (8, 4), which leaves face colour at its old place.
    img = grab(spin);
    EXPECT_EQ(pixel(img, 5, 0), kShadow) << "pressed: shadow on top, no highlight";
    EXPECT_EQ(pixel(img, 8, 4), kBlack) << "pressed: the arrow moves one pixel down and right";
    EXPECT_EQ(pixel(img, 7, 3), kFace);
    QTest::mouseRelease(spin, Qt::LeftButton, Qt::NoModifier, {7, 4});
    img = grab(spin);
    EXPECT_EQ(pixel(img, 5, 0), kHighlight);
}

TEST_F(SpinButton, DisabledArrowsAreEtched)
{
    QVSpinButton *spin = makeSpin(SPS_VERTICAL);
    spin->setEnabled(false);
    const QImage img = grab(spin);
    EXPECT_EQ(pixel(img, 7, 3), kShadow) << "the outline in shadow";
    // On row 4 the arrow spans columns 6 to 8, so column 7 is inside the outline and shows whether
    // it was filled.
    EXPECT_EQ(pixel(img, 7, 4), kFace) << "not filled";
    // The left end of the base is at (4, 6) in the shadow outline, so its highlight copy falls on
    // (5, 7), outside the arrow's own rows 3 to 6.
    EXPECT_EQ(pixel(img, 5, 7), kHighlight) << "the highlight outline one pixel down and right";
}

} // namespace
