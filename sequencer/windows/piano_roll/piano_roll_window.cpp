/*
 * Shows the current track as notes on a staff with a measure ruler and a velocity strip, and turns
 * mouse, key and menu actions into edits of that track. The drawing control keeps a layout built
 * from settings, viewport size and scroll position; painting, hit tests and drags all read it, so
 * it has to be rebuilt after any of these change. A gesture works on a copy of one event and
 * writes to the track on release, inside an undo step. The control reports to its window through
 * numeric codes, and the window writes the status text and runs the editing commands. Song notices
 * come in through the window, which passes them on and decides when the control must start afresh.
 */
#include "windows/piano_roll/piano_roll_window.h"
#include "windows/accel_tables.h"

#include <QActionGroup>
#include <QApplication>
#include <QBitmap>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cstring>

#include "editing/event_text.h"
#include "platform/global_memory.h"
#include "platform/messages.h"
#include "qvlylib/qvlylib.h"
#include "qvlylib/spin_button.h"
#include "qvlylib/status_control.h"
#include "settings/settings.h"
#include "windows/frame_logic.h"
#include "windows/qt_adapters.h"

namespace windows {

using namespace pianoroll;
using song::EventRec;

namespace {

// Upper limit for the zero-based index of the leftmost measure, so scrolling can go past the end
// of the song but not without bound.
constexpr int32_t kMaxLeftMeasure = 9999;

// The current track's records while one routine reads them.
struct TrackRecords {
    explicit TrackRecords(song::Song &s)
        : ptr(s.current().events), count(ptr ? s.current().eventsUsed : 0)
    {
    }
    // Has to stay declared before count: members are initialised in declaration order and count's
    // initialiser tests this pointer. With no records count is 0, so loops bounded by it do not
    // touch the null pointer.
    platform::GlobalPtr<EventRec> ptr;
    int32_t count;
    EventRec *recs() const { return ptr.get(); }
};

// Clamps first because QColor treats a component outside 0 to 255 as an invalid colour.
QColor colourOf(Rgb c) { return QColor(std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255)); }

// A Box has an inclusive right edge and an exclusive bottom, while QRect built from two points
// takes both as inclusive. Left 0, top 10, right 5, bottom 15 gives a rectangle 6 wide and 5 high.
QRect toRect(const pianoroll::Box &b) { return QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom - 1)); }

// The pointer shapes of the tools, drawn by code: a pencil for drawing, a bomb over a note
// to erase and a bomb with a pointing fuse elsewhere.
QCursor drawnCursor(int kind)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPoint hot(0, 0);
    if (kind == 0) { // pencil, the point at the bottom left
        p.setPen(QPen(Qt::black, 1));
        QPolygonF body;
        body << QPointF(1, 30) << QPointF(4, 21) << QPointF(21, 4) << QPointF(27, 10) << QPointF(10, 27);
        p.setBrush(QColor(250, 220, 90));
        p.drawPolygon(body);
        p.setBrush(Qt::black);
        p.drawPolygon(QPolygonF() << QPointF(1, 30) << QPointF(3, 24) << QPointF(7, 28));
        hot = QPoint(1, 30);
    } else { // bomb; with kind 2 a pointing fuse
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(18, 18), 9, 9);
        p.setPen(QPen(QColor(200, 120, 0), 2));
        p.drawLine(QPointF(24, 11), QPointF(28, 5));
        p.setPen(QPen(Qt::white, 1.5));
        p.drawArc(QRectF(12, 12, 8, 8), 90 * 16, 90 * 16);
        hot = QPoint(18, 18);
        if (kind == 2) {
            p.setPen(QPen(Qt::black, 2));
            p.drawLine(QPointF(1, 1), QPointF(10, 10));
            hot = QPoint(1, 1);
        }
    }
    // The painter has to let go of the pixmap before the cursor is made from it.
    p.end();
    return QCursor(pm, hot.x(), hot.y());
}

// The cursors are built on first use and then kept. They cannot be plain globals, since a QPixmap
// needs the running application object.
const QCursor &pencilCursor()
{
    static const QCursor c = drawnCursor(0);
    return c;
}
const QCursor &bombCursor()
{
    static const QCursor c = drawnCursor(1);
    return c;
}
const QCursor &bombPointCursor()
{
    static const QCursor c = drawnCursor(2);
    return c;
}

const char *const kNoteValueNames[7] = {"Whole Note",     "Half Note",          "Quarter Note",      "Eighth Note",
                                        "Sixteenth Note", "Thirty-second Note", "Sixty-fourth Note"};

} // namespace

QIcon PianoRollIcon()
{
    // Three staff lines and two notes, one of them raised.
    return SheetIcon([](QPainter &p, qreal u) {
        p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.0 / u));
        for (qreal y : {4.0, 8.0, 12.0})
            p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
        p.fillRect(QRectF(2.5, 9.5, 5, 3), QColor(0x1C, 0x2A, 0x6E));
        p.fillRect(QRectF(8, 5.5, 6, 3), QColor(0xC0, 0x20, 0x20));
    });
}

// ---------------------------------------------------------------------------------------
// The drawing control

PianoRollControl::PianoRollControl(song::Song &song, PianoRollContext &context, QWidget *parent)
    : QAbstractScrollArea(parent), m_song(song), m_ctx(context)
{
    setObjectName(QStringLiteral("QVPianoRollCtlClass"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    // Qt erases nothing before a paint with this attribute, so paintEvent has to lay down the
    // background itself before it draws on top.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is down, and the tool cursors and the
    // status text under the drawing pencil would not follow the pointer.
    viewport()->setMouseTracking(true);
    // Note heights are odd so that a note sits centred on its line or space.
    auto &e = sequencer::Settings().editor;
    // Setting the lowest bit turns an even height into the next odd one, 6 into 7. The limits are
    // odd too, so clamping keeps the result odd: 0 becomes 1 and then 3, 12 becomes 13 and then
    // 11.
    e.NoteY = int16_t(std::clamp<int>(e.NoteY | 1, 3, 11));
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(5);
    // Qt sends this signal after it has moved the slider position but before the value changes, so
    // a position set here replaces the bar's own page step of one measure.
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
        // A page moves to the measure that holds the time one window-width away.
        if (action != QAbstractSlider::SliderPageStepAdd && action != QAbstractSlider::SliderPageStepSub)
            return;
        const int32_t v = m_layout.visibleTicks();
        const int32_t t = action == QAbstractSlider::SliderPageStepAdd ? m_layout.leftTime() + v
                                                                       : std::max(m_layout.leftTime() - v, 0);
        const int32_t m = m_song.TicksToMeasure(t).measure - m_song.timeMap.firstMeasure();
        horizontalScrollBar()->setSliderPosition(std::clamp<int32_t>(m, 0, horizontalScrollBar()->maximum()));
    });
    buildPopup();
    // No callback is connected yet, so the code sent at the end of this reset goes nowhere. The
    // window asks for a second reset once it has set its callbacks.
    resetForTrack();
}

PianoRollControl::~PianoRollControl() = default;

bool PianoRollControl::flats() const { return UsesFlats(m_spelling, m_song.songKey); }

// Changes the display alone. Callers who want the other views to hear of it send TrackChanged
// themselves afterwards. The context gets the resolved choice, so a spelling by key arrives as
// plain sharps or flats.
void PianoRollControl::setSpelling(Spelling mode)
{
    m_spelling = mode;
    m_ctx.spellingChanged(flats());
    viewport()->update();
}

// Returns a copy, so the caller can keep it while the track changes. An index outside the track
// gives a default record instead of failing, which lets callers pass -1.
EventRec PianoRollControl::eventAt(int32_t index) const
{
    TrackRecords r(m_song);
    if (index < 0 || index >= r.count)
        return EventRec{};
    return r.recs()[index];
}

// Takes a measure counted from 0 at the left of the scroll range and adds the song's own first
// measure number before converting. A negative time is raised to 0.
int32_t PianoRollControl::leftTimeOf(int32_t measure)
{
    const song::TimeMap &map = m_song.timeMap;
    return std::max(m_song.MeasureToTicks(map.firstMeasure() + measure, map.firstBeat(), 0), 0);
}

// Rebuilds the layout from settings, viewport size, left measure and vertical offset. It repaints
// nothing and moves no scroll bar; callers do that. Settings are clamped here as well, so values
// out of range cannot reach the layout.
void PianoRollControl::relayout()
{
    const auto &e = sequencer::Settings().editor;
    ViewSettings v;
    v.noteX = std::clamp<int>(e.NoteX, 4, 32);
    v.noteY = std::clamp<int>(e.NoteY, 3, 11);
    v.velocity = e.Velocity != 0;
    v.veloc = std::max<int>(e.Veloc, 1);
    v.lineHeight = m_ctx.lineHeight();
    const QSize size = viewport()->size();
    m_layout = Layout(size.width(), size.height(), v, m_song.timebase, leftTimeOf(m_leftMeasure), m_offset);
    // The layout may settle on another offset than the one asked for, so the value it uses is read
    // back and later calculations agree with the picture.
    m_offset = m_layout.offset();
    // This check notices a change of size and nothing else. A change of offset, clefs or dashes
    // leaves the size alone, so the callers that make one drop the picture themselves. A null
    // picture is rebuilt by the next paint.
    if (m_background.isNull() || m_background.width() != size.width() ||
        m_background.height() != m_layout.staff().height())
        m_background = QPixmap();
}

void PianoRollControl::syncScrollBars()
{
    // Setting a range or value makes the scroll area call scrollContentsBy. The flag makes that
    // call return at once; otherwise a half-updated pair of bars would be read back as a scroll by
    // the user.
    m_syncing = true;
    QScrollBar *h = horizontalScrollBar();
    // The range stretches to the present left measure when that lies past the end of the song, so
    // the bar does not pull the view back.
    h->setRange(0, std::max(m_measureRange, m_leftMeasure));
    h->setPageStep(1);
    h->setValue(m_leftMeasure);
    QScrollBar *v = verticalScrollBar();
    v->setRange(m_layout.verticalMin(), m_layout.verticalMax());
    // The vertical bar runs opposite to the offset. With a range of 0 to 20 and an offset of 5 the
    // bar stands at 15, and scrollContentsBy mirrors it back with the same sum: 20 + 0 - 15 = 5.
    v->setValue(m_layout.verticalMax() + m_layout.verticalMin() - m_offset);
    m_syncing = false;
}

void PianoRollControl::updateMeasureRange()
{
    const int32_t end = SongLength(m_song);
    // Counts measures from 0 up to the one that holds the end of the song. At least 1 remains, so
    // an empty song can still be scrolled by a measure.
    m_measureRange = std::max<int32_t>(1, m_song.TicksToMeasure(end).measure - m_song.timeMap.firstMeasure());
    syncScrollBars();
}

// Rebuilds the index of note spans when it is next needed rather than at each change. It holds
// positions in the record array, so code that inserts, deletes or reorders events must set
// m_spanDirty before the next paint or hit test.
void PianoRollControl::ensureSpan()
{
    if (!m_spanDirty)
        return;
    TrackRecords r(m_song);
    m_span.build(r.recs(), r.count);
    m_spanDirty = false;
}

void PianoRollControl::code(int c)
{
    if (onCode)
        onCode(c);
}

void PianoRollControl::sendCurrent(int32_t index)
{
    // The frame passes CurrentEventChanged back to every view, this one too.
    m_sendingCurrent = true;
    m_ctx.notifyFrame(song::CurrentEventChanged, 0, index);
    m_sendingCurrent = false;
}

// Starts again for the current track: a new template for drawn notes, no current note, a fresh
// layout and a full repaint. The left measure, the chosen tool and the chosen note length survive.
void PianoRollControl::resetForTrack()
{
    const song::TrackRec &t = m_song.current();
    const uint8_t channel = t.channel;
    m_template = EventRec{};
    // Builds a MIDI Note On status byte with the track's channel in the low four bits. Channel 9
    // gives 0x99; a track value above 15 names no channel and falls back to 0x90.
    m_template.kind = uint8_t(0x90 | (channel >= 0x80 || channel > 15 ? 0 : channel));
    m_template.data2 = 64;
    m_template.value = NoteValueTicks(m_lengthIndex, m_song.timebase);
    m_spanDirty = true;
    m_leftMeasure = std::min(m_leftMeasure, kMaxLeftMeasure);
    relayout();
    updateMeasureRange();
    m_current = -1;
    // The snap grid goes back to an eighth of the timebase on each reset, 60 ticks for a timebase
    // of 480, so a grid chosen in the popup lasts until then. It is kept at 1 or more for very
    // small timebases.
    m_snap = std::max<int32_t>(m_song.timebase / 8, 1);
    m_background = QPixmap();
    viewport()->update();
    recomputeLengthHandle();
    code(CODE_VIEW_CHANGED);
}

// For changes of settings or of the time signature map. The staff picture is dropped outright,
// because new clefs or dashes need a new picture of the same size, which relayout() would keep.
void PianoRollControl::refresh()
{
    m_background = QPixmap();
    relayout();
    syncScrollBars();
    recomputeLengthHandle();
    viewport()->update();
}

// Gives the note's place in viewport pixels, or an empty rectangle for an index outside the track
// or a note the layout has no box for. Callers test isEmpty() before using it.
QRect PianoRollControl::noteRect(int32_t index) const
{
    TrackRecords r(m_song);
    if (index < 0 || index >= r.count)
        return {};
    const std::optional<pianoroll::Box> b = m_layout.NoteRect(r.recs()[index], flats());
    if (!b)
        return {};
    // Edges inclusive: x1 .. x2 and the note's s rows from y1.
    return QRect(QPoint(b->left, b->top), QPoint(b->right, b->bottom - 1));
}

void PianoRollControl::updateEvent(int32_t index)
{
    const QRect r = noteRect(index);
    if (r.isEmpty())
        return;
    // The margin of one pixel covers the ring that the drag outline draws around a note.
    viewport()->update(r.adjusted(-1, -1, 1, 1));
    // The velocity column stands apart from the note, one pixel wide under its left edge, so it
    // needs an update of its own.
    if (m_layout.strip().height() > 0)
        viewport()->update(QRect(r.left(), m_layout.strip().top, 1, m_layout.strip().height()));
}

bool PianoRollControl::fullyVisible(int32_t index) const
{
    // The sums are 64-bit because a late start plus a long value can pass the 32-bit range. A
    // negative value counts as no length. The end has to lie before the right edge: with 1920
    // ticks visible from 0, a note at 1900 lasting 20 is not fully visible.
    const EventRec e = eventAt(index);
    const int64_t right = int64_t(m_layout.leftTime()) + m_layout.visibleTicks();
    return e.time >= m_layout.leftTime() && int64_t(e.time) + std::max(e.value, 0) < right;
}

// Makes the note found from the given index current and brings it into view. The index may point
// at an event that is not a note or at the place of a deleted one; a negative result from the
// search leaves no current note. The selection is not changed here.
void PianoRollControl::makeCurrent(int32_t index)
{
    int32_t found;
    {
        // The block ends this access to the records before the calls below, which read the track
        // for themselves and may notify the frame.
        TrackRecords r(m_song);
        found = FirstNoteFrom(r.recs(), r.count, index);
    }
    m_current = found;
    if (found < 0) {
        recomputeLengthHandle();
        return;
    }
    updateEvent(found);
    if (!fullyVisible(found)) {
        const int32_t m = m_song.TicksToMeasure(eventAt(found).time).measure - m_song.timeMap.firstMeasure();
        scrollToMeasure(m, false);
        // The scroll has moved the note to other pixels, so its new place is marked for repainting
        // as well.
        updateEvent(found);
    }
    recomputeLengthHandle();
}

// Works out the grab zone just right of the current note, where the select tool starts a stretch.
// It exists while playback is stopped, exactly one event is selected and the current note has a
// box. Call this after anything that changes the selection, the layout or the note, or the zone
// stays at its old place.
void PianoRollControl::recomputeLengthHandle()
{
    const QRect old = m_lengthHandle;
    m_lengthHandle = QRect();
    m_song.RecountEventSelection();
    if (m_song.selCount == 1 && !m_ctx.running() && m_current >= 0) {
        const QRect r = noteRect(m_current);
        if (!r.isEmpty()) {
            // The zone is as wide as the system's double-click distance and at least 4 pixels. A
            // note whose right edge is 99 and a distance of 5 give columns 100 to 104.
            const int w = std::max(QGuiApplication::styleHints()->mouseDoubleClickDistance(), 4);
            m_lengthHandle = QRect(r.right() + 1, r.top(), w, r.height());
        }
    }
    // If the zone moved, a resize cursor set for the old place would mislead. The next pointer
    // move picks the right shape.
    if (old != m_lengthHandle && m_tool == TOOL_SELECT)
        viewport()->unsetCursor();
}

// ---- Notifications ----------------------------------------------------------------------

void PianoRollControl::notify(unsigned message, uint32_t wParam, int32_t lParam)
{
    switch (message) {
    case kSelectTrack:
        resetForTrack();
        break;
    case song::EventsMoved:
        // The record positions have changed, so the span index is marked before anything below can
        // trigger a search.
        m_spanDirty = true;
        viewport()->update();
        updateMeasureRange();
        // With wParam 1 the notice names a single event in lParam, which becomes current. For
        // other values there is no one event to follow, so the current note is cleared.
        if (wParam == 1) {
            makeCurrent(lParam);
        } else {
            m_current = -1;
            recomputeLengthHandle();
        }
        break;
    case song::EventDeleted:
        m_spanDirty = true;
        viewport()->update();
        m_current = -1;
        makeCurrent(lParam);
        updateMeasureRange();
        break;
    case song::EventInserted:
        m_spanDirty = true;
        viewport()->update();
        makeCurrent(lParam);
        updateMeasureRange();
        break;
    case song::CurrentEventChanged:
        if (!m_sendingCurrent)
            makeCurrent(lParam);
        break;
    case song::EventSelectionChanged:
        // While playing, notes are painted without their selection colour, so a change of
        // selection has nothing to show.
        if (!m_ctx.running()) {
            updateEvent(int32_t(wParam));
            code(CODE_VIEW_CHANGED);
        }
        break;
    case kPlayCursor:
        // The Piano Roll follows the play time (wParam 1); -1 ends the pass.
        if (wParam == 1 || lParam == -1)
            playCursor(lParam);
        break;
    case kPositionChanged:
        positionChanged(lParam);
        break;
    default:
        break;
    }
}

// Takes a measure counted from 0 and returns its button in the ruler, without the black line at
// the ruler's foot. The width is at least 1 pixel even when the measure is drawn narrower.
QRect PianoRollControl::rulerCell(int32_t measure)
{
    const song::TimeMap &map = m_song.timeMap;
    const int32_t start = m_song.MeasureToTicks(map.firstMeasure() + measure, map.firstBeat(), 0);
    const song::MeasurePos pos = m_song.TicksToMeasure(start);
    const int x1 = m_layout.xOfTime(start);
    const int x2 = m_layout.xOfTime(int64_t(start) + pos.measureLength);
    return QRect(x1, 0, std::max(x2 - x1, 1), m_layout.ruler().bottom - 1);
}

// Moves the inverted ruler cell along with the play time. Calls inside the same measure return
// early, so frequent notices cost almost nothing; a new measure repaints the old cell and the new
// one. A negative time ends the pass and removes the mark.
void PianoRollControl::playCursor(int32_t time)
{
    const auto visibleMeasure = [this](int32_t m) {
        return m >= m_leftMeasure &&
               m <= m_song.TicksToMeasure(m_layout.leftTime() + m_layout.visibleTicks()).measure -
                        m_song.timeMap.firstMeasure();
    };
    if (time < 0) {
        if (m_playMeasure >= 0 && visibleMeasure(m_playMeasure))
            viewport()->update(rulerCell(m_playMeasure));
        m_playMeasure = -1;
        // paintNote leaves out the selection colour during playback, so a single selected note is
        // repainted now that the pass is over.
        m_song.RecountEventSelection();
        if (m_song.selCount == 1)
            updateEvent(m_song.selFirst);
        return;
    }
    const int32_t m = m_song.TicksToMeasure(time).measure - m_song.timeMap.firstMeasure();
    if (m == m_playMeasure)
        return;
    if (m_playMeasure >= 0 && visibleMeasure(m_playMeasure))
        viewport()->update(rulerCell(m_playMeasure));
    m_playMeasure = m;
    // Scrolling comes before the cell is worked out, because rulerCell reads the layout and would
    // otherwise give the place from before the scroll.
    positionChanged(time);
    viewport()->update(rulerCell(m));
}

// Scrolls when the time leaves the measures that fit completely. With measures of 1920 ticks, the
// left edge at 0 and 5000 ticks visible, the right edge cuts the third measure, which starts at
// 3840. A time of 3840 therefore already moves that measure to the left edge.
void PianoRollControl::positionChanged(int32_t time)
{
    const int32_t right = int32_t(std::min<int64_t>(int64_t(m_layout.leftTime()) + m_layout.visibleTicks(), INT32_MAX));
    const song::MeasurePos edge = m_song.TicksToMeasure(right);
    const int32_t edgeStart = m_song.MeasureToTicks(edge.measure, m_song.timeMap.firstBeat(), 0);
    if (time < m_layout.leftTime() || time >= edgeStart)
        scrollToMeasure(m_song.TicksToMeasure(std::max(time, 0)).measure - m_song.timeMap.firstMeasure(), true);
}

// Every horizontal scroll goes through here. With follow set, the view is answering a position
// change and does not report it back, so the notice does not circle between the frame and this
// control.
void PianoRollControl::scrollToMeasure(int32_t measure, bool follow)
{
    measure = std::clamp<int32_t>(measure, 0, kMaxLeftMeasure);
    if (measure == m_leftMeasure) {
        // The bars are synchronised even without a move, since the user may have dragged one to a
        // value that was clamped.
        syncScrollBars();
        return;
    }
    // Has to be read before relayout() replaces the layout, as the shift in pixels is the
    // difference between the two left edges.
    const int32_t oldLeft = m_layout.leftTime();
    m_leftMeasure = measure;
    relayout();
    // The shift in pixels is ticks times pixels per beat over the timebase. With timebase 480 and
    // 16 pixels per beat, 1920 ticks give 30720 / 480 = 64 pixels exactly, and the picture is
    // shifted. 100 ticks give 1600 / 480 with a remainder, and rounding would tear the picture, so
    // it is drawn again.
    const int64_t moved = (int64_t(m_layout.leftTime()) - oldLeft) * m_layout.pixelsPerBeat();
    const int64_t dx = moved / m_layout.timebase();
    // Whole pixels move with the picture; anything else is drawn again.
    if (moved % m_layout.timebase() == 0 && std::abs(dx) < m_layout.width())
        viewport()->scroll(int(-dx), 0);
    else
        viewport()->update();
    // The outline is kept in viewport pixels, so it moves with the picture to stay over the same
    // time.
    if (!m_dragRect.isNull())
        m_dragRect.translate(int(-dx), 0);
    syncScrollBars();
    recomputeLengthHandle();
    // A view scrolled past the end of the song sends no position.
    if (!follow && measure <= m_measureRange)
        m_ctx.notifyFrame(kPositionChanged, 0, m_layout.leftTime());
}

// The comparison comes after relayout(), which stores the offset the layout accepted, so an
// attempt to go past a limit causes no repaint. The staff picture depends on the offset though its
// size does not, so it is dropped here.
void PianoRollControl::setVerticalOffset(int offset)
{
    const int before = m_offset;
    m_offset = offset;
    relayout();
    if (m_offset != before) {
        m_background = QPixmap();
        viewport()->update();
        recomputeLengthHandle();
    }
    syncScrollBars();
}

// Replaces the base class's pixel scrolling. The deltas are ignored, because the bars count
// measures and offset steps; both values are read directly, and a direction that did not change
// does no repainting.
void PianoRollControl::scrollContentsBy(int, int)
{
    if (m_syncing)
        return;
    scrollToMeasure(horizontalScrollBar()->value(), false);
    setVerticalOffset(m_layout.verticalMax() + m_layout.verticalMin() - verticalScrollBar()->value());
}

void PianoRollControl::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_background = QPixmap();
    relayout();
    syncScrollBars();
    recomputeLengthHandle();
    viewport()->update();
}

void PianoRollControl::pageHorizontally(int direction)
{
    const int32_t v = m_layout.visibleTicks();
    const int32_t t = direction > 0 ? m_layout.leftTime() + v : std::max(m_layout.leftTime() - v, 0);
    scrollToMeasure(m_song.TicksToMeasure(t).measure - m_song.timeMap.firstMeasure(), false);
}

// ---- Painting ---------------------------------------------------------------------------

void PianoRollControl::buildBackground()
{
    const pianoroll::Box &staff = m_layout.staff();
    if (staff.width() <= 0 || staff.height() <= 0)
        return;
    QPixmap pm(staff.width(), staff.height());
    pm.fill(Qt::white);
    QPainter p(&pm);
    const auto &s = sequencer::Settings();
    Clefs clefs;
    clefs.treble = s.trebleClef;
    clefs.bass = s.bassClef;
    clefs.alto = s.altoClef;
    // A pen of width 0 is cosmetic in Qt and stays one pixel wide.
    QPen solid(Qt::black, 0);
    QPen dotted(Qt::black, 0);
    dotted.setDashPattern({1, 2});
    for (const StaffLine &line : StaffLines(m_layout, clefs, s.editor.Dashes != 0)) {
        // Line positions are in viewport pixels, while the pixmap starts at the top of the staff.
        const int y = m_layout.lineY(line.k) - staff.top;
        p.setPen(line.solid ? solid : dotted);
        p.drawLine(0, y, staff.width() - 1, y);
    }
    p.end();
    m_background = pm;
}

// Draws the bar lines over the staff as well as the numbered cells, for the measures that meet the
// area. It has to run after the beat lines, so that the double-width bar line covers the beat line
// at the same time.
void PianoRollControl::paintRuler(QPainter &p, const QRect &area)
{
    const song::TimeMap &map = m_song.timeMap;
    const pianoroll::Box &ruler = m_layout.ruler();
    const int W = m_layout.width();
    int32_t measure = m_song.TicksToMeasure(std::max(m_layout.timeOfX(std::max(area.left(), 0)), 0)).measure;
    // Begins at the measure under the area's left edge but not before the leftmost one shown. The
    // first measure number is taken off for the comparison and put back, since this loop counts in
    // the song's own numbers.
    measure = std::max(measure - map.firstMeasure(), m_leftMeasure) + map.firstMeasure();
    p.setFont(m_ctx.boldFont());
    // The counter bounds the loop in case the measures do not move to the right.
    for (int guard = 0; guard < 10000; ++guard, ++measure) {
        const int32_t start = m_song.MeasureToTicks(measure, map.firstBeat(), 0);
        const song::MeasurePos pos = m_song.TicksToMeasure(start);
        const int x = m_layout.xOfTime(start);
        // One extra pixel is allowed because a bar line starts one pixel left of its measure, so a
        // measure at right + 1 still touches the area.
        if (x >= W || x > area.right() + 1)
            break;
        const int x2 = m_layout.xOfTime(int64_t(start) + pos.measureLength);
        // The bar line: two pixels over the staff area.
        p.fillRect(QRect(x - 1, m_layout.staff().top, 2, m_layout.staff().height()), Qt::black);
        if (area.top() < ruler.bottom - 1) {
            const QRect cell(x, 0, std::max(x2 - x, 1), ruler.bottom - 1);
            DRAWBUTTON(&p, cell.adjusted(0, 0, -1, -1), 1, 0, 0, 0);
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(cell, Qt::AlignCenter | Qt::TextSingleLine, QString::number(pos.measure));
            if (measure - map.firstMeasure() == m_playMeasure) {
                p.save();
                // XOR with white inverts the cell just drawn, number included. This marks the
                // measure being played without a second set of colours.
                p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                p.fillRect(cell, Qt::white);
                p.restore();
            }
        }
    }
}

// Paints the note on the staff and its column in the velocity strip as two separate tests. A note
// that does not fit the staff vertically is left out whole rather than cut, but its velocity
// column is still drawn.
void PianoRollControl::paintNote(QPainter &p, const EventRec &e, const QRect &area)
{
    const std::optional<pianoroll::Box> b = m_layout.NoteRect(e, flats());
    if (!b)
        return;
    const pianoroll::Box &staff = m_layout.staff();
    const QRect r(QPoint(b->left, b->top), QPoint(b->right, b->bottom - 1));
    const pianoroll::Box &strip = m_layout.strip();
    const auto &settings = sequencer::Settings().editor;
    const int key = e.data1 & 0x7F;
    if (b->top >= staff.top && b->bottom <= staff.bottom && r.intersects(area)) {
        const bool accidental = IsAccidental(key, m_spelling, m_song.songKey);
        // Natural notes and accidentals each have a pair of colours, and the velocity picks a
        // shade from the pair. A selected note shows the inverted colour, except during playback.
        Rgb c = VelocityColour(FromColorRef(accidental ? settings.NoteClr3 : settings.NoteClr1),
                               FromColorRef(accidental ? settings.NoteClr4 : settings.NoteClr2), e.data2 & 0x7F);
        if ((e.flags & song::kSelectedFlag) && !m_ctx.running())
            c = Inverted(c);
        p.setPen(Qt::black);
        p.setBrush(colourOf(c));
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's size in both
        // directions, so the size is reduced by one to fill exactly the note's box.
        p.drawRect(QRect(r.left(), r.top(), r.width() - 1, r.height() - 1));
        ++m_paintedNotes;
    }
    if (settings.Velocity && strip.height() > 0 && r.left() >= area.left() && r.left() <= area.right()) {
        // The column's height is the velocity divided by the scale setting: velocity 100 with a
        // scale of 2 gives 50 pixels up from the strip's bottom. The scale is held at 1 or more to
        // avoid dividing by zero.
        const int top = strip.bottom - (e.data2 & 0x7F) / std::max<int>(settings.Veloc, 1);
        p.fillRect(QRect(r.left(), top, 1, strip.bottom - top), Qt::black);
    }
}

void PianoRollControl::paintEvent(QPaintEvent *event)
{
    // The order of the layers matters here: staff picture and plain faces, beat lines, ruler with
    // bar lines, strip guides, notes, and the drag outline on top. The fresh layout makes sure the
    // layers agree on the present size and settings.
    relayout();
    QPainter p(viewport());
    const QRect area = event->rect();
    const pianoroll::Box &staffBox = m_layout.staff();
    const QRect staff = toRect(staffBox);
    const pianoroll::Box &stripBox = m_layout.strip();
    const auto &settings = sequencer::Settings().editor;
    m_paintedNotes = 0;

    // The background: the cached staff picture, the strip, the ruler's face.
    if (m_background.isNull())
        buildBackground();
    const QRect staffPart = area & staff;
    if (!staffPart.isEmpty()) {
        if (m_background.isNull())
            p.fillRect(staffPart, Qt::white);
        else
            p.drawPixmap(staffPart, m_background, staffPart.translated(-staffBox.left, -staffBox.top));
    }
    if (stripBox.height() > 0)
        p.fillRect(area & toRect(stripBox), settings.Velocity ? QColor(Qt::white) : palette().color(QPalette::Button));
    p.fillRect(area & QRect(0, 0, m_layout.width(), m_layout.ruler().bottom), palette().color(QPalette::Button));

    // A black line under the ruler.
    p.fillRect(QRect(0, m_layout.ruler().bottom - 1, m_layout.width(), 1), Qt::black);

    // Beat lines, from the first beat at or before the area.
    {
        // Starts one pixel left of the area and then goes back to the start of that beat, so a
        // line on the area's edge is not missed.
        const int32_t t0 = std::max(m_layout.timeOfX(std::max(area.left() - 1, 0)), m_layout.leftTime());
        song::MeasurePos pos = m_song.TicksToMeasure(t0);
        int64_t t = m_song.MeasureToTicks(pos.measure, pos.beat, 0);
        for (int guard = 0; guard < 4096; ++guard) {
            const int x = m_layout.xOfTime(t);
            if (x >= m_layout.width() || x > area.right())
                break;
            if (x >= area.left())
                p.fillRect(QRect(x, staff.top(), 1, staff.height()), Qt::black);
            // The beat length is read again for each beat, so a change of time signature inside
            // the area changes the spacing from there on. At least 1 tick is added, which keeps
            // the loop moving.
            pos = m_song.TicksToMeasure(int32_t(std::min<int64_t>(t, INT32_MAX)));
            t += std::max(pos.beatLength, 1);
        }
    }
    paintRuler(p, area);

    if (settings.Velocity && stripBox.height() > 0) {
        const int veloc = std::max<int>(settings.Veloc, 1);
        p.fillRect(QRect(0, stripBox.top, m_layout.width(), 1), Qt::black);
        // A guide at velocity 64 on the same scale as the columns: with a scale of 2 it lies 32
        // pixels above the strip's bottom.
        p.fillRect(QRect(0, stripBox.bottom - 64 / veloc, m_layout.width(), 1), Qt::black);
    }

    // The notes that can meet the area: the long ones, then those that start no earlier
    // than the longest short note before the area, up to the area's right edge.
    ensureSpan();
    p.setRenderHint(QPainter::Antialiasing, false);
    {
        TrackRecords r(m_song);
        const EventRec *recs = r.recs();
        if (recs) {
            const int32_t tA = m_layout.timeOfX(area.left() - 1);
            const int64_t tB = int64_t(m_layout.timeOfX(area.right() + 1)) + 1;
            for (int32_t i : m_span.longNotes())
                if (i < r.count && recs[i].time <= tB)
                    paintNote(p, recs[i], area);
            // The loop ends at the first record that starts after the area, which works because
            // the records are in time order.
            for (int32_t i = m_span.firstCandidate(recs, r.count, tA); i < r.count && recs[i].time <= tB; ++i) {
                // Long notes were painted from the span's own list above; skipping them here
                // avoids painting them twice.
                if (!song::isNote(recs[i].kind) || recs[i].value > NoteSpan::kLongLimit || recs[i].value < 0)
                    continue;
                paintNote(p, recs[i], area);
            }
        }
    }

    // The outline of a note being dragged.
    if (!m_dragRect.isNull() && m_dragRect.intersects(area)) {
        p.save();
        // XOR makes the outline visible over any note colour. It is drawn last, so it inverts the
        // finished picture.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        QPen pen(Qt::white, 0);
        pen.setDashPattern({1, 1});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Gives a ring one pixel outside the note: the top left moves out by one, and drawRect
        // adds the pixel at the right and bottom.
        p.drawRect(m_dragRect.adjusted(-1, -1, 0, 0));
        p.restore();
    }
}

// ---- Mouse and keys ---------------------------------------------------------------------

int32_t PianoRollControl::noteUnder(const QPoint &pos, Layout::Hit *out)
{
    // A place on the staff can stand for two keys, a primary and an alternative, and the search
    // accepts either. The hit is handed out even when no note is there, so the caller can show the
    // time and key; outside the valid area the result is -1.
    const Layout::Hit hit = m_layout.HitTest(pos.x(), pos.y(), m_spelling, m_song.songKey);
    if (out)
        *out = hit;
    if (!hit.valid)
        return -1;
    ensureSpan();
    TrackRecords r(m_song);
    return NoteAt(r.recs(), r.count, m_span, hit.time, hit.primary, hit.alternative);
}

// Replaces the outline and marks both the old and the new place. The margin of 2 takes in the ring
// drawn one pixel outside the rectangle. An empty rectangle removes the outline.
void PianoRollControl::setDragRect(const QRect &r)
{
    if (!m_dragRect.isNull())
        viewport()->update(m_dragRect.adjusted(-2, -2, 2, 2));
    m_dragRect = r;
    if (!m_dragRect.isNull())
        viewport()->update(m_dragRect.adjusted(-2, -2, 2, 2));
}

void PianoRollControl::setTool(int tool)
{
    // m_chosenTool is the tool the user picked; m_tool is what the mouse is doing now. A drag
    // changes m_tool to moving, placing or stretching, and endGesture sets it back to the chosen
    // one.
    m_tool = m_chosenTool = tool;
    if (tool == TOOL_ERASE)
        m_eraseAnchor = -1;
    if (tool == TOOL_SELECT)
        recomputeLengthHandle();
}

void PianoRollControl::mousePressEvent(QMouseEvent *event)
{
    if (m_ctx.running())
        return;
    const QPoint pos = event->position().toPoint();
    // The buttons that were already down before this press. They keep a second button from
    // starting a new action in the middle of another.
    const Qt::MouseButtons others = event->buttons() & ~event->button();
    setFocus(Qt::MouseFocusReason);
    switch (event->button()) {
    case Qt::LeftButton:
        if (others & (Qt::RightButton | Qt::MiddleButton))
            return;
        leftDown(pos, false);
        break;
    case Qt::RightButton:
        if (m_tool == TOOL_MOVING || m_tool == TOOL_PLACING) {
            // Switch the dragged note between the two keys of its staff position.
            m_useAlternative = m_drag.data1 == m_dragPrimary;
            // Counts as a move, so releasing the left button stores the new key even when the
            // pointer has not left its starting square.
            m_moved = true;
            if (m_drag.data1 == m_dragPrimary && m_dragAlternative >= 0)
                m_drag.data1 = uint8_t(m_dragAlternative);
            else if (m_dragPrimary >= 0)
                m_drag.data1 = uint8_t(m_dragPrimary);
            code(CODE_DRAG_MOVED);
            soundDragged();
            return;
        }
        if (others & Qt::MiddleButton)
            return;
        // Below the ruler a right press opens the menu; on the ruler it sets the song position to
        // the time under the pointer.
        if (pos.y() >= m_layout.ruler().bottom)
            openPopup(pos);
        else
            m_ctx.notifyFrame(kPositionChanged, 0, std::max(m_layout.timeOfX(pos.x()), 0));
        break;
    case Qt::MiddleButton:
        if (others & (Qt::LeftButton | Qt::RightButton))
            return;
        // The middle button steps through the tools: select, draw, erase and back to select. The
        // pointer move after it shows the new tool's cursor without waiting for the mouse.
        popupCommand(m_chosenTool == TOOL_SELECT ? CMD_TOOL_DRAW
                     : m_chosenTool == TOOL_DRAW ? CMD_TOOL_ERASE
                                                 : CMD_TOOL_SELECT);
        pointerMove(pos);
        break;
    default:
        break;
    }
}

void PianoRollControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_ctx.running())
        return;
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        leftDown(pos, true);
    } else if (event->button() == Qt::RightButton && pos.y() < m_layout.ruler().bottom) {
        // The start of the measure under the pointer.
        const song::MeasurePos m = m_song.TicksToMeasure(std::max(m_layout.timeOfX(pos.x()), 0));
        m_ctx.notifyFrame(kPositionChanged, 0, m_song.MeasureToTicks(m.measure, m_song.timeMap.firstBeat(), 0));
    } else if (event->button() == Qt::MiddleButton) {
        // Qt delivers the second of two quick presses as a double click in place of a press, so it
        // is passed on; otherwise fast clicks would skip a tool.
        mousePressEvent(event);
    }
}

void PianoRollControl::leftDown(const QPoint &pos, bool doubleClick)
{
    if (doubleClick) {
        // The first click of the pair has already selected the note, so this just reports the
        // double click, and the window answers with the edit command.
        code(CODE_DOUBLE_CLICK);
        return;
    }
    switch (m_chosenTool) {
    case TOOL_SELECT:
        // The stretch zone is tested first, because it lies outside the note's own box and would
        // otherwise count as a click on empty staff or on a neighbour.
        if (m_lengthHandle.contains(pos))
            startStretching(pos);
        else
            startSelectAndMove(pos, noteUnder(pos));
        break;
    case TOOL_DRAW: {
        const int32_t hit = noteUnder(pos);
        if (hit >= 0)
            startSelectAndMove(pos, hit);
        else
            startPlacing(pos);
        break;
    }
    case TOOL_ERASE: {
        const int32_t hit = noteUnder(pos);
        if (hit < 0) {
            startSelectAndMove(pos, -1);
        } else {
            // Erasing takes a press and a release on the same note. The press selects that note
            // alone and remembers its index; nothing is deleted yet.
            m_eraseAnchor = hit;
            m_song.ClearEventSelection();
            m_song.SelectEvent(hit);
            m_current = hit;
            sendCurrent(hit);
            code(CODE_ERASE_STARTED);
        }
        break;
    }
    default:
        break;
    }
    // Runs the move handling once at the press position, which sets the cursor and gives a new
    // stretch its first length.
    pointerMove(pos);
}

// A click on empty staff clears the selection and, with the draw tool, goes on to place a note. A
// click on a note selects it and prepares a move; the track is not changed until commitMove.
void PianoRollControl::startSelectAndMove(const QPoint &pos, int32_t hit)
{
    if (hit < 0) {
        m_song.ClearEventSelection();
        if (m_chosenTool == TOOL_DRAW)
            startPlacing(pos);
        else
            code(CODE_VIEW_CHANGED);
        return;
    }
    const EventRec e = eventAt(hit);
    // Clicking a note that is already selected keeps the whole selection, so a group is not lost
    // by touching one of its members.
    if (!(e.flags & song::kSelectedFlag)) {
        m_song.ClearEventSelection();
        m_song.SelectEvent(hit);
    }
    m_tool = TOOL_MOVING;
    // Read again rather than taken from the copy above, since selecting the note has changed its
    // flags.
    m_drag = eventAt(hit);
    m_dragIndex = hit;
    const QRect r = noteRect(hit);
    // Keeps the grab point within the note. dragMove subtracts it, so the note's top left corner
    // decides the new time and key, and the note does not jump to the pointer.
    m_pointerOffset = pos - r.topLeft();
    const Layout::Hit at = m_layout.HitTest(r.left(), r.top(), m_spelling, m_song.songKey);
    m_dragPrimary = at.valid ? at.primary : m_drag.data1;
    m_dragAlternative = at.valid ? at.alternative : -1;
    setDragRect(r);
    const int d = std::max(QGuiApplication::styleHints()->mouseDoubleClickDistance(), 2);
    // Until the pointer leaves this square around the press, dragMove ignores it. A click with a
    // slightly unsteady hand therefore selects without moving the note.
    m_threshold = QRect(pos.x() - d / 2, pos.y() - d / 2, d, d);
    m_moved = false;
    m_useAlternative = false;
    m_dragValid = true;
    // Set to the note's own key, so that picking it up is silent and a sound comes when the key
    // changes.
    m_lastSounded = m_drag.data1;
    code(CODE_DRAG_MOVED);
    sendCurrent(hit);
    m_current = hit;
    recomputeLengthHandle();
}

// Starts a new note from the template, with time and length taken from the snap, dotted and
// triplet settings. Outside the valid area nothing starts and the draw tool stays active. The note
// is a copy in m_drag until commitPlace inserts it.
void PianoRollControl::startPlacing(const QPoint &pos)
{
    const Layout::Hit hit = m_layout.HitTest(pos.x(), pos.y(), m_spelling, m_song.songKey);
    if (!hit.valid)
        return;
    const auto &e = sequencer::Settings().editor;
    m_drag = m_template;
    m_drag.time = SnapTime(hit.time, m_snap, e.Snap != 0);
    m_drag.data1 = uint8_t(hit.primary);
    m_drag.data2 = uint8_t(std::clamp<int>(e.VelocKey, 0, 127));
    m_drag.value = DrawnNoteValue(m_template.value, e.Dotted != 0, e.Triplet != 0);
    m_drag.flags = 0;
    m_dragIndex = -1;
    m_dragPrimary = hit.primary;
    m_dragAlternative = hit.alternative;
    m_tool = TOOL_PLACING;
    const std::optional<pianoroll::Box> b = m_layout.NoteRect(m_drag, flats());
    // Without a box for the note the outline falls back to one pixel at the pointer, which makes
    // the grab offset zero.
    const QRect r = b ? QRect(QPoint(b->left, b->top), QPoint(b->right, b->bottom - 1)) : QRect(pos, QSize(1, 1));
    m_pointerOffset = pos - r.topLeft();
    setDragRect(r);
    const int d = std::max(QGuiApplication::styleHints()->mouseDoubleClickDistance(), 2);
    m_threshold = QRect(pos.x() - d / 2, pos.y() - d / 2, d, d);
    // A new note counts as moved from the start, so a plain click places it. In startSelectAndMove
    // this begins as false.
    m_moved = true;
    m_useAlternative = false;
    m_dragValid = true;
    // No key has this value, so the call below sounds the new note at once if sounding is on.
    m_lastSounded = -1;
    code(CODE_DRAG_MOVED);
    soundDragged();
}

void PianoRollControl::startStretching(const QPoint &pos)
{
    m_song.RecountEventSelection();
    if (m_song.selCount != 1 || m_current < 0)
        return;
    m_tool = TOOL_STRETCHING;
    m_drag = eventAt(m_current);
    m_dragIndex = m_current;
    const QRect r = noteRect(m_current);
    m_pointerOffset = pos - r.topLeft();
    setDragRect(r);
    // Stays false until dragMove has seen a usable position; without one, the release leaves the
    // note's length as it was.
    m_dragValid = false;
    code(CODE_DRAG_MOVED);
}

// Sounds the dragged note once for each change of key, so moving it sideways is silent.
void PianoRollControl::soundDragged()
{
    if (!soundEvent || !sequencer::Settings().editor.SoundIt || m_drag.data1 == m_lastSounded)
        return;
    m_lastSounded = m_drag.data1;
    soundEvent(m_drag);
}

void PianoRollControl::dragMove(const QPoint &pos)
{
    const auto &e = sequencer::Settings().editor;
    if (m_tool == TOOL_STRETCHING) {
        const QRect r = noteRect(m_dragIndex);
        const pianoroll::Box &staff = m_layout.staff();
        // Stretching follows the horizontal position and ignores the vertical one. The pointer has
        // to be right of the note's start and within the staff's width; elsewhere the drag is
        // marked invalid, and a release there changes nothing.
        if (!r.isEmpty() && pos.x() > r.left() && pos.x() >= staff.left && pos.x() < staff.right) {
            const EventRec note = eventAt(m_dragIndex);
            // The new length is the time from the note's start to the pointer: a note at 960 with
            // the pointer at 1440 gives 480 ticks before snapping.
            const int32_t d = std::max(m_layout.timeOfX(pos.x()) - note.time, 0);
            m_drag.value = StretchedValue(d, m_snap, e.Snap != 0);
            const std::optional<pianoroll::Box> b = m_layout.NoteRect(m_drag, flats());
            if (b)
                setDragRect(QRect(QPoint(b->left, b->top), QPoint(b->right, b->bottom - 1)));
            m_dragValid = true;
            code(CODE_DRAG_MOVED);
            viewport()->setCursor(Qt::SizeHorCursor);
        } else {
            m_dragValid = false;
            viewport()->setCursor(Qt::ForbiddenCursor);
        }
        return;
    }
    // Once m_moved is set the square is no longer tested, so the note can be brought back close to
    // its start.
    if (!m_moved && m_threshold.contains(pos))
        return;
    m_moved = true;
    const QPoint at = pos - m_pointerOffset;
    const Layout::Hit hit = m_layout.HitTest(at.x(), at.y(), m_spelling, m_song.songKey);
    if (!hit.valid) {
        // The last good position stays in m_drag, but this flag keeps leftUp from storing it.
        m_dragValid = false;
        viewport()->setCursor(Qt::ForbiddenCursor);
        return;
    }
    m_dragValid = true;
    m_drag.time = SnapTime(hit.time, m_snap, e.Snap != 0);
    m_dragPrimary = hit.primary;
    m_dragAlternative = hit.alternative;
    // Keeps the alternative key chosen with the right button as the note moves, and falls back to
    // the primary where the new position has no second key.
    m_drag.data1 = uint8_t(m_useAlternative && hit.alternative >= 0 ? hit.alternative : hit.primary);
    const std::optional<pianoroll::Box> b = m_layout.NoteRect(m_drag, flats());
    setDragRect(b ? QRect(QPoint(b->left, b->top), QPoint(b->right, b->bottom - 1)) : QRect());
    code(CODE_DRAG_MOVED);
    soundDragged();
    viewport()->setCursor(Qt::OpenHandCursor);
}

void PianoRollControl::pointerMove(const QPoint &pos)
{
    switch (m_tool) {
    case TOOL_MOVING:
    case TOOL_PLACING:
    case TOOL_STRETCHING:
        dragMove(pos);
        return;
    case TOOL_SELECT:
        if (m_lengthHandle.contains(pos))
            viewport()->setCursor(Qt::SizeHorCursor);
        else if (noteUnder(pos) >= 0)
            viewport()->setCursor(Qt::OpenHandCursor);
        else
            viewport()->setCursor(Qt::ArrowCursor);
        return;
    case TOOL_DRAW: {
        Layout::Hit hit;
        const int32_t note = noteUnder(pos, &hit);
        hit.time = SnapTime(hit.time, m_snap, sequencer::Settings().editor.Snap != 0);
        // Reports when the snapped time or the key differs from the last report, so moving inside
        // one grid step does not rewrite the status text for each pixel.
        if (hit.valid != m_lastHit.valid || hit.time != m_lastHit.time || hit.primary != m_lastHit.primary) {
            m_lastHit = hit;
            code(CODE_POINTER_MOVED);
        }
        if (note >= 0)
            viewport()->setCursor(Qt::OpenHandCursor);
        else if (hit.valid)
            viewport()->setCursor(pencilCursor());
        else
            viewport()->setCursor(Qt::ArrowCursor);
        return;
    }
    case TOOL_ERASE: {
        const int32_t note = noteUnder(pos);
        // Before a press the bomb shows where a note can be hit. During a press it shows over the
        // pressed note alone; the forbidden sign elsewhere tells that a release there will not
        // delete.
        if (m_eraseAnchor < 0)
            viewport()->setCursor(note >= 0 ? bombCursor() : bombPointCursor());
        else
            viewport()->setCursor(note == m_eraseAnchor ? bombCursor() : QCursor(Qt::ForbiddenCursor));
        return;
    }
    default:
        return;
    }
}

void PianoRollControl::mouseMoveEvent(QMouseEvent *event) { pointerMove(event->position().toPoint()); }

void PianoRollControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        leftUp(event->position().toPoint());
}

// Shared end of moving, placing and stretching, whether or not anything was stored. The outline
// goes, the chosen tool returns, and the window writes its selection text again.
void PianoRollControl::endGesture()
{
    setDragRect(QRect());
    m_tool = m_chosenTool;
    m_dragIndex = -1;
    recomputeLengthHandle();
    code(CODE_VIEW_CHANGED);
}

void PianoRollControl::leftUp(const QPoint &pos)
{
    switch (m_tool) {
    case TOOL_ERASE:
        if (m_eraseAnchor >= 0) {
            // The confirmation makes the window delete the selected event. A release anywhere else
            // beeps and leaves the note, still selected.
            if (noteUnder(pos) == m_eraseAnchor)
                code(CODE_ERASE_CONFIRMED);
            else
                QApplication::beep();
        }
        m_eraseAnchor = -1;
        break;
    case TOOL_STRETCHING:
        if (m_dragValid)
            commitStretch();
        m_chosenTool = TOOL_SELECT;
        endGesture();
        break;
    case TOOL_MOVING:
        if (m_dragValid && m_moved)
            commitMove();
        endGesture();
        break;
    case TOOL_PLACING:
        if (m_dragValid && m_moved)
            commitPlace();
        endGesture();
        break;
    default:
        break;
    }
    pointerMove(pos);
}

// Writes the dragged time and key back as one undo step. If neither changed, it returns before the
// undo step begins, so a plain click leaves none behind. Length and velocity are not touched.
void PianoRollControl::commitMove()
{
    const EventRec before = eventAt(m_dragIndex);
    if (before.time == m_drag.time && before.data1 == m_drag.data1)
        return;
    const int track = m_song.currentTrack;
    m_song.UndoBegin(false);
    EventRec *recs = m_song.LockTrack(track, true);
    const int32_t count = m_song.current().eventsUsed;
    recs[m_dragIndex].time = m_drag.time;
    recs[m_dragIndex].data1 = m_drag.data1;
    // With relative starts on and a changed time, the events after this one are shifted as well,
    // measured from the old time. Otherwise this record alone is put in its place, as a new time
    // can break the time order that the searches depend on.
    if (sequencer::Settings().editor.RelStart && before.time != m_drag.time)
        editing::ShiftFollowing(m_song, recs, count, m_dragIndex, before.time);
    else
        editing::RepositionEvent(m_song, recs, count, m_dragIndex);
    m_song.UnlockTrack(track, true);
    m_song.UndoEnd();
}

// Inserts the dragged note into the track in time order. Room is secured before the undo step
// opens, so a full track shows its message and leaves no empty step.
void PianoRollControl::commitPlace()
{
    const int track = m_song.currentTrack;
    // A track holds at most 8,000 events.
    if (m_song.EnsureCapacity(track, m_song.current().eventsUsed + 1) != 0) {
        platform::ShowMessage(editing::MSG_NO_ROOM_FOR_EVENT);
        return;
    }
    m_song.UndoBegin(false);
    EventRec *recs = m_song.LockTrack(track, true);
    song::TrackRec &t = m_song.current();
    const int32_t count = t.eventsUsed;
    EventRec e = m_drag;
    e.flags = 0;
    // Finds the place after all events with the same time. With times 0, 480, 480, 960 and a new
    // note at 480 the place is 3, so one record moves up.
    const int32_t at = int32_t(
        std::upper_bound(recs, recs + count, e.time, [](int32_t time, const EventRec &r) { return time < r.time; }) -
        recs);
    // memmove is needed because source and target overlap.
    std::memmove(recs + at + 1, recs + at, size_t(count - at) * sizeof(EventRec));
    recs[at] = e;
    t.eventsUsed = count + 1;
    // The records from the new place on have moved up by one, so the span index is out of date.
    // The flag and the new count are set before the notice goes out, because its receivers read
    // the track at once.
    m_spanDirty = true;
    m_song.notify(song::EventInserted, 0, at);
    m_song.UnlockTrack(track, true);
    m_song.UndoEnd();
}

// Stores the new length as one undo step, or nothing when it is unchanged. Start time and key stay
// as they are.
void PianoRollControl::commitStretch()
{
    const EventRec before = eventAt(m_dragIndex);
    if (before.value == m_drag.value)
        return;
    const int track = m_song.currentTrack;
    m_song.UndoBegin(false);
    EventRec *recs = m_song.LockTrack(track, true);
    recs[m_dragIndex].value = m_drag.value;
    editing::RepositionEvent(m_song, recs, m_song.current().eventsUsed, m_dragIndex);
    m_song.UnlockTrack(track, true);
    m_song.UndoEnd();
}

void PianoRollControl::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // The plain arrow keys page the view before the window's key table is asked. With Shift, Ctrl
    // or Alt held they go to the table like other keys.
    if (mods == Qt::NoModifier && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        pageHorizontally(event->key() == Qt::Key_Left ? -1 : 1);
        event->accept();
        return;
    }
    // The callback returns true if a command belongs to the key; other keys go on to the scroll
    // area.
    if (onKey && onKey(event)) {
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Tab and Shift+Tab select the next and previous note here; they do not move the focus.
bool PianoRollControl::focusNextPrevChild(bool) { return false; }

void PianoRollControl::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard (the menu key, Shift+F10): the popup at the pointer when it is over
    // the staff, else at the staff's top left.
    if (event->reason() != QContextMenuEvent::Keyboard || m_ctx.running())
        return;
    QPoint pos = viewport()->mapFromGlobal(QCursor::pos());
    if (!viewport()->rect().contains(pos) || pos.y() < m_layout.ruler().bottom)
        pos = QPoint(8, m_layout.ruler().bottom + 8);
    openPopup(pos);
}

// ---- Popup menu -------------------------------------------------------------------------

void PianoRollControl::buildPopup()
{
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PianoRollPopupMenu"));
    const auto add = [this](QMenu *menu, int id, const char *text) {
        QAction *a = menu->addAction(QString::fromUtf8(text));
        a->setData(id);
        a->setCheckable(id != CMD_COLOUR);
        // The control tries the command first. Those it does not handle, such as clefs and
        // colours, go to the window.
        connect(a, &QAction::triggered, this, [this, id] {
            if (!popupCommand(id) && onWindowCommand)
                onWindowCommand(id);
        });
        return a;
    };
    add(m_popup, CMD_TOOL_SELECT, "Select");
    add(m_popup, CMD_TOOL_DRAW, "Draw");
    add(m_popup, CMD_TOOL_ERASE, "Erase");
    m_popup->addSeparator();
    add(m_popup, CMD_SNAP, "Snap");
    QMenu *snapTo = m_popup->addMenu(QStringLiteral("Snap To"));
    for (int i = 0; i < 7; ++i)
        add(snapTo, CMD_SNAP_TO_FIRST + i, kNoteValueNames[i]);
    QMenu *length = m_popup->addMenu(QStringLiteral("Length"));
    add(length, CMD_LENGTH_DOTTED, "D&otted");
    add(length, CMD_LENGTH_TRIPLET, "&Triplet");
    length->addSeparator();
    for (int i = 0; i < 7; ++i)
        add(length, CMD_LENGTH_FIRST + i, kNoteValueNames[i]);
    QMenu *options = m_popup->addMenu(QStringLiteral("Options"));
    QMenu *spelling = options->addMenu(QStringLiteral("Display Sharps/Flats"));
    add(spelling, CMD_KEY_OF, "Key of...");
    add(spelling, CMD_SHARPS, "Sharps");
    add(spelling, CMD_FLATS, "Flats");
    add(options, pianoroll::CMD_RELATIVE, "Relative");
    add(options, pianoroll::CMD_SOUND_EVENT, "Sound Event");
    options->addSeparator();
    add(options, CMD_COLOUR, "Colour...");
    add(options, CMD_VELOCITY, "Velocity");
    add(options, CMD_DASHES, "Dashed Lines");
    options->addSeparator();
    add(options, CMD_TREBLE, "Treble Clef");
    add(options, CMD_BASS, "Bass Clef");
    add(options, CMD_ALTO, "Alto Clef");
}

// Sets the marks again from the present settings each time the menu opens, because commands from
// keys and other menus change the same settings, and Qt flips a mark by itself when its entry is
// clicked.
void PianoRollControl::openPopup(const QPoint &pos)
{
    const auto &s = sequencer::Settings();
    const auto &e = s.editor;
    const int snapIndex = NoteValueIndexOf(m_snap, m_song.timebase);
    const auto checked = [&](int id) {
        switch (id) {
        case CMD_TOOL_SELECT: return m_chosenTool == TOOL_SELECT;
        case CMD_TOOL_DRAW: return m_chosenTool == TOOL_DRAW;
        case CMD_TOOL_ERASE: return m_chosenTool == TOOL_ERASE;
        case CMD_SNAP: return e.Snap != 0;
        case CMD_LENGTH_DOTTED: return e.Dotted != 0;
        case CMD_LENGTH_TRIPLET: return e.Triplet != 0;
        case CMD_KEY_OF: return m_spelling == Spelling::ByKey;
        case CMD_SHARPS: return m_spelling == Spelling::Sharps;
        case CMD_FLATS: return m_spelling == Spelling::Flats;
        case pianoroll::CMD_RELATIVE: return e.RelStart != 0;
        case pianoroll::CMD_SOUND_EVENT: return e.SoundIt != 0;
        case CMD_VELOCITY: return e.Velocity != 0;
        case CMD_DASHES: return e.Dashes != 0;
        case CMD_TREBLE: return s.trebleClef;
        case CMD_BASS: return s.bassClef;
        case CMD_ALTO: return s.altoClef;
        default:
            if (id >= CMD_SNAP_TO_FIRST && id < CMD_SNAP_TO_FIRST + 7)
                return id - CMD_SNAP_TO_FIRST == snapIndex;
            if (id >= CMD_LENGTH_FIRST && id < CMD_LENGTH_FIRST + 7)
                return id - CMD_LENGTH_FIRST == m_lengthIndex;
            return false;
        }
    };
    // Held in a std::function so that it can call itself for the submenus. Entries that cannot be
    // checked are passed over.
    std::function<void(QMenu *)> mark = [&](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            if (a->menu())
                mark(a->menu());
            else if (a->isCheckable())
                a->setChecked(checked(a->data().toInt()));
        }
    };
    mark(m_popup);
    m_popup->popup(viewport()->mapToGlobal(pos));
}

// Handles the commands that concern the control's tools, grid, note length and spelling. True
// means the command is done; false tells the caller to try elsewhere. The window's handleCommand
// and the popup both depend on that answer.
bool PianoRollControl::popupCommand(int id)
{
    auto &s = sequencer::Settings();
    auto &e = s.editor;
    const auto toggle = [&s](int16_t &v) {
        v = v ? 0 : 1;
        s.SettingsDirty = true;
    };
    switch (id) {
    case CMD_TOOL_SELECT:
        setTool(TOOL_SELECT);
        return true;
    case CMD_TOOL_DRAW:
        setTool(TOOL_DRAW);
        return true;
    case CMD_TOOL_ERASE:
        setTool(TOOL_ERASE);
        return true;
    case CMD_SNAP:
        toggle(e.Snap);
        return true;
    case CMD_LENGTH_DOTTED:
        toggle(e.Dotted);
        return true;
    case CMD_LENGTH_TRIPLET:
        toggle(e.Triplet);
        return true;
    case CMD_KEY_OF:
        if (m_spelling != Spelling::ByKey) {
            setSpelling(Spelling::ByKey);
            // Spelling affects other views too, so the frame is told that the track changed. When
            // that notice comes back, the window resets the control and rewrites the key field.
            m_ctx.notifyFrame(song::TrackChanged, 0, m_song.currentTrack);
        }
        // Runs even when the spelling already follows the key, so the entry also serves to choose
        // another key.
        m_ctx.frameCommand(pianoroll::CMD_SONG_KEY);
        return true;
    case CMD_SHARPS:
    case CMD_FLATS: {
        const Spelling mode = id == CMD_SHARPS ? Spelling::Sharps : Spelling::Flats;
        if (m_spelling != mode) {
            setSpelling(mode);
            m_ctx.notifyFrame(song::TrackChanged, 0, m_song.currentTrack);
        }
        return true;
    }
    default:
        if (id >= CMD_SNAP_TO_FIRST && id < CMD_SNAP_TO_FIRST + 7) {
            m_snap = std::max<int32_t>(NoteValueTicks(id - CMD_SNAP_TO_FIRST, m_song.timebase), 1);
            return true;
        }
        if (id >= CMD_LENGTH_FIRST && id < CMD_LENGTH_FIRST + 7) {
            m_lengthIndex = id - CMD_LENGTH_FIRST;
            // Goes into the template, so it applies to notes drawn from now on and not to those
            // already in the track.
            m_template.value = NoteValueTicks(m_lengthIndex, m_song.timebase);
            return true;
        }
        return false;
    }
}

// Walks from the given index in steps of 1 or -1 to the nearest note, passing over other events,
// and makes it the only selected one. With no note that way, the selection and the current note
// stay as they are.
void PianoRollControl::selectNext(int step, int32_t from)
{
    int32_t found = -1;
    int32_t last = -1;
    {
        TrackRecords r(m_song);
        for (int32_t i = from + step; r.recs() && i >= 0 && i < r.count; i += step)
            if (song::isNote(r.recs()[i].kind)) {
                found = i;
                break;
            }
        last = r.count - 1;
    }
    // Going backwards with no current note starts at the end of the track. The loop cannot do
    // this, since -1 - 1 is already out of range. In an empty track last is -1, so nothing is
    // selected.
    if (found < 0 && from == -1 && step == -1)
        found = last;
    if (found >= 0) {
        m_song.ClearEventSelection();
        m_song.SelectEvent(found);
        m_current = found;
        updateEvent(found);
        if (!fullyVisible(found)) {
            scrollToMeasure(m_song.TicksToMeasure(eventAt(found).time).measure - m_song.timeMap.firstMeasure(), false);
            updateEvent(found);
        }
    }
    sendCurrent(m_current);
    recomputeLengthHandle();
    code(CODE_VIEW_CHANGED);
}

// ---------------------------------------------------------------------------------------
// The MDI window

PianoRollWindow::PianoRollWindow(song::Song &song, PianoRollContext &context, editing::EventDialogs *dialogs,
                                 QWidget *parent)
    : QWidget(parent), m_song(song), m_ctx(context), m_editor(song, dialogs)
{
    setObjectName(QStringLiteral("QVPianoRoll"));
    setWindowTitle(QStringLiteral("Piano Roll"));
    setWindowIcon(PianoRollIcon());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    m_control = new PianoRollControl(song, context, this);
    QFont normal = context.boldFont();
    normal.setBold(false);
    m_status = new QVStatusControl(0, QRect(), this, 2);
    m_keyField = new QVStatusControl(STS_CENTER | STS_CLIPTEXT, QRect(), this, kKeyFieldId);
    m_status->setFont(normal);
    m_keyField->setFont(normal);
    m_hZoom = new QVSpinButton(SPS_HORZ_UNUSED, QRect(), this, 4);
    m_vZoom = new QVSpinButton(SPS_VERTICAL | SPS_UPINCREASES, QRect(), this, 3);
    m_hZoom->setRange(4, 32);
    m_vZoom->setRange(0, 4);
    const auto &e = sequencer::Settings().editor;
    m_hZoom->setPosition(e.NoteX);
    // The button counts 0 to 4 for the odd heights 3 to 11: a height of 7 stands at (7 - 3) / 2 =
    // 2. verticalZoomCode does the reverse.
    m_vZoom->setPosition((e.NoteY - 3) / 2);
    m_hZoom->setToolTip(QStringLiteral("Beats shown across the window"));
    m_vZoom->setToolTip(QStringLiteral("Height of the notes"));
    connect(m_hZoom, &QVSpinButton::scrollNotify, this, &PianoRollWindow::horizontalZoomCode);
    connect(m_vZoom, &QVSpinButton::scrollNotify, this, &PianoRollWindow::verticalZoomCode);
    connect(m_keyField, &QVStatusControl::commandNotify, this, [this](int c) {
        if (c == 2)
            keyFieldDoubleClick();
    });
    m_control->onCode = [this](int c) { controlCode(c); };
    m_control->onWindowCommand = [this](int id) {
        // These two settings are run by the frame, not by handleCommand, so they are sent there
        // directly.
        if (id == pianoroll::CMD_RELATIVE || id == pianoroll::CMD_SOUND_EVENT)
            m_ctx.frameCommand(id);
        else
            handleCommand(id);
    };
    m_control->onKey = [this](QKeyEvent *event) {
        const int id = commandForKey(event);
        if (id == 0)
            return false;
        m_ctx.frameCommand(id); // the dispatcher names the command while it runs
        return true;
    };
    // Looks up the window's own callback when a note sounds, so that one can be set or replaced
    // after construction.
    m_control->soundEvent = [this](const EventRec &ev) {
        if (soundEvent)
            soundEvent(ev);
    };
    // Focus given to the window goes to the control, which is where the editing keys are read.
    setFocusProxy(m_control);
    // Repeats the reset now that the callbacks are in place, and so writes the first status text.
    m_control->notify(kSelectTrack, 0, m_song.currentTrack);
    writeKeyField();
}

PianoRollWindow::~PianoRollWindow() = default;

QSize PianoRollWindow::sizeHint() const
{
    return QSize(std::max(70 * m_ctx.charWidth(), 480), std::max(24 * m_ctx.lineHeight(), 320));
}

// The control takes all but the bottom row. In that row two square zoom buttons stand at the
// right, then the key field, and the status line gets the rest. With width 800, height 20 and
// characters 8 wide, the key field starts at 800 - 40 - 96 = 664 and the buttons at 760 and 780.
void PianoRollWindow::layoutChildren()
{
    const int W = width(), Ht = height();
    const int H = STATUSGETHEIGHT(m_status);
    const int keyWidth = 12 * m_ctx.charWidth();
    m_control->setGeometry(0, 0, W, std::max(Ht - H, 0));
    m_status->setGeometry(0, Ht - H, std::max(W - 2 * H - keyWidth, 0), H);
    m_keyField->setGeometry(std::max(W - 2 * H - keyWidth, 0), Ht - H, keyWidth, H);
    m_hZoom->setGeometry(W - 2 * H, Ht - H, H, H);
    m_vZoom->setGeometry(W - H, Ht - H, H, H);
}

void PianoRollWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// Codes 1 and 3 step up, 0 and 2 step down, and 4 and 5 carry a position. The clamped value is
// written back to the button, so the two agree at the ends of the range.
void PianoRollWindow::horizontalZoomCode(int c, int position)
{
    auto &s = sequencer::Settings();
    int v = s.editor.NoteX;
    if (c == 1 || c == 3)
        ++v;
    else if (c == 0 || c == 2)
        --v;
    else if (c == 4 || c == 5)
        v = position;
    v = std::clamp(v, 4, 32);
    m_hZoom->setPosition(v);
    if (v != s.editor.NoteX) {
        s.editor.NoteX = int16_t(v);
        s.SettingsDirty = true;
        m_control->refresh();
    }
}

// Steps by 2 so that the height stays odd. A position of 2 gives 2 * 2 + 3 = 7.
void PianoRollWindow::verticalZoomCode(int c, int position)
{
    auto &s = sequencer::Settings();
    int v = s.editor.NoteY;
    if (c == 1 || c == 3)
        v += 2;
    else if (c == 0 || c == 2)
        v -= 2;
    else if (c == 4 || c == 5)
        v = 2 * position + 3;
    v = std::clamp(v, 3, 11);
    m_vZoom->setPosition((v - 3) / 2);
    if (v != s.editor.NoteY) {
        s.editor.NoteY = int16_t(v);
        s.SettingsDirty = true;
        m_control->refresh();
    }
}

void PianoRollWindow::writeKeyField()
{
    switch (m_control->spelling()) {
    case Spelling::Sharps:
        m_keyField->setText(QStringLiteral("Sharps"));
        break;
    case Spelling::Flats:
        m_keyField->setText(QStringLiteral("Flats"));
        break;
    default:
        m_keyField->setText(QString::fromUtf8(KeyName(m_song.songKey, m_song.minorKey != 0)));
        break;
    }
}

// When the spelling follows the key, the double click opens the choice of song key. Otherwise it
// swaps sharps and flats and tells the frame, as the popup does.
void PianoRollWindow::keyFieldDoubleClick()
{
    switch (m_control->spelling()) {
    case Spelling::ByKey:
        m_ctx.frameCommand(pianoroll::CMD_SONG_KEY);
        return;
    case Spelling::Sharps:
        m_control->setSpelling(Spelling::Flats);
        break;
    case Spelling::Flats:
        m_control->setSpelling(Spelling::Sharps);
        break;
    }
    writeKeyField();
    m_ctx.notifyFrame(song::TrackChanged, 0, m_song.currentTrack);
}

// Describes one note, either a stored one or the copy being dragged. Channels are stored from 0
// and shown from 1, so a kind of 0x99 reads as channel 10.
QString PianoRollWindow::noteStatus(const EventRec &e)
{
    const auto &settings = sequencer::Settings().editor;
    const std::string name = editing::NoteText(e.data1 & 0x7F, m_control->flats(), settings.MiddleC);
    QString text = QStringLiteral("Time: %1,\tNote: %2,\tChannel: %3,\tVelocity: %4,\tLength: ")
                       .arg(QString::fromUtf8(m_song.FormatTime(e.time, true)), QString::fromStdString(name))
                       .arg((e.kind & 0x0F) + 1)
                       .arg(e.data2);
    // A note whose length is still open shows a question mark. For the others one tick is added to
    // the stored value, so 479 is shown as a length of 480.
    if (e.value == song::kOpenDuration)
        text += QStringLiteral("?");
    else
        text += QString::fromUtf8(m_song.FormatTime(e.value + 1, false));
    return text;
}

void PianoRollWindow::selectionText()
{
    m_song.RecountEventSelection();
    const int32_t n = m_song.selCount;
    if (n >= 2) {
        m_status->setText(QStringLiteral("%1 Events Selected").arg(n));
    } else if (n == 0) {
        m_status->setText(QStringLiteral("No Events Selected"));
    } else {
        const int32_t current = m_control->currentNote();
        EventRec e{};
        bool have = false;
        {
            TrackRecords r(m_song);
            // The current index can be -1 or out of step with the track, so it is checked before
            // use. The record is copied so that the text is made after the access to the track
            // ends.
            if (current >= 0 && current < r.count) {
                e = r.recs()[current];
                have = song::isNote(e.kind);
            }
        }
        m_status->setText(have ? noteStatus(e) : QStringLiteral("1 Event Selected"));
    }
}

void PianoRollWindow::controlCode(int c)
{
    switch (c) {
    case CODE_VIEW_CHANGED:
    case CODE_ERASE_STARTED:
        selectionText();
        break;
    case CODE_DOUBLE_CLICK:
        m_ctx.frameCommand(CMD_EDIT);
        break;
    case CODE_POINTER_MOVED: {
        const Layout::Hit &h = m_control->lastHit();
        if (!h.valid) {
            m_status->setText(QStringLiteral("Outside of Window"));
        } else {
            const std::string name = editing::NoteText(uint8_t(h.primary), m_control->flats(),
                                                       sequencer::Settings().editor.MiddleC);
            m_status->setText(QStringLiteral("Time: %1,\tNote: %2")
                                  .arg(QString::fromUtf8(m_song.FormatTime(h.time, true)), QString::fromStdString(name)));
        }
        break;
    }
    case CODE_DRAG_MOVED:
        m_status->setText(noteStatus(m_control->dragRecord()));
        break;
    case CODE_ERASE_CONFIRMED:
        // The press with the erase tool reduced the selection to the one note, so deleting the
        // selection removes just that.
        if (!m_ctx.running())
            m_editor.DeleteSelectedEvents();
        break;
    default:
        break;
    }
}

void PianoRollWindow::transposeSelection(int semitones)
{
    // The selected notes only, as one undo step; a note stops at key 0 or 127.
    m_song.RecountEventSelection();
    if (m_song.selCount == 0) {
        QApplication::beep();
        return;
    }
    const int track = m_song.currentTrack;
    m_song.UndoBegin(false);
    EventRec *recs = m_song.LockTrack(track, true);
    const int32_t count = m_song.current().eventsUsed;
    // The range from first to last selected event can contain unselected ones, so each flag is
    // tested. Times do not change, so the records need no reordering.
    for (int32_t i = std::max(m_song.selFirst, 0); i <= m_song.selLast && i < count; ++i)
        if ((recs[i].flags & song::kSelectedFlag) && song::isNote(recs[i].kind))
            recs[i].data1 = uint8_t(std::clamp(int(recs[i].data1) + semitones, 0, 127));
    m_song.UnlockTrack(track, true);
    m_song.UndoEnd();
    m_control->refresh();
    controlCode(CODE_VIEW_CHANGED);
}

int PianoRollWindow::commandForKey(const QKeyEvent *event) const
{
    return CommandForKey(PianoRollAccel(), event);
}

// Covers keys that reach the window itself instead of the control; the command lookup is the same.
void PianoRollWindow::keyPressEvent(QKeyEvent *event)
{
    const int id = commandForKey(event);
    if (id == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    m_ctx.frameCommand(id);
}

// Returns true when the command is used up here, even if it did nothing, and false when the frame
// should handle it.
bool PianoRollWindow::handleCommand(int id)
{
    const bool ours = (id >= CMD_EDIT && id <= editing::kLastNoteLengthCommand) ||
                      (id >= CMD_COLOUR && id <= CMD_FLATS) || (id >= CMD_TOOL_SELECT && id <= CMD_LENGTH_FIRST + 6) ||
                      (id >= CMD_OCTAVE_UP && id <= CMD_PREVIOUS_NOTE);
    // Note Colours is the frame's dialog; the frame repaints every window after it.
    if (!ours || id == CMD_COLOUR)
        return false;
    // While a gesture holds the mouse, only the control's own notices count.
    if (m_control->tool() >= TOOL_MOVING)
        return true;
    if (m_control->popupCommand(id))
        return true;
    auto &settings = sequencer::Settings();
    auto &e = settings.editor;
    const bool running = m_ctx.running();
    // Dotted, triplet and the display options may be changed during playback, since they leave the
    // events alone. All others that get this far are ignored until it stops.
    const bool stopped = id != pianoroll::CMD_DOTTED && id != pianoroll::CMD_TRIPLET && (id < CMD_COLOUR || id > CMD_FLATS);
    if (running && stopped)
        return true;
    m_song.RecountEventSelection();
    const int32_t selected = m_song.selCount;
    const int32_t current = m_control->currentNote();
    const auto toggle = [&settings](int16_t &v) {
        v = v ? 0 : 1;
        settings.SettingsDirty = true;
    };
    switch (id) {
    case CMD_EDIT:
        // Falls back to the first selected event when there is no current note.
        if (selected > 0)
            m_editor.EditEvent(current >= 0 ? current : m_song.selFirst);
        break;
    case CMD_INSERT: {
        const int32_t at = m_editor.InsertEvent(current);
        if (at >= 0 && soundEvent && e.SoundIt) {
            TrackRecords r(m_song);
            if (at < r.count)
                soundEvent(r.recs()[at]);
        }
        break;
    }
    case CMD_DELETE:
        m_editor.DeleteSelectedEvents();
        break;
    case CMD_DURATION:
        if (selected == 1)
            m_editor.SetDuration(current, -1);
        break;
    case CMD_REST:
        if (selected == 1)
            m_editor.InsertRest(current);
        break;
    case CMD_CHORD:
        m_editor.MakeChord();
        break;
    case pianoroll::CMD_DOTTED:
        toggle(e.Dotted);
        break;
    case pianoroll::CMD_TRIPLET:
        toggle(e.Triplet);
        break;
    case CMD_VELOCITY:
        toggle(e.Velocity);
        m_control->refresh();
        break;
    case CMD_DASHES:
        toggle(e.Dashes);
        m_control->refresh();
        break;
    case CMD_TREBLE:
    case CMD_BASS: {
        // Treble and bass may be shown together, but switching either on turns alto off, and alto
        // below turns both off. Switching one off brings no other back.
        bool &flag = id == CMD_TREBLE ? settings.trebleClef : settings.bassClef;
        flag = !flag;
        if (flag)
            settings.altoClef = false;
        settings.SettingsDirty = true;
        m_control->refresh();
        break;
    }
    case CMD_ALTO:
        settings.altoClef = !settings.altoClef;
        if (settings.altoClef)
            settings.trebleClef = settings.bassClef = false;
        settings.SettingsDirty = true;
        m_control->refresh();
        break;
    case CMD_OCTAVE_UP:
        transposeSelection(12);
        break;
    case CMD_OCTAVE_DOWN:
        transposeSelection(-12);
        break;
    case CMD_STEP_UP:
        transposeSelection(1);
        break;
    case CMD_STEP_DOWN:
        transposeSelection(-1);
        break;
    case CMD_NEXT_NOTE:
        // With no current note, current is -1, so this starts at the first record, and the
        // previous-note command starts at the end.
        m_control->selectNext(1, current);
        break;
    case CMD_PREVIOUS_NOTE:
        m_control->selectNext(-1, current);
        break;
    default:
        // The note length commands act on a single note, so they do nothing with an empty
        // selection or a larger one.
        if (id >= editing::kFirstNoteLengthCommand && id <= editing::kLastNoteLengthCommand && selected == 1)
            m_editor.SetNoteValue(current, id);
        break;
    }
    return true;
}

void PianoRollWindow::notify(unsigned message, uint32_t wParam, int32_t lParam)
{
    switch (message) {
    case kSelectTrack:
    case song::SongChanged:
        m_control->notify(kSelectTrack, 0, m_song.currentTrack);
        writeKeyField();
        break;
    case song::TrackChanged:
        // A change of the current track that no event notice described: read it again.
        if (lParam == m_song.currentTrack && !m_eventNotice) {
            m_control->notify(kSelectTrack, 0, m_song.currentTrack);
            writeKeyField();
        }
        // Cleared by each track notice, so the next one without an event notice before it causes a
        // reset again.
        m_eventNotice = false;
        break;
    case song::EventsMoved:
    case song::EventDeleted:
    case song::EventInserted:
        m_eventNotice = true;
        m_control->notify(message, wParam, lParam);
        break;
    case song::TimeSigMapChanged:
        // Measure starts and beat lines move with the time signatures, while the events stay the
        // same, so a new layout and repaint are enough.
        m_control->refresh();
        break;
    default:
        m_control->notify(message, wParam, lParam);
        break;
    }
}

} // namespace windows
