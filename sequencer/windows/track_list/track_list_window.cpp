/*
 * Paints the Track List and turns keys, clicks and scrolling into cursor moves, cell actions and
 * commands, taking its decisions from the tracklist functions. TrackListBox shows the rows and
 * reads its owner's m_cursor, m_rows, m_layout and m_song directly; TrackListWindow holds that
 * state, the header and one QLineEdit shared by the columns edited in place. A row picked by the
 * user moves m_cursor at once and goes to the frame as kSelectTrack; messages from the frame
 * arrive in notify, which moves the cursor, rebuilds or repaints. hideEdit commits changed text to
 * the track selected at that moment, so it has to run before the cursor row moves.
 */
#include "windows/track_list/track_list_window.h"
#include "windows/accel_tables.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QToolTip>

#include "platform/messages.h"
#include "qvlylib/qvlylib.h"
#include "windows/frame_logic.h"
#include "windows/qt_adapters.h"
#include "windows/song_text.h"
#include "windows/track_list/select_patch_dialog.h"

namespace windows {

using namespace tracklist;

namespace {

// Song notifications as plain unsigned constants, so that notify can use them as case labels
// beside kSelectTrack.
constexpr unsigned kTrackChanged = song::TrackChanged;
constexpr unsigned kSongChanged = song::SongChanged;
constexpr unsigned kTimeSigMapChanged = song::TimeSigMapChanged;
constexpr unsigned kTrackSelectionChanged = song::TrackSelectionChanged;

// The check mark of the symbol font, as a character every font here has.
const QString kCheckGlyph = QString(QChar(0x2713));

// Return and the keypad's Enter count as one key. Key::Other is what lets keyPressEvent go on to
// treat the key as a typed character.
Key keyOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Right: return Key::Right;
    case Qt::Key_Tab: return Key::Tab;
    case Qt::Key_Left: return Key::Left;
    case Qt::Key_Return: case Qt::Key_Enter: return Key::Enter;
    case Qt::Key_Up: return Key::Up;
    case Qt::Key_Down: return Key::Down;
    case Qt::Key_PageUp: return Key::PageUp;
    case Qt::Key_PageDown: return Key::PageDown;
    case Qt::Key_Home: return Key::Home;
    case Qt::Key_End: return Key::End;
    default: return Key::Other;
    }
}

// Cells show song texts (names) as the song holds them: UTF-8, or else Windows-1252.
QString cellString(const Cell &cell) { return cell.symbol ? kCheckGlyph : SongText(cell.text); }

} // namespace

// ---- The list box ---------------------------------------------------------------------

TrackListBox::TrackListBox(TrackListWindow *owner) : QAbstractScrollArea(owner), m_owner(owner)
{
    // The object name is kListId written as text; the edit's name is kEditId in the same way.
    setObjectName(QStringLiteral("9000"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    // The scroll bar counts rows, not pixels: its value is the index of the top row, and rowAt,
    // rowRect and paintEvent all rely on that.
    verticalScrollBar()->setSingleStep(1);
}

int TrackListBox::rowHeight() const { return RowHeight(m_owner->m_ctx.lineHeight()); }

// Takes a viewport y and gives the row there, or -1 above the viewport or below the last row.
int TrackListBox::rowAt(int y) const
{
    // Integer division rounds toward zero, so without this test a y of -5 would count as the top
    // row.
    if (y < 0)
        return -1;
    const int row = verticalScrollBar()->value() + y / rowHeight();
    return row < m_owner->m_rows ? row : -1;
}

// In viewport coordinates, so the result holds only until the next scroll. A row scrolled off the
// top gets a negative y.
QRect TrackListBox::rowRect(int row) const
{
    return QRect(0, (row - verticalScrollBar()->value()) * rowHeight(), viewport()->width(), rowHeight());
}

// At least 1, so Page Up and Page Down still move when the viewport is lower than one row.
int TrackListBox::pageRows() const { return std::max(viewport()->height() / rowHeight(), 1); }

// Accepts -1, the value of a cursor without a row, and then does nothing; callers pass
// m_cursor.row unchecked.
void TrackListBox::updateRow(int row)
{
    if (row >= 0)
        viewport()->update(rowRect(row));
}

// Must run after each change of m_rows or of the viewport height. Only whole rows count: a height
// of 200 with rows of 18 gives full = 11, so 20 rows make a maximum of 9, which puts the last row
// at the bottom. setRange also pulls a value beyond the new maximum back into range.
void TrackListBox::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    const int full = viewport()->height() / rowHeight();
    bar->setRange(0, std::max(m_owner->m_rows - full, 0));
    bar->setPageStep(std::max(full, 1));
    // A list that fits shows its scroll bar disabled rather than hiding it.
    bar->setEnabled(bar->maximum() > 0);
}

// Scrolls by the least amount that brings the row wholly into view. With 10 full rows and the top
// at 0, row 12 sets the top to 3, so rows 3 to 12 show. A change of value reaches
// scrollContentsBy, which closes an open edit.
void TrackListBox::ensureVisible(int row)
{
    if (row < 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    const int full = viewport()->height() / rowHeight();
    if (full < 1)
        return; // not laid out yet
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + full)
        bar->setValue(row - full + 1);
}

QIcon TrackListIcon()
{
    // A small sheet of tracks: a navy heading over ruled rows, a column line, and a gold
    // mark in the current row.
    return SheetIcon([](QPainter &p, qreal u) {
        p.fillRect(QRectF(1, 1, 14, 3.5), QColor(0x1C, 0x2A, 0x6E));
        p.fillRect(QRectF(1.5, 7.5, 13, 2.5), QColor(0xE4, 0xA4, 0x1C));
        p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.0 / u));
        for (qreal y : {7.0, 10.5, 13.0})
            p.drawLine(QPointF(1, y), QPointF(15, y));
        p.drawLine(QPointF(5, 4.5), QPointF(5, 15));
    });
}

QString TrackListBox::fullText(int row, int column) const
{
    // rowAt and columnAt return -1 outside the cells; the tooltip code passes that straight in and
    // gets an empty text.
    if (row < 0 || row >= m_owner->m_rows || column < 0 || column >= kColumnCount)
        return {};
    return cellString(CellText(m_owner->m_song, row, column));
}

// Elides with the same font and column width as paintRow, so comparing the result with fullText
// tells whether the painted cell was cut. The mute column is left whole because its check mark is
// painted in the symbol font.
QString TrackListBox::shownText(int row, int column) const
{
    const QString whole = fullText(row, column);
    if (column == COL_MUTE || whole.isEmpty())
        return whole;
    const QFontMetrics metrics(m_owner->m_ctx.boldFont());
    return metrics.elidedText(whole, Qt::ElideRight, m_owner->m_layout.width(column));
}

bool TrackListBox::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // A cell too narrow for its text shows the whole text as its tooltip.
        auto *help = static_cast<QHelpEvent *>(event);
        const int row = rowAt(help->pos().y());
        const int column = m_owner->m_layout.columnAt(help->pos().x());
        const QString whole = fullText(row, column);
        if (!whole.isEmpty() && shownText(row, column) != whole)
            QToolTip::showText(help->globalPos(), whole, viewport(), rowRect(row));
        else
            QToolTip::hideText();
        // The event counts as handled even when no tip is shown, so the base class does not look
        // for a tooltip of its own.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool TrackListBox::event(QEvent *event)
{
    // Tab moves the column cursor here rather than the focus.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // QWidget::event would use Tab to change the focus before keyPressEvent saw it, so it is
        // caught here. Shift+Tab arrives as Key_Backtab and still moves the focus, and Ctrl+Tab
        // and Alt+Tab go on to the base class.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TrackListBox::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    p.setFont(m_owner->m_ctx.boldFont());
    const int first = verticalScrollBar()->value();
    // One more than the whole rows that fit, for the row cut off at the bottom edge; the loop
    // stops at m_rows if the list ends sooner.
    const int visible = viewport()->height() / rowHeight() + 1;
    for (int row = first; row < std::min(first + visible, m_owner->m_rows); ++row)
        paintRow(p, row, rowRect(row));
    // The column lines over the whole height, also below the last row.
    p.setPen(Qt::black);
    const ColumnLayout &layout = m_owner->m_layout;
    for (int c = 0; c < kColumnCount; ++c)
        p.drawLine(layout.border(c), 0, layout.border(c), viewport()->height() - 1);
}

void TrackListBox::paintRow(QPainter &p, int row, const QRect &r)
{
    const ColumnLayout &layout = m_owner->m_layout;
    const ListCursor &cursor = m_owner->m_cursor;
    const QPalette &pal = palette();
    const bool selected = row == cursor.row;
    const int c0 = cursor.column;
    const QRect cursorCell(QPoint(r.left() + layout.cellLeft(c0), r.top()),
                           QPoint(r.left() + layout.cellRight(c0), r.bottom()));
    // The row's background, and the cursor cell's highlight, which holds the whole of its
    // column's cell: the cells need no background of their own.
    p.fillRect(r, pal.color(QPalette::Base));
    if (selected)
        p.fillRect(cursorCell, pal.color(QPalette::Highlight));
    // Kept so that the cells after the mute column return to the bold font once the check mark has
    // been drawn.
    const QFont rowFont = p.font();
    for (int c = 0; c < kColumnCount; ++c) {
        const QRect cell(r.left() + layout.x(c), r.top(), layout.width(c), r.height());
        const bool hot = selected && c == c0;
        const Cell text = CellText(m_owner->m_song, row, c);
        p.setPen(pal.color(hot ? QPalette::HighlightedText : QPalette::Text));
        const bool symbol = c == COL_MUTE && text.symbol;
        if (symbol)
            p.setFont(m_owner->m_ctx.symbolFont());
        const Qt::Alignment align =
            (kColumns[c].align == Align::Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        const QString whole = cellString(text);
        // Text taller than the row is cut at the cell by drawText itself; text wider than
        // the cell is elided first.
        p.drawText(cell, align | Qt::TextSingleLine,
                   text.symbol ? whole : p.fontMetrics().elidedText(whole, Qt::ElideRight, cell.width()));
        if (symbol)
            p.setFont(rowFont);
    }
    p.setPen(Qt::black);
    for (int c = 0; c < kColumnCount; ++c)
        p.drawLine(r.left() + layout.border(c), r.top(), r.left() + layout.border(c), r.bottom());
    // The focus rectangle depends on the focus and on the edit being closed. That is why
    // focusInEvent, focusOutEvent and hideEdit each repaint the cursor row.
    if (selected && hasFocus() && !m_owner->isEditing()) {
        QRect focus = cursorCell.adjusted(0, 1, 0, -1);
        QPen pen(pal.color(QPalette::HighlightedText), 1, Qt::DotLine);
        p.setPen(pen);
        // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and
        // height, so the size is reduced by one to stay inside the cell.
        p.drawRect(focus.adjusted(0, 0, -1, -1));
    }
}

// Tries the key in a fixed order: space, Ctrl and Alt combinations, the column cursor and Enter
// through ListKeyDown, the row movement, and last a printable character. Whatever is left goes to
// the base class. eventFilter also calls this directly with keys typed in the edit.
void TrackListBox::keyPressEvent(QKeyEvent *event)
{
    TrackListWindow &w = *m_owner;
    // Tested ahead of the modifiers, so space with Ctrl or Alt held plays or stops as well.
    if (event->key() == Qt::Key_Space) {
        // Play or stop from anywhere in the list.
        w.m_ctx.frameCommand(CMD_PLAY_STOP);
        return;
    }
    const Key key = keyOf(event->key());
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Changes w.m_cursor.column in place; the row stays, so repainting that one row is enough to
    // show the move.
    const KeyOutcome out = ListKeyDown(w.m_cursor, key);
    if (out.redrawRow)
        updateRow(w.m_cursor.row);
    if (out.consumed)
        return;
    if (out.cellAction) {
        w.cellAction(kCodeEnter);
        return;
    }
    if (key != Key::Other) {
        const int row = MoveCursorRow(key, w.m_cursor.row, w.m_rows, pageRows());
        // At the first or last row MoveCursorRow gives back the same row, and then neither a
        // repaint nor a message to the frame is needed.
        if (row != w.m_cursor.row)
            w.userSelectsRow(row);
        return;
    }
    const QString text = event->text();
    if (text.size() == 1 && CharStartsAction(text.at(0).unicode())) {
        // Read before the action runs, so the test below uses the column in which the character
        // was typed.
        const int column = w.m_cursor.column;
        w.cellAction(text.at(0).unicode());
        // The character becomes the first one typed into the edit that just opened.
        if (CharGoesToEdit(column) && w.isEditing()) {
            // beginEdit leaves the old text selected, so the repeated character replaces it:
            // typing 5 over a channel of 10 leaves 5. It also marks the edit as modified, which is
            // what makes hideEdit commit. isEditing is checked because the action may have opened
            // no edit.
            QKeyEvent again(QEvent::KeyPress, event->key(), event->modifiers(), text);
            QCoreApplication::sendEvent(w.m_edit, &again);
        }
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TrackListBox::mousePressEvent(QMouseEvent *event)
{
    TrackListWindow &w = *m_owner;
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    // Has to come before the cursor moves: hideEdit commits to the selected track, so with the row
    // moved first the text would land in the clicked track.
    if (w.isEditing())
        w.hideEdit();
    // The column moves even when the click is below the last row or on the row already selected,
    // hence the repaint of the current row before any row change.
    MouseDown(w.m_cursor, w.m_layout, event->position().toPoint().x());
    updateRow(w.m_cursor.row);
    setFocus(Qt::MouseFocusReason);
    // Either button selects the row.
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0 && row != w.m_cursor.row)
        w.userSelectsRow(row);
}

void TrackListBox::mouseReleaseEvent(QMouseEvent *) {}

void TrackListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers the second press of a double click as this event instead of a press, so the
    // press handling is run here first to close an edit and place the cursor.
    mousePressEvent(event);
    const int row = rowAt(event->position().toPoint().y());
    // Below the last row there is no cell to act on, and the action works on the cursor cell, so
    // the row under the pointer must be the cursor row.
    if (row < 0 || row != m_owner->m_cursor.row)
        return;
    if (event->button() == Qt::LeftButton)
        m_owner->cellAction(kCodeDoubleClick);
    else if (event->button() == Qt::RightButton)
        m_owner->cellAction(kCodeRightDoubleClick);
}

void TrackListBox::wheelEvent(QWheelEvent *event)
{
    // At either end of the list the wheel moves nothing and scrollContentsBy is not called, so the
    // edit is closed here to make the wheel end it in every case.
    if (m_owner->isEditing())
        m_owner->hideEdit();
    QAbstractScrollArea::wheelEvent(event);
}

// The edit sits at a fixed place in the viewport and would stay there while the rows moved beneath
// it, so any scroll closes it, committing changed text. All rows are then repainted at their new
// places.
void TrackListBox::scrollContentsBy(int, int)
{
    if (m_owner->isEditing())
        m_owner->hideEdit();
    viewport()->update();
}

void TrackListBox::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The range comes first, since ensureVisible sets a scroll value and the bar would clamp it to
    // the old maximum.
    updateScrollRange();
    ensureVisible(m_owner->m_cursor.row);
}

void TrackListBox::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    updateRow(m_owner->m_cursor.row);
}

void TrackListBox::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    updateRow(m_owner->m_cursor.row);
}

// ---- The window -----------------------------------------------------------------------

TrackListWindow::TrackListWindow(song::Song &song, files::SongFiles &files, files::Clipboard &clipboard,
                                 TrackListContext &context, QWidget *parent)
    : QWidget(parent), m_song(song), m_files(files), m_clipboard(clipboard), m_ctx(context),
      m_layout(context.charWidth())
{
    setObjectName(QStringLiteral("QVTrackList"));
    setWindowTitle(QStringLiteral("Track List"));
    setWindowIcon(TrackListIcon());
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFont(m_ctx.boldFont());

    m_list = new TrackListBox(this);
    m_list->setFont(m_ctx.boldFont());
    // A child of the list's viewport, so the coordinates from rowRect place it directly. One edit
    // serves all columns; beginEdit sets it up anew each time.
    m_edit = new QLineEdit(m_list->viewport());
    m_edit->setObjectName(QStringLiteral("9010"));
    m_edit->setFont(m_ctx.boldFont());
    m_edit->setFrame(false);
    m_edit->hide();
    m_edit->installEventFilter(this);

    createAccelerators();
    // Needs both m_list and m_edit to exist. It may already call notifyFrame from here, for each
    // track whose selection flag does not match the cursor row.
    rebuildRows(true);
    setFocusProxy(m_list);
    m_list->setFocus();
}

TrackListWindow::~TrackListWindow()
{
    // The list and its edit go first, while this window can still take their focus events.
    m_edit->removeEventFilter(this);
    // The edit goes with it, as a child of the viewport. Left to the QWidget destructor, the list
    // would outlive m_cursor, which its focus handlers read. With the event filter removed, the
    // edit's focus loss cannot start a commit.
    delete m_list;
}

void TrackListWindow::createAccelerators()
{
    // The Edit menu's keys, live while the focus is inside the Track List and no in-place
    // edit is open (the edit has its own Ctrl+X, Ctrl+C, Ctrl+V and Ctrl+Z then).
    for (const AccelEntry &entry : TrackListAccel().entries) {
        auto *s = new QShortcut(QKeySequence(entry.key), this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        // Copied because the lambda outlives the loop's reference to the entry.
        const int command = entry.command;
        connect(s, &QShortcut::activated, this, [this, command] { m_ctx.frameCommand(command); });
        m_accelerators.push_back(s);
    }
}

// beginEdit turns the shortcuts off and hideEdit turns them on again; the two calls must stay
// paired, or the Edit menu's keys remain dead in the list.
void TrackListWindow::setAccelerators(bool on)
{
    for (QShortcut *s : m_accelerators)
        s->setEnabled(on);
}

// The width is the last column line plus the scroll bar. Of the height, the header takes
// lineHeight + 5, which leaves 10 * lineHeight + 21: ten rows of lineHeight + 2 and one spare
// pixel.
QSize TrackListWindow::sizeHint() const
{
    const int cw = m_ctx.charWidth();
    const int last = kColumnCount - 1;
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return QSize(scrollBar + cw / 2 + m_layout.x(last) + m_layout.width(last),
                 11 * m_ctx.lineHeight() + 26);
}

bool TrackListWindow::isEditing() const { return m_edit->isVisible(); }

int TrackListWindow::NextSelectedTrack(int after) const { return tracklist::NextSelectedTrack(m_song, m_cursor, after); }

bool TrackListWindow::CursorRowIsTrack(bool allowNewRow) const
{
    return tracklist::CursorRowIsTrack(m_song, m_cursor, allowNewRow);
}

void TrackListWindow::resizeEvent(QResizeEvent *)
{
    // One pixel below HeaderHeight, where paintEvent draws the black line, so the list does not
    // cover that line.
    const int top = ListTop(m_ctx.lineHeight());
    m_list->setGeometry(0, top, width(), std::max(height() - top, 0));
}

void TrackListWindow::focusInEvent(QFocusEvent *) { m_list->setFocus(); }

void TrackListWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int lh = m_ctx.lineHeight();
    const int bottom = HeaderHeight(lh);
    p.setPen(palette().color(QPalette::ButtonText));
    // Runs one step past the last column: the extra panel, without text, fills the header from the
    // last column line to the right edge, above the scroll bar.
    for (int c = 0; c <= kColumnCount; ++c) {
        const int left = c < kColumnCount ? m_layout.headerLeft(c) : m_layout.border(kColumnCount - 1);
        const int right = c < kColumnCount ? m_layout.headerRight(c) : width() - 1;
        const QRect panel(QPoint(left, 0), QPoint(right, bottom));
        DRAWBUTTON(&p, panel, 1, 0, 0, 0);
        if (c == kColumnCount)
            break;
        p.setPen(palette().color(QPalette::ButtonText));
        p.setFont(c == COL_MUTE ? m_ctx.symbolFont() : m_ctx.boldFont());
        p.drawText(panel, Qt::AlignCenter | Qt::TextSingleLine,
                   c == COL_MUTE ? kCheckGlyph : QString::fromLatin1(kColumns[c].header));
    }
    p.setPen(Qt::black);
    p.drawLine(0, bottom, width() - 1, bottom);
}

// ---- Rows and selection ---------------------------------------------------------------

void TrackListWindow::userSelectsRow(int row)
{
    setCursorRow(row);
    if (row >= 0 && row != m_song.currentTrack)
        m_ctx.notifyFrame(kSelectTrack, 0, row);
}

// Clamps to the last row, and a negative row means no cursor. It sends no message, so notify can
// call it for the frame's answer without starting another round.
void TrackListWindow::setCursorRow(int row)
{
    const int old = m_cursor.row;
    m_cursor.row = row < m_rows ? row : m_rows - 1;
    m_list->updateRow(old);
    m_list->updateRow(m_cursor.row);
    m_list->ensureVisible(m_cursor.row);
}

// Makes the tracks' listSelected flags agree with the cursor row, reporting only those that
// change. With the cursor on the new-track row every flag becomes 0.
void TrackListWindow::alignSelectionFlags()
{
    for (int i = 0; i < m_song.trackCount; ++i) {
        const int16_t selected = i == m_cursor.row ? 1 : 0;
        if (m_song.tracks[size_t(i)].listSelected != selected) {
            m_song.tracks[size_t(i)].listSelected = selected;
            m_ctx.notifyFrame(kTrackSelectionChanged, 0, i);
        }
    }
}

void TrackListWindow::rebuildRows(bool anotherSong)
{
    // An edit open over a row of the old contents is dropped, not committed to whatever
    // track now has that row.
    if (isEditing()) {
        // hideEdit commits only modified text, so clearing the mark first turns the close into a
        // cancel. This must precede the new row count and cursor, which the commit would otherwise
        // use.
        m_edit->setModified(false);
        hideEdit();
    }
    if (anotherSong)
        m_list->verticalScrollBar()->setValue(0);
    // The order matters: the scroll range is computed from m_rows, setCursorRow clamps to m_rows
    // and scrolls within that range, and the flags follow the cursor that results.
    m_rows = RowCount(m_song);
    m_list->updateScrollRange();
    setCursorRow(m_song.currentTrack);
    alignSelectionFlags();
    m_list->viewport()->update();
}

void TrackListWindow::notify(unsigned message, uint32_t wParam, int32_t lParam)
{
    switch (message) {
    case kSelectTrack:
        setCursorRow(lParam);
        alignSelectionFlags();
        break;
    case kTrackChanged:
        m_list->updateRow(lParam);
        break;
    case kSongChanged:
        // A wParam of 1 means another song and returns the list to its top; any other value keeps
        // the scroll position as far as the new range allows.
        rebuildRows(wParam == 1);
        break;
    case kTimeSigMapChanged:
        // Lengths given in measures depend on the time signatures, so the text of any row may
        // change while the rows themselves stay.
        m_list->viewport()->update();
        break;
    default:
        break;
    }
}

// ---- Commands -------------------------------------------------------------------------

bool TrackListWindow::handleCommand(int id)
{
    const bool busy = m_ctx.midiBusy();
    switch (id) {
    case CMD_UNDO:
        if (!busy && m_song.undoAvailable()) {
            m_song.Undo();
            // Sent with 0, as the same song with changed contents, so rebuildRows keeps the scroll
            // position.
            m_ctx.notifyFrame(kSongChanged, 0, 0);
        }
        return true;
    case CMD_CUT_TRACK:
        if (!busy && CursorRowIsTrack(false))
            m_files.CutTrack();
        return true;
    case CMD_COPY_TRACK:
        if (!busy && CursorRowIsTrack(false))
            m_files.CopyTrack();
        return true;
    case CMD_PASTE_TRACK:
        if (!busy && m_clipboard.has(files::kSmfClipboardFormat))
            m_files.PasteTracks();
        return true;
    case CMD_NEW_TRACK:
        if (!busy)
            m_song.NewTrack();
        return true;
    case CMD_CLEAR_TRACK:
        if (!busy && CursorRowIsTrack(false))
            m_song.ClearTracks();
        return true;
    case CMD_DELETE_TRACK:
        if (!busy && CursorRowIsTrack(false))
            m_song.DeleteTracks();
        return true;
    case CMD_MUTE:
        toggleMute();
        return true;
    case CMD_SOLO:
        solo();
        return true;
    default:
        return false;
    }
}

// Flips the flag directly, without an undo step. NextSelectedTrack yields existing tracks only, so
// nothing happens on the new-track row.
void TrackListWindow::toggleMute()
{
    for (int t = NextSelectedTrack(-1); t >= 0; t = NextSelectedTrack(t)) {
        song::TrackRec &track = m_song.tracks[size_t(t)];
        track.muted = track.muted ? 0 : 1;
        // The track number travels in the upper 16 bits: track 3 is sent as 3 << 16 = 196608. Sent
        // only while running.
        if (m_ctx.running())
            m_ctx.toolbarCommand(CMD_MUTE, int32_t(uint32_t(t) << 16));
        m_ctx.notifyFrame(kTrackChanged, 0, t);
    }
    update();
    m_list->viewport()->update();
}

void TrackListWindow::solo()
{
    // Any row's check mark may change, so the returned list of tracks is not used and the whole
    // viewport is repainted.
    Solo(m_song, m_cursor.row);
    if (m_ctx.running())
        m_ctx.toolbarCommand(CMD_SOLO, 0);
    update();
    m_list->viewport()->update();
}

// Acts on the cursor cell; the code is a character or one of the kCode values. The running state
// is passed along because the choice of action can depend on it.
void TrackListWindow::cellAction(int code)
{
    switch (CellAction(m_cursor.column, code, m_ctx.running())) {
    case CellActionKind::Mute:
        handleCommand(CMD_MUTE);
        break;
    case CellActionKind::Solo:
        handleCommand(CMD_SOLO);
        break;
    case CellActionKind::ActivateEventList:
        m_ctx.activateEventList();
        break;
    case CellActionKind::SelectPatch:
        selectPatch();
        break;
    case CellActionKind::BeginEdit:
        beginEdit(m_cursor.column);
        break;
    case CellActionKind::None:
        break;
    }
}

// ---- In-place edit --------------------------------------------------------------------

void TrackListWindow::beginEdit(int column)
{
    const int row = m_cursor.row;
    if (row < 0)
        return;
    // May scroll, so it comes before rowRect is asked for the place of the edit, and before the
    // edit is shown, since a scroll closes a visible one.
    m_list->ensureVisible(row);
    // Remembered for the commit, which then does not depend on where the column cursor stands by
    // that time.
    m_editColumn = column;
    // Set before the text, which would otherwise be cut to the limit of the column edited last.
    m_edit->setMaxLength(kColumns[column].editLength);
    m_edit->setText(SongText(EditStartText(m_song.tracks[size_t(row)], column)));
    setAccelerators(false);
    const QRect r = m_list->rowRect(row);
    m_edit->setGeometry(r.left() + m_layout.x(column), r.top(), m_layout.width(column),
                        RowHeight(m_ctx.lineHeight()));
    m_edit->show();
    m_edit->selectAll();
    m_edit->raise();
    m_edit->setFocus(Qt::OtherFocusReason);
    // From here on only the user's typing sets the mark, so an edit opened and left unchanged
    // commits nothing.
    m_edit->setModified(false);
}

// The single way out of an edit, for commit and cancel alike: callers that cancel clear the
// modified mark first.
void TrackListWindow::hideEdit()
{
    // Moving the focus below sends FocusOut to the edit, and eventFilter then calls this method
    // again; m_hiding stops that second pass.
    if (m_hiding || !m_edit->isVisible())
        return;
    m_hiding = true;
    // Done before hiding, as Qt would otherwise hand the focus to the next widget in the tab
    // order. If the edit has already lost the focus to another widget, it is left there.
    if (m_edit->hasFocus())
        m_list->setFocus(Qt::OtherFocusReason);
    m_edit->hide();
    setAccelerators(true);
    // By now the edit is hidden and its mark is cleared before the first commit, so a notification
    // caused by CommitEdit finds no edit open and cannot commit the same text twice.
    if (m_edit->isModified()) {
        m_edit->setModified(false);
        const std::string text = SongBytes(m_edit->text().left(80), song::kNameLength);
        for (int t = NextSelectedTrack(-1); t >= 0; t = NextSelectedTrack(t))
            CommitEdit(m_song, t, m_editColumn, text, m_ctx.outputPortCount());
    }
    m_hiding = false;
    m_list->updateRow(m_cursor.row);
}

bool TrackListWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_edit)
        return QWidget::eventFilter(watched, event);
    // Any loss of focus ends the edit and commits it. Returning false lets the line edit handle
    // the event as well.
    if (event->type() == QEvent::FocusOut) {
        hideEdit();
        return false;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Escape:
        // Accepting the override makes Qt deliver Escape as a key press to the edit instead of
        // matching it against shortcuts; the cancel itself follows with that key press.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        m_edit->setModified(false);
        hideEdit();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Qt may send a ShortcutOverride ahead of the key press, and only the press commits. Both
        // are swallowed, so Enter does not reach the list and open the edit again.
        if (event->type() == QEvent::KeyPress)
            hideEdit();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (event->type() != QEvent::KeyPress)
            return false;
        // The list takes the key after the edit is committed: Tab moves the column cursor,
        // the others the row.
        hideEdit();
        QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
        m_list->keyPressEvent(&again);
        return true;
    }
    default:
        return false;
    }
}

// ---- Select Patch ---------------------------------------------------------------------

void TrackListWindow::selectPatch()
{
    // A result of 0 also means that a track is selected, so first below is a valid index.
    if (const unsigned message = CheckPatchAssignment(m_song, m_cursor)) {
        platform::ShowMessage(message);
        return;
    }
    const int first = NextSelectedTrack(-1);
    const song::TrackRec &t = m_song.tracks[size_t(first)];
    // Starts from the first selected track's values. Cancelling leaves the song as it was, because
    // nothing is written until the dialog has been accepted.
    SelectPatchDialog dialog(t.port, t.channel, t.patch, t.bank, m_ctx.charWidth(), [this] { m_ctx.showHelp(); },
                             this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    for (int track = first; track >= 0; track = NextSelectedTrack(track)) {
        song::TrackRec &r = m_song.tracks[size_t(track)];
        // Patch and bank are stored first because AssignPatch takes them from the track to rewrite
        // its program changes, and it expects the caller to have opened the undo step.
        r.patch = dialog.patch();
        r.bank = dialog.bank();
        m_song.UndoBegin(false);
        AssignPatch(m_song, track);
        m_song.UndoEnd();
    }
    QGuiApplication::restoreOverrideCursor();
}

} // namespace windows
