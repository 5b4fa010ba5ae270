/*
 * Draws a progress bar whose percentage text swaps colours where the fill ends. Position messages
 * arrive at setPosition, which compares what the new position would show with what paintEvent last
 * recorded in m_shownPercent and m_shownFill, and asks for painting when either differs. Both
 * sides use percentage and filledWidth, so the comparison and the picture cannot drift apart. The
 * parent can supply its own colours at each paint through QVControlParent.
 */
#include "qvlylib/meter.h"

#include <QEvent>
#include <QPainter>

#include "qvlylib/control_parent.h"
#include "sunken_frame.h"

QVMeter::QVMeter(quint32 style, const QRect &geometry, QWidget *parent, int id)
    : QWidget(parent), m_style(style), m_id(id)
{
    setGeometry(geometry);
    setFocusPolicy(Qt::NoFocus);
    // Qt then skips its own background erase, so paintEvent has to cover the full rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

qintptr QVMeter::sendMessage(unsigned message, quintptr wParam, qintptr)
{
    switch (message) {
    case MTM_SETRANGE:
        // Range and position keep the low 16 bits of wParam: 65536 sets 0.
        setRange(static_cast<quint16>(wParam));
        return 0;
    case MTM_GETRANGE:
        return m_range;
    case MTM_SETPOS:
        setPosition(static_cast<quint16>(wParam));
        return 0;
    case MTM_GETPOS:
        return m_position;
    case QV_WM_GETDLGCODE:
        return QV_DLGC_STATIC;
    default:
        return 0;
    }
}

void QVMeter::setPosition(quint16 position)
{
    // Stored unclamped, so MTM_GETPOS returns a position beyond the range as it was set; the
    // limits apply in the two calculations.
    m_position = position;
    const QRect bar = barRect();
    // With range 1000 on a 200-pixel bar, going from 500 to 501 keeps 50 percent and 100 pixels,
    // so nothing is painted.
    if (percentage(m_range, m_position) == m_shownPercent &&
        filledWidth(bar.width(), m_range, m_position) == m_shownFill)
        return;
    constexpr qint64 kRepaintEveryMs = 40;
    // Soon after a paint the request is queued and merged with others; otherwise repaint draws at
    // once, so the bar advances even while a busy caller keeps the event loop from running.
    if (m_lastPaint.isValid() && !m_lastPaint.hasExpired(kRepaintEveryMs))
        update();
    else
        repaint();
}

int QVMeter::percentage(quint16 range, quint16 position)
{
    // A zero range counts as range 1 at position 0, which avoids dividing by zero and shows 0
    // percent.
    const int r = range == 0 ? 1 : range;
    const int p = range == 0 ? 0 : position;
    // Rounded to the nearest whole percent, as the classic MulDiv rounds.
    const int percent = (p * 100 + r / 2) / r;
    // For 2 of 3 the sum is (200 + 1) / 3 = 67; a position past the range stops at 100.
    return percent > 100 ? 100 : percent;
}

int QVMeter::filledWidth(int barWidth, quint16 range, quint16 position)
{
    const quint32 r = range == 0 ? 1 : range;
    const quint32 p = range == 0 ? 0 : position;
    // A 32-bit product: in 16 bits a wide bar with a large position would wrap around.
    const quint32 w = static_cast<quint32>(barWidth < 0 ? 0 : barWidth) * p / r;
    // For a negative width w is 0 and the cast on the right is huge, so the result is 0.
    return w > static_cast<quint32>(barWidth) ? barWidth : static_cast<int>(w);
}

QRect QVMeter::barRect() const { return (m_style & MTS_SUNKEN) ? qvlylib::insetRect(rect()) : rect(); }

void QVMeter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPalette &pal = palette();
    QColor text = pal.color(QPalette::Active, QPalette::Text);
    QColor background = pal.color(QPalette::Active, QPalette::Base);
    QBrush brush(pal.color(QPalette::Active, QPalette::Button));
    if (auto *parent = dynamic_cast<QVControlParent *>(parentWidget())) {
        QBrush asked;
        if (parent->controlColour(this, QV_CTLCOLOR_METER, text, background, asked))
            brush = asked;
    }

    // Erase: the parent's brush and, when sunken, the frame.
    p.fillRect(rect(), brush);
    if (m_style & MTS_SUNKEN)
        qvlylib::drawSunkenFrame(p, rect(), pal.color(QPalette::Active, QPalette::Dark),
                                 pal.color(QPalette::Active, QPalette::Light));

    const QRect bar = barRect();
    // Recorded before the early return below, so setPosition can compare even when the bar is too
    // small to draw.
    m_shownPercent = percentage(m_range, m_position);
    m_shownFill = filledWidth(bar.width(), m_range, m_position);
    m_lastPaint.start();
    if (bar.width() <= 0 || bar.height() <= 0)
        return;
    const QString label = QString::number(m_shownPercent) + QLatin1Char('%');
    const int fill = m_shownFill;
    const QRect filled(bar.left(), bar.top(), fill, bar.height());
    const QRect rest(bar.left() + fill, bar.top(), bar.width() - fill, bar.height());
    p.setFont(font());
    // The filled part with the colours exchanged, the rest with the normal ones; the text
    // is centred on the whole bar in both, so it changes colour where the fill ends.
    for (int part = 0; part < 2; ++part) {
        const QRect &area = part == 0 ? filled : rest;
        if (area.width() <= 0)
            continue;
        const QColor &ground = part == 0 ? text : background;
        const QColor &ink = part == 0 ? background : text;
        p.save();
        p.setClipRect(area);
        p.fillRect(area, ground);
        p.setPen(ink);
        p.drawText(bar, Qt::AlignCenter | Qt::TextSingleLine, label);
        p.restore();
    }
}

void QVMeter::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}
