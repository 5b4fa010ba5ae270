// QVMDIDialog: a dialog template living as an MDI window. The template's controls are made
// from its data and placed in the base units of its font; the window keeps a dialog's
// keyboard use (Tab and Shift+Tab through the controls in template order, Alt with a
// mnemonic letter moving to or pressing its control while the window has the focus) and,
// in the frame's MDI area, is minimised instead of closed and shows its own icon then.
// GUI thread only.
#pragma once

#include <QIcon>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <map>

#include "windows/mdi_dialog/dialog_template.h"

class QMdiSubWindow;

namespace windows {

// An owner-drawn button: a raised (sunken while held) framed face, thick edges, a default
// frame while focused, and its text centred. Held down, it reports pressed(); let go,
// released(); a lost focus or a cancelled press releases it.
class DrawnButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class QVMDIDialog : public QWidget {
    Q_OBJECT
public:
    explicit QVMDIDialog(const DialogTemplate &dialogTemplate, QWidget *parent = nullptr);

    // The font the controls use: the template's own (bold) with DS_SETFONT, else the
    // application font.
    const QFont &dialogFont() const { return m_font; }
    DialogBaseUnits baseUnits() const { return m_units; }
    const DialogTemplate &dialogTemplate() const { return m_template; }

    // The control of the id (its object name is the id), or null.
    QWidget *control(int id) const;
    template <class T> T *control(int id) const { return qobject_cast<T *>(control(id)); }

    // The icon shown while the window is minimised (and in its title bar); a minimised
    // window repaints with the new one at once.
    void setIcon(const QIcon &icon);
    QIcon icon() const { return m_icon; }

    QSize sizeHint() const override { return m_clientSize; }
    // Gives the window in the MDI area a dialog's frame: caption, system menu and minimise
    // box, no maximise box.
    static void applyWindowStyle(QMdiSubWindow *window);

    // A control's command: id and the notification code (0 for a click or a changed text,
    // 1 for a changed list selection).
    std::function<void(int id, int code)> onCommand;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *createControl(const DialogItem &item, const QRect &geometry);
    bool mnemonic(QKeyEvent *key, bool press);

    DialogTemplate m_template;
    QFont m_font;
    DialogBaseUnits m_units;
    QSize m_clientSize;
    QIcon m_icon;
    std::map<QChar, QWidget *> m_mnemonics; // lower-case letter to the control it reaches
};

} // namespace windows
