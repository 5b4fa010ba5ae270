/*
 * Runs a two-half spin control that steps a 16-bit position and, with SPS_BUDDY, keeps a line edit
 * in agreement with it. Clicks and timer ticks come through press and doStep, typed text through
 * commitTypedText and set positions through setPosition; they meet in runUpdate, which settles the
 * value, rewrites the edit and notifies. A notification goes to a Qt signal, then to a
 * QVControlParent, and its handlers may destroy the spin or the buddy, hence the checks
 * afterwards. The paths share the flags in m_state. Attached spins also get lines outside their
 * own rectangle, drawn by an event filter on the parent.
 */
#include "qvlylib/spin_button.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

#include "qvlylib/control_parent.h"

namespace {

// The sign is taken from the 16-bit value, not the wider one: 0xFFFF gives -1.
qint16 lowWord(qintptr v) { return static_cast<qint16>(static_cast<quint16>(v & 0xFFFF)); }
qint16 highWord(qintptr v) { return static_cast<qint16>(static_cast<quint16>((v >> 16) & 0xFFFF)); }
qint32 makeLong(qint16 low, qint16 high)
{
    // Going through quint16 keeps a negative low word from spreading its sign bits into the high
    // one: low -1 and high 5 give 0x0005FFFF.
    return static_cast<qint32>(static_cast<quint32>(static_cast<quint16>(low)) |
                               static_cast<quint32>(static_cast<quint16>(high)) << 16);
}

// The classic dialog integer reader: blanks, an optional '-', decimal digits, trailing
// blanks; anything else, nothing at all, or a value outside 16 bits is not a number.
bool readDialogInt(const QString &text, int *value)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && text[i] == QLatin1Char('-')) {
        negative = true;
        ++i;
    }
    const int digitsStart = i;
    long v = 0;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        v = v * 10 + (text[i].unicode() - '0');
        // Stopping here keeps v from overflowing on a long row of digits. 32768 itself must pass,
        // since a minus sign may still turn it into -32768; without the sign the final range check
        // rejects it.
        if (v > 32768)
            return false;
        ++i;
    }
    // Catches empty text, a lone "-" and a blank between the sign and the digits.
    if (i == digitsStart)
        return false;
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    if (i != n)
        return false;
    if (negative)
        v = -v;
    if (v < -32768 || v > 32767)
        return false;
    *value = static_cast<int>(v);
    return true;
}

} // namespace

// Paints the outer lines of attached spins on their parent, after the parent's own
// painting: a shadow line outside the left and top edges and a highlight line outside the
// right and bottom edges of every attached spin among the parent's children.
class QVAttachBorderPainter : public QObject {
public:
    // The painter is a child of the widget it filters, so the two are destroyed together.
    explicit QVAttachBorderPainter(QWidget *parent) : QObject(parent)
    {
        setObjectName(QLatin1String(kName));
        parent->installEventFilter(this);
    }
    // One painter per parent is enough, since eventFilter goes through the attached spins afresh
    // at each paint; the object name tells whether one is already there.
    static void ensure(QWidget *parent)
    {
        if (!parent->findChild<QObject *>(QLatin1String(kName), Qt::FindDirectChildrenOnly))
            new QVAttachBorderPainter(parent);
    }
    static constexpr const char *kName = "qv_attach_border_painter";

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || watched != parent())
            return false;
        // The cast reaches event() through QObject, where it is public; in QWidget it is
        // protected. The direct call also goes past the event filters, so it does not come back
        // here.
        auto *w = static_cast<QWidget *>(watched);
        // Let the parent paint itself first, then draw over its result.
        static_cast<QObject *>(w)->event(event);
        QPainter p(w);
        for (QVSpinButton *spin : w->findChildren<QVSpinButton *>(QString(), Qt::FindDirectChildrenOnly))
            if ((spin->spinStyle() & SPS_ATTACH) && spin->isVisible())
                spin->paintAttachBorder(p);
        // The parent has already handled the event. Returning false would let it paint a second
        // time, over the new lines.
        return true;
    }
};

QVSpinButton::QVSpinButton(quint32 style, const QRect &geometry, QWidget *parent, int id)
    : QWidget(parent), m_style(style), m_id(id)
{
    // When both direction bits are given, vertical wins.
    if ((m_style & SPS_VERTICAL) && (m_style & SPS_HORZ_UNUSED))
        m_style &= ~quint32(SPS_HORZ_UNUSED);
    if ((m_style & SPS_ALLOWEMPTY) && !(m_style & SPS_BUDDY))
        m_style &= ~quint32(SPS_ALLOWEMPTY);
    QRect g = geometry;
    // An even width gives up its leftmost column while the right edge stays: x 10 with width 16
    // becomes x 11 with width 15. The inner width is then odd (13), and the 7-pixel arrow of a
    // vertical spin has 3 pixels on either side.
    if ((m_style & SPS_ATTACH) && g.width() % 2 == 0) {
        g.translate(1, 0);
        g.setWidth(g.width() - 1);
    }
    setGeometry(g);
    setFocusPolicy(Qt::NoFocus);
    // The whole client area is painted every time: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if ((m_style & SPS_ATTACH) && parent)
        QVAttachBorderPainter::ensure(parent);
}

QVSpinButton::~QVSpinButton() = default;

qintptr QVSpinButton::sendMessage(unsigned message, quintptr wParam, qintptr lParam)
{
    switch (message) {
    case SPM_GETRANGE:
        return makeLong(m_minimum, m_maximum);
    case SPM_SETRANGE:
        return setRange(lowWord(lParam), highWord(lParam));
    case SPM_GETPOS:
        return position();
    case SPM_SETPOS:
        return setPosition(lowWord(static_cast<qintptr>(wParam)));
    case SPM_GETBUDDY:
        return reinterpret_cast<qintptr>(static_cast<QWidget *>(m_buddy.data()));
    case SPM_SETBUDDY:
        return reinterpret_cast<qintptr>(setBuddy(reinterpret_cast<QWidget *>(wParam)));
    case SPM_ISEMPTY:
        return isEmpty() ? 1 : 0;
    case SPM_SETEMPTY:
        return setEmpty() ? 1 : 0;
    case SPM_ISOUTOFRANGE:
        return isOutOfRange() ? 1 : 0;
    case SPM_SETVALUE:
        setValue(wParam != 0, lowWord(lParam));
        return 0;
    case SPM_GETSTEP:
        return step();
    case QV_WM_COMMAND:
        // A parent can forward its edit notifications here, with the code in the high word of
        // lParam. The event filter reports the same focus loss; a repeat finds nothing left to
        // commit and just rewrites the text.
        if (buddy()) {
            const unsigned code = static_cast<quint16>(highWord(lParam));
            if (code == QV_EN_KILLFOCUS)
                buddyKillFocus();
            else if (code == QV_EN_UPDATE)
                buddyUpdate();
        }
        return 0;
    case QV_WM_CANCELMODE:
        cancelMode();
        return 0;
    default:
        return 0;
    }
}

int QVSpinButton::clampToRange(int v) const { return std::clamp(v, int(m_minimum), int(m_maximum)); }

qint32 QVSpinButton::setRange(int minimum, int maximum)
{
    // Both bounds wrap to 16 bits before they are compared, so 40000 counts as -25536. A maximum
    // below the minimum is refused with -1 and changes nothing.
    const qint16 lo = static_cast<qint16>(minimum), hi = static_cast<qint16>(maximum);
    if (hi < lo)
        return -1;
    const qint32 old = makeLong(m_minimum, m_maximum);
    // The bounds have to be stored before setPosition is called below, because it clamps against
    // them.
    m_minimum = lo;
    m_maximum = hi;
    // With SPS_NOCLAMP the old position is kept and flagged. Otherwise the spin goes to the
    // middle: position 500 under a new range of 0 to 100 becomes 50.
    if (m_position < lo || m_position > hi) {
        if (m_style & SPS_NOCLAMP) {
            m_state |= StateOutOfRange;
            notifyCommand(SPN_OUTOFRANGE);
        } else {
            setPosition((lo + hi) / 2);
        }
    }
    notifyCommand(SPN_RANGECHANGED);
    return old;
}

int QVSpinButton::position()
{
    // Reading the position can change it: the buddy's text is taken as the source, so this may
    // store a number, rewrite the text and notify. During a text notification the stored position
    // is returned instead, or a parent asking for it from its SPN_GETVALUE handler would trigger
    // the same notification again.
    if ((m_style & SPS_BUDDY) && buddy() && !(m_state & StateInTextNotify)) {
        m_step = 0;
        const BuddyValue b = readBuddy();
        if (b.valid) {
            // Clamped always, also with SPS_NOCLAMP; the out-of-range bit stays as it is.
            const int clamped = clampToRange(b.value);
            m_position = static_cast<qint16>(clamped);
            if (clamped != b.value)
                writeBuddy();
        } else if (m_style & SPS_NOCLAMP) {
            // Notifies only on entering the state, so a caller that polls the position is not told
            // repeatedly.
            if (!(m_state & StateOutOfRange)) {
                m_state |= StateOutOfRange;
                notifyCommand(SPN_OUTOFRANGE);
            }
        } else {
            // The text is no number, so the last stored position replaces it.
            writeBuddy();
        }
    }
    return m_position;
}

int QVSpinButton::setPosition(int value)
{
    int v = static_cast<qint16>(value);
    if (!(m_style & SPS_NOCLAMP))
        v = clampToRange(v);
    // Reached with a value outside the range only under SPS_NOCLAMP; position, flags and text then
    // stay as they were.
    if (v < m_minimum || v > m_maximum)
        return -1;
    const int old = m_position;
    m_position = static_cast<qint16>(v);
    // StateEmpty has to be cleared before runUpdate, since writeBuddy blanks the field while it is
    // set. Clearing m_edited drops half-typed text, so a later Enter or focus loss has nothing to
    // commit over the new position.
    m_state &= ~quint16(StateEmpty | StateOutOfRange);
    m_edited = false;
    runUpdate(SPN_SCROLL_SET);
    update();
    return old;
}

QWidget *QVSpinButton::setBuddy(QWidget *edit)
{
    QWidget *old = m_buddy.data();
    auto *line = qobject_cast<QLineEdit *>(edit);
    // Null, another kind of widget or a style without SPS_BUDDY leaves the present buddy in place;
    // the return value does not tell this from a successful change.
    if (!line || !(m_style & SPS_BUDDY))
        return old;
    // Released first, otherwise typing and focus changes in the former buddy would go on driving
    // this spin.
    if (m_buddy) {
        m_buddy->removeEventFilter(this);
        disconnect(m_buddy.data(), nullptr, this, nullptr);
    }
    m_buddy = line;
    // The filter catches the focus loss. Typing is taken from textEdited, which setText does not
    // emit, so text put in by writeBuddy never counts as the user's.
    line->installEventFilter(this);
    // A user's edit of the buddy is the edit control's EN_UPDATE of a modified text; it is
    // checked when the user presses Enter or leaves the field.
    connect(line, &QLineEdit::textEdited, this, [this] { buddyUpdate(); });
    connect(line, &QLineEdit::returnPressed, this, [this] { commitTypedText(); });
    line->setEnabled(isEnabled());
    // Applies only where the edit ends exactly at the spin: an edit at x 10 with width 50 pulls a
    // spin from x 60 to 59. Setting the same edit again finds 60 against 59 and does not move the
    // spin further.
    if ((m_style & SPS_ATTACH) && line->parentWidget() == parentWidget() &&
        line->geometry().x() + line->geometry().width() == geometry().x()) {
        // Overlap the buddy's right border by one pixel.
        move(x() - 1, y());
    }
    return old;
}

bool QVSpinButton::setEmpty()
{
    const bool was = m_state & StateEmpty;
    if ((m_style & SPS_ALLOWEMPTY) && (m_style & SPS_BUDDY)) {
        if (buddy())
            buddy()->setText(QString());
        // The flag is what makes writeBuddy keep the field blank; m_position holds its old number
        // meanwhile.
        m_state |= StateEmpty;
        m_edited = false;
    }
    return was;
}

bool QVSpinButton::isOutOfRange() const { return (m_style & SPS_NOCLAMP) && (m_state & StateOutOfRange); }

void QVSpinButton::setValue(bool valid, int value)
{
    // This is the parent's answer to SPN_GETVALUE. It has to come while that notification is
    // running, because readBuddy presets the answer before it and collects the result right after.
    if (!((m_style & SPS_PARENTTEXT) && (m_style & SPS_BUDDY)))
        return;
    if (valid)
        m_answer = static_cast<qint16>(value);
    else
        m_state |= StateInvalidText;
}

int QVSpinButton::step() const
{
    // The step is +1 when the value goes up, -1 when it goes down and 0 without a click, and is
    // visible only while the parent is converting between text and value.
    if ((m_style & SPS_PARENTTEXT) && (m_style & SPS_BUDDY) && (m_state & StateInTextNotify))
        return m_step;
    return 0;
}

// ---- Clicks and steps -------------------------------------------------------------------

QRect QVSpinButton::clientRect() const
{
    return (m_style & SPS_ATTACH) ? rect().adjusted(1, 1, -1, -1) : rect();
}

QRect QVSpinButton::halfRect(bool second) const
{
    // The middle pixel belongs to neither half and carries the dividing line: an inner height of
    // 21 gives rows 0 to 9, the line at 10 and rows 11 to 20. paintEvent computes the line the
    // same way, so the two must change together.
    const QRect c = clientRect();
    if (m_style & SPS_VERTICAL) {
        const int mid = c.height() / 2;
        return second ? QRect(c.left(), c.top() + mid + 1, c.width(), c.height() - mid - 1)
                      : QRect(c.left(), c.top(), c.width(), mid);
    }
    const int mid = c.width() / 2;
    return second ? QRect(c.left() + mid + 1, c.top(), c.width() - mid - 1, c.height())
                  : QRect(c.left(), c.top(), mid, c.height());
}

void QVSpinButton::press(const QPoint &pos)
{
    const QPoint p = pos - clientRect().topLeft();
    // A click on the dividing line itself counts for the first half.
    const bool second = (m_style & SPS_VERTICAL) ? p.y() > clientRect().height() / 2
                                                 : p.x() > clientRect().width() / 2;
    m_state &= ~quint16(StateFirstPressed | StateSecondPressed | StatePointerOutside);
    m_state |= second ? StateSecondPressed : StateFirstPressed;
    // The second half counts up, unless SPS_UPINCREASES exchanges the directions. The bool cast
    // reduces the style bit to 0 or 1 for the comparison.
    const bool increases = second != bool(m_style & SPS_UPINCREASES);
    update();
    QPointer<QVSpinButton> alive(this);
    if (m_state & (StateEmpty | StateOutOfRange)) {
        // From no value the first step lands on the limit it moves away from: the minimum
        // when counting up, the maximum when counting down. A number outside the range
        // steps from itself into the range (the update clamps every click).
        m_position = increases ? m_minimum : m_maximum;
        // Cleared before the update, so that writeBuddy shows the number instead of keeping the
        // field blank.
        m_state &= ~quint16(StateEmpty | StateOutOfRange);
        m_edited = false;
        runUpdate(second ? SPN_SCROLL_LOWER : SPN_SCROLL_UPPER);
    } else {
        doStep();
    }
    // A handler may have deleted the spin during the update; the timers are members and would be
    // gone with it.
    if (!alive)
        return;
    // One timer runs at a time: the delay started here, then the repeat that timerEvent starts in
    // its place.
    m_repeatTimer.stop();
    m_firstTimer.start(SPIN_FIRST_DELAY_MS, this);
}

void QVSpinButton::doStep()
{
    const bool second = m_state & StateSecondPressed;
    const bool increases = second != bool(m_style & SPS_UPINCREASES);
    const qint16 before = m_position;
    // The position stops at the limits instead of wrapping. When the buddy holds a number,
    // runUpdate steps that number and this result is replaced.
    if (increases) {
        if (m_position < m_maximum)
            ++m_position;
    } else if (m_position > m_minimum) {
        --m_position;
    }
    // At a limit SPS_QUIETLIMIT ends the step here; without it, a button held at the limit keeps
    // notifying at each tick.
    if (m_position == before && (m_style & SPS_QUIETLIMIT))
        return;
    runUpdate(second ? SPN_SCROLL_LOWER : SPN_SCROLL_UPPER);
}

// The argument t tells where the value comes from: the two click codes step the buddy's number,
// SPN_SCROLL_SET takes the position just stored, and 4, passed by commitTypedText, takes the
// number in the text.
void QVSpinButton::runUpdate(int t)
{
    const bool notifySet = m_style & SPS_NOTIFYSET;
    if (!(m_style & SPS_BUDDY)) {
        // Without SPS_BUDDY the spin reports scroll codes instead of SPN_VALUECHANGED. In both
        // modes a set position stays silent unless SPS_NOTIFYSET is given.
        if (t != SPN_SCROLL_SET || notifySet)
            notifyScroll(t);
        return;
    }
    if (buddy()) {
        const bool click = t == SPN_SCROLL_UPPER || t == SPN_SCROLL_LOWER;
        if (click && !(m_style & SPS_KEEPFOCUS))
            buddy()->setFocus(Qt::MouseFocusReason);
        // Set before the buddy is read, because the parent may ask for the step while it answers
        // SPN_GETVALUE.
        m_step = static_cast<qint16>(t == SPN_SCROLL_LOWER ? 1 : t == SPN_SCROLL_UPPER ? -1 : 0);
        if (m_style & SPS_UPINCREASES)
            m_step = static_cast<qint16>(-m_step);
        const BuddyValue b = readBuddy();
        int value;
        if (click) {
            // A click always ends on a value of the range that the field then shows: the
            // text's number stepped and clamped, or the position when the text is none.
            m_edited = false;
            // With range 0 to 100, "7" counted down gives 6, and "250" counted up gives 251,
            // clamped to 100.
            if (b.valid) {
                const bool increases = (t == SPN_SCROLL_LOWER) != bool(m_style & SPS_UPINCREASES);
                value = clampToRange(increases ? b.value + 1 : b.value - 1);
            } else {
                // press or doStep has already moved the position, so it is not stepped again here.
                value = clampToRange(m_position);
            }
        } else if (b.valid) {
            if (t == 4) {
                value = b.value;
            } else {
                value = m_position;
            }
            // Under SPS_NOCLAMP a typed number outside the range leaves text and position alone
            // and sends SPN_OUTOFRANGE instead of SPN_VALUECHANGED.
            if (!(m_style & SPS_NOCLAMP)) {
                value = clampToRange(value);
            } else if (value < m_minimum || value > m_maximum) {
                m_state |= StateOutOfRange;
                notifyCommand(SPN_OUTOFRANGE);
                return;
            }
        } else {
            if ((m_style & SPS_NOCLAMP) && t != SPN_SCROLL_SET) {
                m_state |= StateOutOfRange;
                notifyCommand(SPN_OUTOFRANGE);
                return;
            }
            // Typed "abc" ends here without SPS_NOCLAMP: the last position is written back.
            value = m_position;
        }
        m_position = static_cast<qint16>(value);
        m_state &= ~quint16(StateOutOfRange);
        if (!buddy())
            return; // the parent destroyed the buddy during a notification
        // Text that already reads as the value is left alone, so "007" stays after Enter. With
        // SPS_PARENTTEXT a set position has to force the rewrite: readBuddy offers the new
        // position as the default answer, so the comparison could find no difference although the
        // text is old.
        if (!b.valid || b.value != value || (t == SPN_SCROLL_SET && (m_style & SPS_PARENTTEXT))) {
            writeBuddy();
            if (buddy())
                buddy()->selectAll();
        }
    }
    if (t != SPN_SCROLL_SET || notifySet)
        notifyCommand(SPN_VALUECHANGED);
}

QVSpinButton::BuddyValue QVSpinButton::readBuddy()
{
    if (m_style & SPS_PARENTTEXT) {
        // A parent that does not answer leaves this default standing, and it counts as valid.
        m_answer = m_position;
        m_state &= ~quint16(StateInvalidText);
        m_state |= StateInTextNotify;
        notifyCommand(SPN_GETVALUE);
        m_state &= ~quint16(StateInTextNotify);
        return {!(m_state & StateInvalidText), m_answer};
    }
    BuddyValue b{false, 0};
    if (QLineEdit *edit = buddy())
        b.valid = readDialogInt(edit->text(), &b.value);
    return b;
}

void QVSpinButton::writeBuddy()
{
    if (!buddy())
        return;
    if ((m_style & SPS_ALLOWEMPTY) && (m_state & StateEmpty)) {
        buddy()->setText(QString());
    } else if (m_style & SPS_PARENTTEXT) {
        // While the flag is set, position() returns the stored value, so the parent formats the
        // new number and not the old text.
        m_state |= StateInTextNotify;
        notifyCommand(SPN_SETTEXT);
        m_state &= ~quint16(StateInTextNotify);
    } else {
        buddy()->setText(QString::number(m_position));
    }
}

void QVSpinButton::buddyKillFocus()
{
    QPointer<QVSpinButton> alive(this);
    commitTypedText();
    // After an out-of-range entry the typed text stays for the user to correct. Otherwise the
    // field is rewritten in its plain form, "007" as "7".
    if (!alive || (m_state & StateOutOfRange))
        return;
    m_step = 0;
    writeBuddy();
}

void QVSpinButton::buddyUpdate()
{
    // Half-typed text ("1" on the way to "120") is not a value yet: nothing is clamped,
    // stored or rewritten until the user presses Enter or leaves the field.
    if (buddy())
        m_edited = true;
}

void QVSpinButton::commitTypedText()
{
    if (!m_edited || !buddy())
        return;
    // Cleared before any notification, so a focus loss caused by a handler, such as one that opens
    // a dialog, does not commit the same text twice.
    m_edited = false;
    const QString head = buddy()->text().left(7);
    // Only emptiness is tested here; runUpdate reads the full text again. StateEmpty has to go
    // first, or a rewrite would blank the field.
    if (!head.isEmpty()) {
        m_state &= ~quint16(StateEmpty);
        runUpdate(4);
    } else if (m_style & SPS_ALLOWEMPTY) {
        m_state |= StateEmpty;
        notifyCommand(SPN_VALUECHANGED);
    } else {
        // Without SPS_ALLOWEMPTY an empty field is treated like text that is no number.
        runUpdate(4);
    }
}

void QVSpinButton::endTracking()
{
    m_firstTimer.stop();
    m_repeatTimer.stop();
    // Cleared before SPN_RELEASED goes out, so a handler that calls cancelMode finds no press and
    // the release is not reported twice.
    m_state &= ~quint16(StateFirstPressed | StateSecondPressed | StatePointerOutside);
    update();
    notifyCommand(SPN_RELEASED);
}

void QVSpinButton::cancelMode()
{
    if (m_state & (StateFirstPressed | StateSecondPressed))
        endTracking();
}

int QVSpinButton::pendingTimer() const
{
    if (m_firstTimer.isActive())
        return SPIN_TIMER_FIRST;
    if (m_repeatTimer.isActive())
        return SPIN_TIMER_REPEAT;
    return 0;
}

int QVSpinButton::pendingTimerQtId() const
{
    if (m_firstTimer.isActive())
        return m_firstTimer.timerId();
    if (m_repeatTimer.isActive())
        return m_repeatTimer.timerId();
    return 0;
}

// ---- Events -----------------------------------------------------------------------------

void QVSpinButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        press(event->position().toPoint());
}

void QVSpinButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a quick pair arrives as a double click; treating it as a press makes
    // rapid clicking step once per click.
    if (event->button() == Qt::LeftButton)
        press(event->position().toPoint());
}

void QVSpinButton::mouseMoveEvent(QMouseEvent *event)
{
    if (!(m_state & (StateFirstPressed | StateSecondPressed)))
        return;
    const bool inside = halfRect(m_state & StateSecondPressed).contains(event->position().toPoint());
    const bool wasOutside = m_state & StatePointerOutside;
    // True just when the pointer crosses the edge of the pressed half: now inside after being
    // outside, or now outside after being inside. Other moves need no repaint.
    if (inside == wasOutside) {
        m_state ^= StatePointerOutside;
        update();
    }
}

void QVSpinButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && (m_state & (StateFirstPressed | StateSecondPressed)))
        endTracking();
}

void QVSpinButton::timerEvent(QTimerEvent *event)
{
    // The first tick changes over to the repeat timer and then falls through to step as well. A
    // held button thus steps on the press, after the first delay and then at each repeat.
    if (event->timerId() == m_firstTimer.timerId()) {
        m_firstTimer.stop();
        m_repeatTimer.start(SPIN_REPEAT_MS, this);
    } else if (event->timerId() != m_repeatTimer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // The timer runs on while the pointer is outside, so stepping resumes when it returns.
    if (!(m_state & StatePointerOutside))
        doStep();
}

void QVSpinButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (isEnabled())
            m_state &= ~quint16(StateDisabled);
        else
            m_state |= StateDisabled;
        if (buddy())
            buddy()->setEnabled(isEnabled());
        // A disabled widget gets no mouse release, so a press in progress has to end here or the
        // timers would keep stepping.
        if (!isEnabled())
            cancelMode();
        update();
    }
    QWidget::changeEvent(event);
}

void QVSpinButton::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    attachBorderChanged();
}

void QVSpinButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    attachBorderChanged();
}

void QVSpinButton::showEvent(QShowEvent *event)
{
    m_state &= ~quint16(StateHidden);
    QWidget::showEvent(event);
    attachBorderChanged();
}

void QVSpinButton::hideEvent(QHideEvent *event)
{
    m_state |= StateHidden;
    // Ends a press in progress, otherwise the hidden spin would go on counting.
    cancelMode();
    QWidget::hideEvent(event);
    attachBorderChanged();
}

bool QVSpinButton::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: the base class result lets it continue to the edit.
    if (watched == m_buddy && event->type() == QEvent::FocusOut)
        buddyKillFocus();
    return QWidget::eventFilter(watched, event);
}

void QVSpinButton::attachBorderChanged()
{
    // The outer lines lie on the parent, and after a move both the old and the new place need
    // painting, so the full parent is updated.
    if ((m_style & SPS_ATTACH) && parentWidget())
        parentWidget()->update();
}

// ---- Notifications ----------------------------------------------------------------------

void QVSpinButton::notifyScroll(int code)
{
    // Copied before the signal, so the parent gets the same position as the slots even if one of
    // them changes it.
    const int pos = m_position;
    QPointer<QVSpinButton> alive(this);
    emit scrollNotify(code, pos);
    if (!alive)
        return;
    // The position travels as an unsigned 16-bit word: -1 arrives as 65535 and the receiver has to
    // restore the sign.
    if (auto *p = dynamic_cast<QVControlParent *>(parentWidget()))
        p->controlMessage(this, (m_style & SPS_VERTICAL) ? QV_WM_VSCROLL : QV_WM_HSCROLL, static_cast<quintptr>(code),
                          static_cast<quint16>(pos));
}

void QVSpinButton::notifyCommand(int code)
{
    QPointer<QVSpinButton> alive(this);
    emit commandNotify(code);
    if (!alive)
        return;
    // The code goes in the high word of the last argument, the place where sendMessage looks for
    // it in QV_WM_COMMAND.
    if (auto *p = dynamic_cast<QVControlParent *>(parentWidget()))
        p->controlMessage(this, QV_WM_COMMAND, static_cast<quintptr>(m_id), static_cast<qintptr>(code) << 16);
}

// ---- Painting ---------------------------------------------------------------------------

QColor QVSpinButton::colour(Colour which) const
{
    // A colour set for the spin wins over the palette. The Active group is used throughout, so the
    // colours do not change when the window loses focus. Shadow maps to the palette's Dark, while
    // Frame takes the default branch and the palette's Shadow.
    if (m_colours[which] != kSystemColour)
        return QColor::fromRgb(m_colours[which]);
    const QPalette &pal = palette();
    switch (which) {
    case Face:
        return pal.color(QPalette::Active, QPalette::Button);
    case Arrow:
        return pal.color(QPalette::Active, QPalette::ButtonText);
    case Shadow:
        return pal.color(QPalette::Active, QPalette::Dark);
    case Highlight:
        return pal.color(QPalette::Active, QPalette::Light);
    default:
        return pal.color(QPalette::Active, QPalette::Shadow);
    }
}

void QVSpinButton::drawHalf(QPainter &p, const QRect &r, bool second, bool pressed)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    if (pressed) {
        p.setPen(colour(Shadow));
        p.drawLine(l, t, rt, t);
        p.drawLine(l, t, l, b);
    } else {
        // The light lines stop one pixel short, which leaves the top right and bottom left corners
        // to the shadow.
        p.setPen(colour(Highlight));
        p.drawLine(l, t, rt - 1, t);
        p.drawLine(l, t, l, b - 1);
        p.setPen(colour(Shadow));
        p.drawLine(l, b, rt, b);
        p.drawLine(rt, t, rt, b);
    }

    // The arrow: a solid triangle 7 pixels wide and 4 deep, centred in the half.
    const bool vertical = m_style & SPS_VERTICAL;
    // A pressed arrow moves one pixel right and down with the sunken edge.
    const int shift = pressed ? 1 : 0;
    QPolygon tri;
    if (vertical) {
        const int x0 = l + (r.width() - 7) / 2 + shift;
        const int y0 = t + (r.height() - 4) / 2 + shift;
        if (!second)
            tri << QPoint(x0 + 3, y0) << QPoint(x0 + 6, y0 + 3) << QPoint(x0, y0 + 3);
        else
            tri << QPoint(x0, y0) << QPoint(x0 + 6, y0) << QPoint(x0 + 3, y0 + 3);
    } else {
        const int x0 = l + (r.width() - 4) / 2 + shift;
        const int y0 = t + (r.height() - 7) / 2 + shift;
        if (!second)
            tri << QPoint(x0, y0 + 3) << QPoint(x0 + 3, y0) << QPoint(x0 + 3, y0 + 6);
        else
            tri << QPoint(x0, y0) << QPoint(x0 + 3, y0 + 3) << QPoint(x0, y0 + 6);
    }
    if (isEnabled()) {
        p.setPen(colour(Arrow));
        p.setBrush(colour(Arrow));
        p.drawPolygon(tri);
    } else {
        // Etched: the outline in highlight one pixel down and right, then in shadow.
        p.setBrush(Qt::NoBrush);
        p.setPen(colour(Highlight));
        p.drawPolygon(tri.translated(1, 1));
        p.setPen(colour(Shadow));
        p.drawPolygon(tri);
    }
    p.setBrush(Qt::NoBrush);
}

void QVSpinButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRect c = clientRect();
    // For an attached spin this leaves the outermost pixels, which the four border lines below
    // fill completely; with the opaque attribute a gap would keep stale pixels.
    p.fillRect(c, colour(Face));
    if (m_style & SPS_ATTACH) {
        // Own border inside the window: frame line left and top, face line right and bottom.
        const QRect w = rect();
        p.setPen(colour(Frame));
        p.drawLine(w.left(), w.top(), w.right(), w.top());
        p.drawLine(w.left(), w.top(), w.left(), w.bottom());
        p.setPen(colour(Face));
        p.drawLine(w.left() + 1, w.bottom(), w.right(), w.bottom());
        p.drawLine(w.right(), w.top() + 1, w.right(), w.bottom());
    }
    p.setPen(colour(Frame));
    if (m_style & SPS_VERTICAL) {
        const int y = c.top() + c.height() / 2;
        p.drawLine(c.left(), y, c.right(), y);
    } else {
        const int x = c.left() + c.width() / 2;
        p.drawLine(x, c.top(), x, c.bottom());
    }
    // When the pointer leaves the held half, it is drawn raised again although the press goes on.
    const bool pressedInside = !(m_state & StatePointerOutside);
    drawHalf(p, halfRect(false), false, (m_state & StateFirstPressed) && pressedInside);
    drawHalf(p, halfRect(true), true, (m_state & StateSecondPressed) && pressedInside);
}

void QVSpinButton::paintAttachBorder(QPainter &p) const
{
    // The painter belongs to the parent, so the coordinates are those of geometry(), not rect().
    const QRect g = geometry();
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(colour(Shadow));
    p.drawLine(g.left() - 1, g.top() - 1, g.right() + 1, g.top() - 1);
    p.drawLine(g.left() - 1, g.top() - 1, g.left() - 1, g.bottom() + 1);
    // These lines start one pixel later than the shadow lines, so the top right and bottom left
    // corners stay dark.
    p.setPen(colour(Highlight));
    p.drawLine(g.left(), g.bottom() + 1, g.right() + 1, g.bottom() + 1);
    p.drawLine(g.right() + 1, g.top(), g.right() + 1, g.bottom() + 1);
    p.restore();
}
