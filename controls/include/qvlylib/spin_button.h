// QVSpinButton: a small two-halved button that steps a 16-bit value up or down, alone
// (reporting scroll codes to its parent) or tied to a buddy line edit that shows the value.
//
// Behaviour kept from the classic control:
// - a new spin has the range 0..9 and the position 5;
// - pressing a half makes one step at once, another after 400 ms and then one every
//   50 ms while the button is held and the pointer stays over that half;
// - without SPS_BUDDY it reports WM_VSCROLL (SPS_VERTICAL) or WM_HSCROLL with code 0
//   (upper/left half), 1 (lower/right half) or 5 (SPM_SETPOS with SPS_NOTIFYSET);
// - it reports WM_COMMAND codes 1-6 (control_codes.h); with SPS_PARENTTEXT the parent
//   answers code 4 with SPM_SETVALUE while the notification is running;
// - it never takes the keyboard focus; enabling or disabling it does the same to the buddy;
// - text typed into the buddy is checked (read, clamped or reported out of range, stored,
//   notified) when the user presses Enter in it or leaves it, never per keystroke, so a
//   value can be typed digit by digit; a click on a half first takes the typed number,
//   and always ends on a value of the range that the buddy then shows.
//
// Notifications go out as the Qt signals below and, when the parent widget derives from
// QVControlParent, as controlMessage() calls carrying the classic numbers. The buddy's
// edit notifications (EN_UPDATE on a user edit, EN_KILLFOCUS when it loses the focus) are
// picked up from the QLineEdit directly, and Enter from its returnPressed; a parent must
// not pass them on as well.
//
// GUI thread only.
#pragma once

#include <QBasicTimer>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "qvlylib/control_codes.h"
#include "qvlylib/export.h"


class QVLYLIB_API QVSpinButton : public QWidget {
    Q_OBJECT
public:
    // State bits of the instance.
    enum StateBit : quint16 {
        StateDisabled = 0x0001,
        StateHidden = 0x0002,
        StatePointerOutside = 0x0004, // pointer is outside the pressed half
        StateFirstPressed = 0x0008,   // upper or left half pressed
        StateSecondPressed = 0x0010,  // lower or right half pressed
        StateEmpty = 0x0020,          // buddy empty (SPS_ALLOWEMPTY)
        StateOutOfRange = 0x0040,     // buddy holds a value outside the range (SPS_NOCLAMP)
        StateInvalidText = 0x0080,    // the parent reported an invalid text (SPS_PARENTTEXT)
        StateInTextNotify = 0x0100,   // inside notification 4 or 5
    };
    // The five colours; Qt's palette supplies any left at kSystemColour.
    enum Colour { Face, Arrow, Shadow, Highlight, Frame, ColourCount };
    static constexpr quint32 kSystemColour = 0xFFFFFFFFu;

    // Creates the control as the window system would from a template: style normalised
    // (0x0002 dropped with SPS_VERTICAL, SPS_ALLOWEMPTY dropped without SPS_BUDDY), range
    // 0..9, position 5; with SPS_ATTACH an even width is made odd by moving the control
    // one pixel right and making it one pixel narrower. id is its control id.
    QVSpinButton(quint32 style, const QRect &geometry, QWidget *parent, int id = 0);
    ~QVSpinButton() override;

    // The classic message entry point: SPM_GETRANGE ... SPM_GETSTEP, WM_COMMAND with an
    // edit notification of the buddy in the high word of lParam, WM_CANCELMODE. Pointers
    // (SPM_SETBUDDY's wParam, SPM_GETBUDDY's result) are QWidget pointers. Other messages
    // return 0.
    qintptr sendMessage(unsigned message, quintptr wParam = 0, qintptr lParam = 0);

    // Typed forms of the messages.
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    // SPM_SETRANGE: the old range packed as minimum | maximum << 16, or -1 when
    // maximum < minimum (nothing changes).
    qint32 setRange(int minimum, int maximum);
    int position();             // SPM_GETPOS
    int storedPosition() const { return m_position; } // without reading the buddy
    int setPosition(int value); // SPM_SETPOS: old position or -1
    QLineEdit *buddy() const { return qobject_cast<QLineEdit *>(m_buddy.data()); }
    QWidget *setBuddy(QWidget *edit); // SPM_SETBUDDY: the old buddy
    bool isEmpty() const { return m_state & StateEmpty; }
    bool setEmpty();                 // SPM_SETEMPTY: previous empty bit
    bool isOutOfRange() const;       // SPM_ISOUTOFRANGE
    void setValue(bool valid, int value); // SPM_SETVALUE
    int step() const;                // SPM_GETSTEP

    quint32 spinStyle() const { return m_style; }
    quint16 state() const { return m_state; }
    int controlId() const { return m_id; }
    bool isVertical() const { return m_style & SPS_VERTICAL; }
    void setColour(Colour which, quint32 rgb) { m_colours[which] = rgb; update(); }

    // WM_CANCELMODE: ends a press as a button release would.
    void cancelMode();

    // The repeat timer that is running: 0, SPIN_TIMER_FIRST or SPIN_TIMER_REPEAT, and
    // its Qt timer id (so that a test can deliver a tick without waiting).
    int pendingTimer() const;
    int pendingTimerQtId() const;

    // The client rectangle (inside the one-pixel border that SPS_ATTACH draws).
    QRect clientRect() const;

signals:
    // WM_HSCROLL / WM_VSCROLL: code 0, 1 or 5 and the position.
    void scrollNotify(int code, int position);
    // WM_COMMAND: code 1-6.
    void commandNotify(int code);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void press(const QPoint &pos);
    void doStep();
    void runUpdate(int stepType);
    struct BuddyValue {
        bool valid;
        int value;
    };
    BuddyValue readBuddy();
    void writeBuddy();
    void buddyKillFocus();
    void buddyUpdate();
    void commitTypedText();
    void endTracking();
    int clampToRange(int v) const;
    QRect halfRect(bool second) const;
    QColor colour(Colour which) const;
    void drawHalf(QPainter &p, const QRect &r, bool second, bool pressed);
    void notifyScroll(int code);
    void notifyCommand(int code);
    void attachBorderChanged();
    friend class QVAttachBorderPainter;
    void paintAttachBorder(QPainter &p) const;

    // The buddy, a QLineEdit; held as a widget so that no cast touches it while it is
    // being destroyed.
    QPointer<QWidget> m_buddy;
    quint32 m_style = 0;
    qint16 m_minimum = 0;
    qint16 m_maximum = 9;
    qint16 m_position = 5;
    quint16 m_state = 0;
    quint32 m_colours[ColourCount] = {kSystemColour, kSystemColour, kSystemColour, kSystemColour, kSystemColour};
    qint16 m_answer = 0;
    qint16 m_step = 0;
    int m_id = 0;
    bool m_edited = false; // the user typed into the buddy since its text was last checked
    QBasicTimer m_firstTimer;
    QBasicTimer m_repeatTimer;
};
