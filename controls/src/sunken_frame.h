// Shared drawing of the meter and the status field.
#pragma once

#include <QPainter>
#include <QRect>

#include "qvlylib/qvlylib.h"

namespace qvlylib {

// The sunken frame of a meter or status field: inset by the average character width left
// and right, 2 pixels at the top and 3 at the bottom; shadow lines left and top,
// highlight lines right and bottom.
inline void drawSunkenFrame(QPainter &p, const QRect &client, const QColor &shadow, const QColor &highlight)
{
    const int aw = QVAverageCharWidth();
    const int l = client.left() + aw, r = client.right() - aw;
    const int t = client.top() + 2, b = client.bottom() - 3;
    if (r <= l || b <= t)
        return;
    // One-pixel lines as filled rectangles: the same pixels, without the pen's stroking
    // (these fields are drawn again many times a second while a song plays).
    p.fillRect(QRect(l, t, r - l + 1, 1), shadow);
    p.fillRect(QRect(l, t, 1, b - t + 1), shadow);
    p.fillRect(QRect(l + 1, b, r - l, 1), highlight);
    p.fillRect(QRect(r, t + 1, 1, b - t), highlight);
}

// The inset rectangle of the bar or text: twice the average character width left and
// right, 5 pixels at the top and bottom.
inline QRect insetRect(const QRect &client)
{
    const int aw = QVAverageCharWidth();
    return client.adjusted(2 * aw, 5, -2 * aw, -5);
}

} // namespace qvlylib
