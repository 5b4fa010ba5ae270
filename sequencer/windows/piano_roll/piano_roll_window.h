// The Piano Roll: the MDI window that shows the current track's notes on a staff (time
// left to right in measures and beats, pitch upward in diatonic steps), with a ruler of
// measure numbers, an optional velocity strip, two zoom spins, a status line and a key
// field, and lets the user select, draw, move, stretch and erase notes with the mouse.
//
// PianoRollControl is the drawing area; it paints only the region Qt asks for and finds
// the notes of that region by searching the track by time, so a track of 8,000 events
// costs no more to show than a short one. What it decides (geometry, spelling, colours,
// snapping) lives in piano_roll_logic.h. Every edit is one undo step through the song's
// routines, and the song's notifications bring every window up to date. GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "editing/event_dialogs.h"
#include "editing/event_editing.h"
#include "song/song.h"
#include "windows/piano_roll/piano_roll_logic.h"

class QMenu;
class QVSpinButton;
class QVStatusControl;

namespace windows {

// What the Piano Roll needs from the frame and the transport.
class PianoRollContext {
public:
    virtual ~PianoRollContext() = default;
    // To the frame, as a notification (CurrentEventChanged 1233, PositionChanged 1234,
    // TrackChanged 1225).
    virtual void notifyFrame(unsigned message, uint32_t wParam, int32_t lParam) = 0;
    // A command for the frame's dispatcher (the Event menu's commands, Undo 113, Play or
    // Stop 913, Song Key 168, Relative 176, Sound Event 177). The frame passes it to the
    // active window first.
    virtual void frameCommand(int id) = 0;
    // A pass plays or records.
    virtual bool running() const = 0;
    virtual int charWidth() const = 0;
    virtual int lineHeight() const = 0;
    virtual QFont boldFont() const = 0;
    // The spelling chosen in the Piano Roll changed: note names elsewhere follow it.
    virtual void spellingChanged(bool /*flats*/) {}
};

// The Piano Roll's window icon, drawn by code.
QIcon PianoRollIcon();

class PianoRollControl : public QAbstractScrollArea {
    Q_OBJECT
public:
    PianoRollControl(song::Song &song, PianoRollContext &context, QWidget *parent = nullptr);
    ~PianoRollControl() override;

    // Codes 1-6 to the window (piano_roll_logic.h).
    std::function<void(int code)> onCode;
    // A command the popup menu passes on to the window (176, 177, 230-235).
    std::function<void(int id)> onWindowCommand;
    // A key the control does not use itself (the window's accelerators).
    std::function<bool(QKeyEvent *)> onKey;
    // Sounds a note while dragging (set while Sound Event is on).
    std::function<void(const song::EventRec &)> soundEvent;

    // The song's and the transport's notifications, forwarded by the window.
    void notify(unsigned message, uint32_t wParam, int32_t lParam);
    // Refresh: the staff background is drawn again and everything repainted.
    void refresh();
    // Carries out the popup's commands 210-229, 236-238. True when the id is one of them.
    bool popupCommand(int id);
    // Moves the current note's selection to the next (+1) or previous (-1) note.
    void selectNext(int step, int32_t from);

    // ---- State, for the window and for tests ----
    const pianoroll::Layout &layout() const { return m_layout; }
    int tool() const { return m_tool; }
    int chosenTool() const { return m_chosenTool; }
    int32_t snapLength() const { return m_snap; }
    int lengthIndex() const { return m_lengthIndex; }
    const song::EventRec &newNoteTemplate() const { return m_template; }
    int32_t currentNote() const { return m_current; }
    const song::EventRec &dragRecord() const { return m_drag; }
    int32_t leftMeasure() const { return m_leftMeasure; }
    int32_t measureRange() const { return m_measureRange; }
    int32_t playMeasure() const { return m_playMeasure; }
    int verticalOffset() const { return m_offset; }
    pianoroll::Spelling spelling() const { return m_spelling; }
    void setSpelling(pianoroll::Spelling mode);
    bool flats() const;
    // The pointer's last position with the Draw tool (time, primary key, valid).
    const pianoroll::Layout::Hit &lastHit() const { return m_lastHit; }
    // The rectangle past the current note's end that stretches it, or empty.
    QRect lengthHandle() const { return m_lengthHandle; }
    // The rectangle of a note event of the current track in the viewport, or empty.
    QRect noteRect(int32_t index) const;
    // Notes drawn by the last paint (a paint draws only the notes it must).
    int paintedNotes() const { return m_paintedNotes; }
    // Scrolls to a measure (from the first), as the scroll bar does, without telling the
    // frame when follow is set.
    void scrollToMeasure(int32_t measure, bool follow);
    void setVerticalOffset(int offset);
    QMenu *popupMenu() const { return m_popup; }
    // Opens the popup menu at a point of the viewport after setting its check marks.
    void openPopup(const QPoint &pos);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    song::EventRec eventAt(int32_t index) const;
    void relayout();
    void syncScrollBars();
    int32_t leftTimeOf(int32_t measure);
    void updateMeasureRange();
    void ensureSpan();
    void buildBackground();
    void paintRuler(QPainter &p, const QRect &area);
    void paintNote(QPainter &p, const song::EventRec &e, const QRect &area);
    QRect rulerCell(int32_t measure);
    void updateEvent(int32_t index);
    void makeCurrent(int32_t index);
    bool fullyVisible(int32_t index) const;
    void recomputeLengthHandle();
    void resetForTrack();
    void sendCurrent(int32_t index);
    void code(int c);
    void playCursor(int32_t time);
    void positionChanged(int32_t time);
    void pageHorizontally(int direction);
    // Gestures.
    void leftDown(const QPoint &pos, bool doubleClick);
    void startSelectAndMove(const QPoint &pos, int32_t hit);
    void startPlacing(const QPoint &pos);
    void startStretching(const QPoint &pos);
    void dragMove(const QPoint &pos);
    void leftUp(const QPoint &pos);
    void pointerMove(const QPoint &pos);
    void setDragRect(const QRect &r);
    int32_t noteUnder(const QPoint &pos, pianoroll::Layout::Hit *hit = nullptr);
    void endGesture();
    void commitMove();
    void commitPlace();
    void commitStretch();
    void soundDragged();
    void setTool(int tool);
    void buildPopup();

    song::Song &m_song;
    PianoRollContext &m_ctx;
    pianoroll::Layout m_layout;
    pianoroll::NoteSpan m_span;
    bool m_spanDirty = true;
    pianoroll::Spelling m_spelling = pianoroll::Spelling::ByKey;
    int32_t m_leftMeasure = 0;
    int32_t m_measureRange = 1;
    int m_offset = pianoroll::Layout::kMiddleOffset;
    int32_t m_playMeasure = -1;
    int32_t m_current = -1;
    QPixmap m_background;
    bool m_syncing = false;
    bool m_sendingCurrent = false;
    int m_paintedNotes = 0;
    // Editing.
    int m_tool = pianoroll::TOOL_SELECT;
    int m_chosenTool = pianoroll::TOOL_SELECT;
    int32_t m_snap = 15;
    int m_lengthIndex = 2;
    song::EventRec m_template{};
    song::EventRec m_drag{};
    int32_t m_dragIndex = -1;
    QPoint m_pointerOffset;
    QRect m_threshold;
    bool m_moved = false;
    bool m_useAlternative = false;
    bool m_dragValid = false;
    int m_dragAlternative = -1; // the other key of the staff position under the drag
    int m_dragPrimary = -1;
    QRect m_dragRect;
    int32_t m_eraseAnchor = -1;
    QRect m_lengthHandle;
    pianoroll::Layout::Hit m_lastHit;
    int m_lastSounded = -1;
    QMenu *m_popup = nullptr;
};

class PianoRollWindow : public QWidget {
    Q_OBJECT
public:
    // dialogs may be null: Edit, Insert, Duration and Rest then do nothing.
    PianoRollWindow(song::Song &song, PianoRollContext &context, editing::EventDialogs *dialogs,
                    QWidget *parent = nullptr);
    ~PianoRollWindow() override;

    void setDialogs(editing::EventDialogs *dialogs) { m_editor.setDialogs(dialogs); }
    // Sounds an event the user chose or dragged; called only while Sound Event is on.
    std::function<void(const song::EventRec &)> soundEvent;

    // Carries out its commands (120-137, 230-238, 900-905); true when the id is one of
    // them (also when refused while playing or without a selection).
    bool handleCommand(int id);
    // The notifications the frame forwards, and the transport's PlayCursor.
    void notify(unsigned message, uint32_t wParam, int32_t lParam);

    PianoRollControl &control() { return *m_control; }
    QVStatusControl *statusLine() const { return m_status; }
    QVStatusControl *keyField() const { return m_keyField; }
    QVSpinButton *horizontalZoom() const { return m_hZoom; }
    QVSpinButton *verticalZoom() const { return m_vZoom; }
    editing::EventEditor &editor() { return m_editor; }
    QSize sizeHint() const override;
    // Zoom as the spins report it (scroll codes 0-5 and a position).
    void horizontalZoomCode(int code, int position);
    void verticalZoomCode(int code, int position);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void layoutChildren();
    void controlCode(int code);
    void writeKeyField();
    void keyFieldDoubleClick();
    void selectionText();
    void transposeSelection(int semitones);
    int commandForKey(const QKeyEvent *event) const;
    QString noteStatus(const song::EventRec &e);

    song::Song &m_song;
    PianoRollContext &m_ctx;
    editing::EventEditor m_editor;
    PianoRollControl *m_control = nullptr;
    QVStatusControl *m_status = nullptr;
    QVStatusControl *m_keyField = nullptr;
    QVSpinButton *m_hZoom = nullptr;
    QVSpinButton *m_vZoom = nullptr;
    // An event-level notice (moved, deleted, inserted) came since the last TrackChanged.
    bool m_eventNotice = false;
};

} // namespace windows
