#include "qvlylib/status_control.h"

#include <QMouseEvent>
#include <QPainter>

#include "qvlylib/control_parent.h"
#include "sunken_frame.h"

QVStatusControl::QVStatusControl(quint32 style, const QRect &geometry, QWidget *parent, int id)
    : QWidget(parent), m_style(style), m_id(id)
{
    setGeometry(geometry);
    setFocusPolicy(Qt::NoFocus);
    // Every paint fills the whole control.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void QVStatusControl::setText(const QString &text)
{
    // The same text again (the time signature at every beat) draws nothing.
    const QString shown = text.left(STATUS_MAX_TEXT);
    if (shown == m_text)
        return;
    m_text = shown;
    update();
}

QRect QVStatusControl::textRect() const { return (m_style & STS_FLAT) ? rect() : qvlylib::insetRect(rect()); }

void QVStatusControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPalette &pal = palette();
    QColor text = pal.color(QPalette::Active, QPalette::ButtonText);
    QColor background = pal.color(QPalette::Active, QPalette::Button);
    QBrush brush;
    bool parentBrush = false;
    if (auto *parent = dynamic_cast<QVControlParent *>(parentWidget()))
        parentBrush = parent->controlColour(this, QV_CTLCOLOR_STATIC, text, background, brush);
    if (!parentBrush)
        brush = QBrush(background);

    // Erase. (The classic control skipped this after a text change to save flicker; a Qt
    // paint must produce every pixel, and the result is the same since the text area is
    // filled or covered below.)
    p.fillRect(rect(), brush);
    if (!(m_style & STS_FLAT))
        qvlylib::drawSunkenFrame(p, rect(), pal.color(QPalette::Active, QPalette::Dark),
                                 pal.color(QPalette::Active, QPalette::Light));

    const QRect area = textRect();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    Qt::Alignment align = Qt::AlignLeft;
    if ((m_style & STS_ALIGNMASK) == STS_RIGHT)
        align = Qt::AlignRight;
    else if ((m_style & STS_ALIGNMASK) == STS_CENTER)
        align = Qt::AlignHCenter;
    p.setFont(font());
    p.setClipRect(area);
    if (m_style & STS_CLIPTEXT) {
        // Drawn at the top of the rectangle over its own background cells, without
        // erasing what lies beyond the new text.
        const QFontMetrics fm(font());
        const int width = fm.horizontalAdvance(m_text);
        int x = area.left();
        if (align == Qt::AlignRight)
            x = area.right() + 1 - width;
        else if (align == Qt::AlignHCenter)
            x = area.left() + (area.width() - width) / 2;
        const QRect cell(x, area.top(), width, fm.height());
        p.fillRect(cell, background);
        p.setPen(text);
        p.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text);
        return;
    }
    p.fillRect(area, brush);
    p.setPen(text);
    p.drawText(area, align | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs, m_text);
}

void QVStatusControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        notifyCommand(STN_CLICKED);
}

void QVStatusControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        notifyCommand(STN_DBLCLK);
}

void QVStatusControl::notifyCommand(int code)
{
    QPointer<QVStatusControl> alive(this);
    emit commandNotify(code);
    if (!alive)
        return;
    if (auto *p = dynamic_cast<QVControlParent *>(parentWidget()))
        p->controlMessage(this, QV_WM_COMMAND, static_cast<quintptr>(m_id), static_cast<qintptr>(code) << 16);
}
