// QVStatusControl: a text field of the status bar and the toolbar, sunken or flat, with the
// text aligned left, right or centred. A click reports WM_COMMAND code 1 to the parent, a
// double click code 2 (as the commandNotify signal and, for a QVControlParent parent, as
// controlMessage). GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

#include "qvlylib/control_codes.h"
#include "qvlylib/export.h"

class QVLYLIB_API QVStatusControl : public QWidget {
    Q_OBJECT
public:
    // style: alignment (STS_LEFT, STS_RIGHT, STS_CENTER) | STS_FLAT | STS_CLIPTEXT.
    QVStatusControl(quint32 style, const QRect &geometry, QWidget *parent, int id = 0);

    // WM_SETTEXT: keeps at most 512 characters and redraws when the text changed.
    void setText(const QString &text);
    QString text() const { return m_text; }
    quint32 statusStyle() const { return m_style; }
    int controlId() const { return m_id; }
    // The rectangle the text is drawn in (inset unless STS_FLAT).
    QRect textRect() const;

signals:
    void commandNotify(int code);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void notifyCommand(int code);

    QString m_text;
    quint32 m_style = 0;
    int m_id = 0;
};
