// QVMeter: a bar that shows a position out of a range as a filled part and a percentage
// text that changes colour where the fill ends. Used for progress in the status bar.
// GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include "qvlylib/control_codes.h"
#include "qvlylib/export.h"

class QVLYLIB_API QVMeter : public QWidget {
    Q_OBJECT
public:
    // Range 100, position 50 at creation. style: MTS_SUNKEN or 0.
    QVMeter(quint32 style, const QRect &geometry, QWidget *parent, int id = 0);

    // MTM_SETRANGE, MTM_GETRANGE, MTM_SETPOS, MTM_GETPOS, WM_GETDLGCODE (0x0100); other
    // messages return 0.
    qintptr sendMessage(unsigned message, quintptr wParam = 0, qintptr lParam = 0);

    quint16 range() const { return m_range; }
    quint16 position() const { return m_position; }
    void setRange(quint16 range) { m_range = range; }   // no redraw
    // Redraws when the picture changes (its percentage or the filled width): at once,
    // so that a long task that keeps the event loop waiting shows its progress, but at
    // most every 40 ms; a change sooner than that is drawn by the event loop. A position
    // that shows as before draws nothing.
    void setPosition(quint16 position);
    quint32 meterStyle() const { return m_style; }
    int controlId() const { return m_id; }

    // What the bar shows, from the range and position: the percentage (0..100, rounded)
    // and the width of the filled part of a bar barWidth pixels wide.
    static int percentage(quint16 range, quint16 position);
    static int filledWidth(int barWidth, quint16 range, quint16 position);
    // The bar inside the client area (inset with MTS_SUNKEN).
    QRect barRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    quint32 m_style = 0;
    quint16 m_range = 100;
    quint16 m_position = 50;
    int m_id = 0;
    // What the last paint showed (-1: nothing painted yet).
    int m_shownPercent = -1;
    int m_shownFill = -1;
    QElapsedTimer m_lastPaint;
};
