/*
 * Shows the event list as a Qt scroll area: input and messages become calls on m_view or m_editor,
 * and sync then carries the new state to the scroll bar and the viewport. Painting goes the other
 * way, asking m_view which event a row shows and RowFields for its text. A handler that moves the
 * view must end in sync, or the bar and the screen keep the old state. Playback locks most input:
 * mouse presses are ignored and just a few commands still work.
 */
#include "windows/event_list/event_list_window.h"
#include "windows/accel_tables.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

#include "platform/global_memory.h"
#include "settings/settings.h"
#include "windows/qt_adapters.h"
#include "windows/song_text.h"

namespace windows {

using namespace eventlist;

namespace {

constexpr int kAutoScrollMs = 50;

bool selected(song::Song &song, int32_t index)
{
    const song::TrackRec &t = song.current();
    if (!t.events || index < 0 || index >= t.eventsUsed)
        return false;
    platform::GlobalPtr<song::EventRec> recs(t.events);
    return recs[uint32_t(index)].flags & song::kSelectedFlag;
}

QString fieldText(const Field &f) { return f.songBytes ? SongText(f.text) : QString::fromUtf8(f.text); }

} // namespace

QIcon EventListIcon()
{
    // A page of event lines: a time column, a navy cursor row and ruled text rows.
    return SheetIcon([](QPainter &p, qreal u) {
        p.fillRect(QRectF(1.5, 6, 13, 2.5), QColor(0x1C, 0x2A, 0x6E));
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.2 / u));
        for (qreal y : {3.5, 10.5, 13.0}) {
            p.drawLine(QPointF(2.5, y), QPointF(5.5, y));
            p.drawLine(QPointF(7, y), QPointF(13.5, y));
        }
    });
}

EventListWindow::EventListWindow(song::Song &song, EventListContext &context, editing::EventDialogs *dialogs,
                                 QWidget *parent)
    : QAbstractScrollArea(parent), m_song(song), m_ctx(context), m_editor(song, dialogs), m_view(song)
{
    setObjectName(QStringLiteral("QVEventList"));
    setWindowTitle(QStringLiteral("Event List"));
    setWindowIcon(EventListIcon());
    setFont(m_ctx.boldFont());
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills each row and the space below the last one, so no background pass is needed.
    viewport()->setAutoFillBackground(false);
    m_autoScroll = new QTimer(this);
    m_autoScroll->setInterval(kAutoScrollMs);
    connect(m_autoScroll, &QTimer::timeout, this, &EventListWindow::autoScrollStep);
    m_view.notifyFrame = [this](unsigned m, uint32_t w, int32_t l) { m_ctx.notifyFrame(m, w, l); };
    // SoundIt is read at each call, so switching it takes effect without setting the callback
    // again.
    m_view.soundEvent = [this](const song::EventRec &e) {
        if (soundEvent && sequencer::Settings().editor.SoundIt)
            soundEvent(e);
    };
    // The row count is still 1 here; the first resizeEvent sets the real one and pulls the top
    // back if needed.
    m_view.reset();
    sync();
}

EventListWindow::~EventListWindow() = default;

int EventListWindow::rowHeight() const { return std::max(m_ctx.lineHeight(), 1); }

int EventListWindow::charWidth() const
{
    // Numbers are right-aligned in fields counted in characters: a field must hold its
    // digits, which are wider than the average character in some fonts.
    return std::max(m_ctx.charWidth(), fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

QRect EventListWindow::rowRect(int row) const
{
    return QRect(0, row * rowHeight(), viewport()->width(), rowHeight());
}

QSize EventListWindow::sizeHint() const
{
    const int frame = 2 * frameWidth();
    return QSize(kWindowChars * charWidth() + verticalScrollBar()->sizeHint().width() + frame,
                 kWindowRows * rowHeight() + frame);
}

// leftJustified pads up to the field's column but cuts nothing, so a field that runs long pushes
// the next ones right.
QString EventListWindow::rowText(int32_t index) const
{
    QString line;
    for (const Field &f : RowFields(m_song, index)) {
        QString text = fieldText(f);
        if (f.width > 0)
            text = text.rightJustified(f.width);
        line = line.leftJustified(f.column) + text;
    }
    return line;
}

// Setting the range or value can make the bar call scrollContentsBy, so m_syncing blocks the way
// back in. The range goes first because the bar clamps its value to it; under the old range a new
// top could be cut short. takeRepaint comes last, once the changes have been handed to update().
void EventListWindow::sync()
{
    if (m_syncing)
        return;
    m_syncing = true;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, m_view.maxTop());
    bar->setPageStep(std::max(m_view.rows(), 1));
    bar->setSingleStep(1);
    bar->setValue(m_view.top());
    m_syncing = false;
    if (m_view.repaintAll()) {
        viewport()->update();
    } else {
        for (int32_t index : m_view.dirtyEvents()) {
            const int row = m_view.rowOfEvent(index);
            if (row >= 0)
                viewport()->update(rowRect(row));
        }
    }
    m_view.takeRepaint();
}

void EventListWindow::paintRow(QPainter &p, int32_t index, const QRect &r)
{
    const bool sel = selected(m_song, index);
    p.fillRect(r, sel ? palette().highlight() : palette().base());
    p.setPen(sel ? palette().highlightedText().color() : palette().text().color());
    // The row's width in characters limits a System Exclusive dump: 648 pixels at 12 a character
    // give 54.
    const int cw = charWidth();
    const int margin = cw / 2;
    // One line a row: line breaks inside a text event are drawn as blanks.
    for (const Field &f : RowFields(m_song, index, r.width() / cw)) {
        const int x = margin + f.column * cw;
        if (f.width > 0)
            p.drawText(QRect(x, r.top(), f.width * cw, r.height()), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                       fieldText(f));
        else
            p.drawText(QRect(x, r.top(), std::max(r.right() - x, 0), r.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       fieldText(f));
    }
    if (index == m_view.cursor() && hasFocus()) {
        QPen pen(sel ? palette().highlightedText().color() : palette().text().color());
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline is drawn one pixel past a rectangle's right and bottom, so the
        // rectangle is shrunk to stay in its row.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

void EventListWindow::paintEvent(QPaintEvent *event)
{
    // Only the rows that meet the update area are drawn, and nothing past the last event:
    // a track may hold 8,000 events.
    QPainter p(viewport());
    p.setFont(font());
    const QRect area = event->rect();
    const int lh = rowHeight();
    const int first = std::max(area.top() / lh, 0);
    const int last = area.bottom() / lh;
    m_paintedRows = 0;
    for (int row = first; row <= last; ++row) {
        const int32_t index = m_view.eventOfRow(row);
        // The first row without an event clears all that is left of the viewport, so the loop can
        // stop.
        if (index < 0) {
            p.fillRect(QRect(0, row * lh, viewport()->width(), viewport()->height() - row * lh), palette().base());
            break;
        }
        paintRow(p, index, rowRect(row));
        ++m_paintedRows;
    }
}

int EventListWindow::commandForKey(const QKeyEvent *event) const
{
    return CommandForKey(EventListAccel(), event);
}

void EventListWindow::keyPressEvent(QKeyEvent *event)
{
    const int id = commandForKey(event);
    if (id == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    // Just the six cursor keys are handled directly; other ids go to the frame, even those
    // handleCommand accepts.
    if (id >= CMD_CURSOR_UP && id <= CMD_PAGE_DOWN)
        handleCommand(id);
    else
        m_ctx.frameCommand(id); // the dispatcher names the command while it runs
}

// True means the command belongs here, even when playback or the selection made it do nothing;
// false leaves it to the caller.
bool EventListWindow::handleCommand(int id)
{
    const bool isOurs = (id >= 120 && id <= editing::kLastNoteLengthCommand) ||
                        (id >= CMD_CURSOR_UP && id <= CMD_PAGE_DOWN) || id == CMD_SPACE;
    if (!isOurs)
        return false;
    const bool running = m_ctx.running();
    // While a pass plays, only the dotted and triplet switches and Space act; edits and cursor
    // keys are swallowed.
    if (running && id != 129 && id != 130 && id != CMD_SPACE)
        return true;
    auto &settings = sequencer::Settings();
    const int32_t cursor = m_view.cursor();
    // Must come before selCount is read: several edits below depend on it, some needing exactly
    // one selected event.
    m_song.RecountEventSelection();
    const int32_t selectedCount = m_song.selCount;
    const auto found = [this](int32_t index) {
        if (index < 0)
            return;
        m_view.selectAlone(index);
        m_view.moveCursor(index, true);
    };
    switch (id) {
    case 120:
        if (selectedCount > 0)
            m_editor.EditEvent(cursor);
        break;
    case 121: {
        const int32_t at = m_editor.InsertEvent(cursor);
        // The view moves its cursor silently for an EventInserted message, so the new event is
        // sounded here.
        if (at >= 0 && soundEvent && settings.editor.SoundIt) {
            platform::GlobalPtr<song::EventRec> recs(m_song.current().events);
            soundEvent(recs[uint32_t(at)]);
        }
        break;
    }
    case 122:
        m_editor.DeleteSelectedEvents();
        // Selects the event now at the cursor, so the next command has one to act on; with no
        // cursor nothing is selected.
        if (m_view.cursor() >= 0)
            m_view.selectAlone(m_view.cursor());
        break;
    case 123:
        if (selectedCount == 1)
            m_editor.SetDuration(cursor, -1);
        break;
    case 124:
        if (selectedCount == 1)
            m_editor.InsertRest(cursor);
        break;
    case 125:
        m_editor.MakeChord();
        break;
    case 126:
        found(m_editor.SearchEvent(cursor, 0));
        break;
    case 127:
        found(m_editor.SearchEvent(cursor, 1));
        break;
    case 128:
        found(m_editor.SearchEvent(cursor, -1));
        break;
    case 129:
        settings.editor.Dotted = settings.editor.Dotted ? 0 : 1;
        settings.SettingsDirty = true;
        break;
    case 130:
        settings.editor.Triplet = settings.editor.Triplet ? 0 : 1;
        settings.SettingsDirty = true;
        break;
    case CMD_SPACE:
        m_ctx.frameCommand(CMD_PLAY_STOP);
        break;
    default:
        if (id >= editing::kFirstNoteLengthCommand && id <= editing::kLastNoteLengthCommand) {
            if (selectedCount == 1)
                m_editor.SetNoteValue(cursor, id);
        } else {
            m_view.cursorKey(id);
        }
        break;
    }
    sync();
    return true;
}

void EventListWindow::notify(unsigned message, uint32_t wParam, int32_t lParam)
{
    m_view.notify(message, wParam, lParam, m_ctx.running());
    sync();
}

void EventListWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_ctx.running())
        return;
    setFocus();
    m_view.pressRow(event->position().toPoint().y() / rowHeight());
    // Kept for autoScrollStep, which runs from the timer and gets no pointer position.
    m_dragY = event->position().toPoint().y();
    sync();
}

void EventListWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_view.dragIndex() < 0)
        return;
    const QPoint pos = event->position().toPoint();
    m_dragY = pos.y();
    if (pos.y() >= 0 && pos.y() <= viewport()->height()) {
        m_autoScroll->stop();
        m_view.dragToRow(pos.y() / rowHeight());
        sync();
    } else if (!m_autoScroll->isActive()) {
        // Started only when idle: start() on a running timer begins its 50 ms anew, so steady
        // mouse movement outside the window would hold scrolling off.
        m_autoScroll->start();
    }
}

void EventListWindow::autoScrollStep()
{
    if (m_dragY >= 0 && m_dragY <= viewport()->height()) {
        m_autoScroll->stop();
        return;
    }
    m_view.autoScroll(m_dragY < 0 ? -1 : 1);
    sync();
}

// Both steps are needed: the timer would go on firing, and a drag index left set would still count
// as a live drag.
void EventListWindow::stopDrag()
{
    m_autoScroll->stop();
    m_view.release();
}

void EventListWindow::mouseReleaseEvent(QMouseEvent *) { stopDrag(); }

void EventListWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_ctx.running())
        return;
    // The second press of a double click chooses its row as the first one did.
    const int32_t index = m_view.eventOfRow(event->position().toPoint().y() / rowHeight());
    if (index >= 0 && index != m_view.cursor()) {
        m_view.pressRow(event->position().toPoint().y() / rowHeight());
        // pressRow begins a drag; it is ended at once, so moves before the button comes up do not
        // carry the cursor away from the row.
        m_view.release();
        sync();
    }
    m_ctx.frameCommand(120);
}

// The bar counts rows, so its value is the new top and the pixel deltas are unused. A move made by
// sync itself is skipped.
void EventListWindow::scrollContentsBy(int, int)
{
    if (m_syncing)
        return;
    m_view.setTop(verticalScrollBar()->value());
    sync();
}

void EventListWindow::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Whole rows only: 250 pixels at 16 a row give 15. The partly shown sixteenth is painted but
    // does not count as in view.
    m_view.setRows(viewport()->height() / rowHeight());
    sync();
}

void EventListWindow::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The dotted frame is drawn only with focus, so the cursor's row is redrawn whenever focus
    // comes or goes.
    const int row = m_view.rowOfEvent(m_view.cursor());
    if (row >= 0)
        viewport()->update(rowRect(row));
}

void EventListWindow::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // With focus lost in mid-drag the release may go elsewhere, so the drag ends here.
    stopDrag();
    const int row = m_view.rowOfEvent(m_view.cursor());
    if (row >= 0)
        viewport()->update(rowRect(row));
}

} // namespace windows
