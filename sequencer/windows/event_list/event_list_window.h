// The Event List: the MDI window that shows the current track's events as text rows, one
// per event in time order, with a cursor row, and runs the Event menu's commands on them.
// What it decides lives in event_list_logic.h; this widget paints the rows in view only
// and routes keys, mouse, scrolling and notifications. GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QIcon>

#include <cstdint>
#include <functional>

#include "editing/event_dialogs.h"
#include "editing/event_editing.h"
#include "song/song.h"
#include "windows/event_list/event_list_logic.h"

class QTimer;

namespace windows {

// What the Event List needs from the frame and the transport.
class EventListContext {
public:
    virtual ~EventListContext() = default;
    // To the frame, as a notification (CurrentEventChanged 1233).
    virtual void notifyFrame(unsigned message, uint32_t wParam, int32_t lParam) = 0;
    // A command for the frame's dispatcher (the Event menu's commands, Undo 113, Play or
    // Stop 913). The frame passes it to the active window first, which is this one while
    // it has the keyboard.
    virtual void frameCommand(int id) = 0;
    // A pass plays or records.
    virtual bool running() const = 0;
    virtual int charWidth() const = 0;
    virtual int lineHeight() const = 0;
    virtual QFont boldFont() const = 0;
};

// The Event List's window icon, drawn by code.
QIcon EventListIcon();

class EventListWindow : public QAbstractScrollArea {
    Q_OBJECT
public:
    // dialogs may be null: Edit, Insert, Duration, Rest and Search then do nothing.
    EventListWindow(song::Song &song, EventListContext &context, editing::EventDialogs *dialogs,
                    QWidget *parent = nullptr);
    ~EventListWindow() override;

    void setDialogs(editing::EventDialogs *dialogs) { m_editor.setDialogs(dialogs); }
    // Sounds an event the user chose or placed; called only while Sound Event is on.
    std::function<void(const song::EventRec &)> soundEvent;

    // Carries out 120-137 and the cursor keys 917-922 and 929; true when the id is one of
    // them (also when refused while playing or without a selection).
    bool handleCommand(int id);
    // The notifications the frame forwards, and the transport's PlayCursor and
    // PositionChanged.
    void notify(unsigned message, uint32_t wParam, int32_t lParam);

    const eventlist::EventListView &view() const { return m_view; }
    editing::EventEditor &editor() { return m_editor; }
    // Row geometry in the viewport.
    int rowHeight() const;
    int charWidth() const;
    QRect rowRect(int row) const;
    // The whole text of a row as painted (fields joined by their columns), for tests.
    QString rowText(int32_t index) const;
    // Rows drawn by the last paint (a paint draws only the rows it must).
    int paintedRows() const { return m_paintedRows; }
    // 54 characters of rows and the scroll bar, 15 rows.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Brings the scroll bar and the painted rows in step with the view.
    void sync();
    void paintRow(QPainter &p, int32_t index, const QRect &r);
    void autoScrollStep();
    void stopDrag();
    int commandForKey(const QKeyEvent *event) const;

    song::Song &m_song;
    EventListContext &m_ctx;
    editing::EventEditor m_editor;
    eventlist::EventListView m_view;
    QTimer *m_autoScroll = nullptr;
    int m_dragY = 0;
    bool m_syncing = false;
    int m_paintedRows = 0;
};

} // namespace windows
