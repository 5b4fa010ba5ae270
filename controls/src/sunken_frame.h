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
    p.setPen(shadow);
    p.drawLine(l, t, r, t);
    p.drawLine(l, t, l, b);
    p.setPen(highlight);
    p.drawLine(l + 1, b, r, b);
    p.drawLine(r, t + 1, r, b);
}

// The inset rectangle of the bar or text: twice the average character width left and
// right, 5 pixels at the top and bottom.
inline QRect insetRect(const QRect &client)
{
    const int aw = QVAverageCharWidth();
    return client.adjusted(2 * aw, 5, -2 * aw, -5);
}

} // namespace qvlylib
