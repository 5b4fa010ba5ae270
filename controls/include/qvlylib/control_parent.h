// What a control asks of the widget it sits in. A parent widget that also derives from
// QVControlParent receives the controls' notifications in the classic message form and
// may colour them (the part of WM_CTLCOLOR); parents that do not derive from it use the
// controls' Qt signals and get the default colours.
#pragma once

#include <QBrush>
#include <QColor>
#include <QtGlobal>

#include "qvlylib/export.h"

class QWidget;

class QVLYLIB_API QVControlParent {
public:
    virtual ~QVControlParent();

    // A notification of a child control, numbered as the classic protocol has it:
    // WM_COMMAND (0x0111): wParam = control id, lParam = code in the high word;
    // WM_HSCROLL / WM_VSCROLL (0x0114 / 0x0115): wParam = code, lParam = position in the
    // low word (16-bit signed). The control itself is passed in control.
    virtual void controlMessage(QWidget *control, unsigned message, quintptr wParam, qintptr lParam);

    // WM_CTLCOLOR: asked before control paints, type QV_CTLCOLOR_METER (100) for a meter,
    // QV_CTLCOLOR_STATIC (6) for a status field. text and background come preset with the
    // control's defaults and may be changed; return true and set brush to supply the
    // brush the control fills with. The default returns false.
    virtual bool controlColour(QWidget *control, int type, QColor &text, QColor &background, QBrush &brush);
};
