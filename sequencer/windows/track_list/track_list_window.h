// The Track List: the MDI window that shows the song's tracks as a grid of nine columns
// (index, name, instrument, channel, port, patch, mute mark, length, event count), one row
// per track plus the new-track row. The user picks the current track, edits names,
// instruments, channels and ports in place, chooses patches, mutes and solos, and runs the
// Edit menu's track commands here. What is decided lives in track_list_logic.h; this
// widget paints it and routes events. GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QIcon>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "files/song_files.h"
#include "song/song.h"
#include "windows/track_list/track_list_logic.h"

class QLineEdit;
class QShortcut;

namespace windows {

// What the Track List needs from the frame and the transport.
class TrackListContext {
public:
    virtual ~TrackListContext() = default;
    // Sends a notification to the frame (SelectTrack 1224, TrackChanged 1225, SongChanged
    // 1229, TrackSelectionChanged 1237). The frame handles it, and forwards what concerns
    // the Track List back through TrackListWindow::notify, before returning.
    virtual void notifyFrame(unsigned message, uint32_t wParam, int32_t lParam) = 0;
    // A command for the frame's dispatcher: the accelerators of the Track List (113-117)
    // and Space (913, play or stop). The frame passes it to the active window first.
    virtual void frameCommand(int id) = 0;
    // A command straight to the toolbar, not through the dispatcher: 911 (a track's mute
    // changed; track index in the high word of lParam) and 912 (solo) while running.
    virtual void toolbarCommand(int id, int32_t lParam) = 0;
    // Restores, activates and focuses the Event List.
    virtual void activateEventList() = 0;
    // The help at the context of the command being carried out.
    virtual void showHelp() = 0;
    // The transport's state: a pass or a System Exclusive transfer holds the devices;
    // a pass plays or records.
    virtual bool midiBusy() const = 0;
    virtual bool running() const = 0;
    virtual int outputPortCount() const = 0;
    // The frame's font metrics (of the bold font) and fonts.
    virtual int charWidth() const = 0;
    virtual int lineHeight() const = 0;
    virtual QFont boldFont() const = 0;
    virtual QFont symbolFont() const = 0;
};

class TrackListWindow;

// The Track List's window icon, drawn by code.
QIcon TrackListIcon();

// The list box of the Track List (child id 9000): owner-drawn fixed rows with a vertical
// scroll bar that is disabled rather than hidden.
class TrackListBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TrackListBox(TrackListWindow *owner);
    int rowHeight() const;
    // The row under a point of the viewport, or -1.
    int rowAt(int y) const;
    QRect rowRect(int row) const;
    int pageRows() const;
    void updateRow(int row);
    void updateScrollRange();
    void ensureVisible(int row);
    // The text of a cell as it is painted: the whole text, or as much as fits the column
    // followed by "…" (the cell's tooltip then shows the whole text).
    QString shownText(int row, int column) const;
    // The whole text of a cell, as its tooltip shows it when the cell cannot.
    QString fullText(int row, int column) const;

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class TrackListWindow;
    void paintRow(QPainter &p, int row, const QRect &r);
    TrackListWindow *m_owner;
};

class TrackListWindow : public QWidget {
    Q_OBJECT
public:
    TrackListWindow(song::Song &song, files::SongFiles &files, files::Clipboard &clipboard,
                    TrackListContext &context, QWidget *parent = nullptr);
    ~TrackListWindow() override;

    // Carries out the Edit menu's track commands (113 Undo, 114-119) and 911/912 (mute,
    // solo); true when the id is one of them, also when it was refused (busy, no track
    // selected). Other ids are the dispatcher's.
    bool handleCommand(int id);
    // The notifications the frame forwards: SelectTrack, TrackChanged, SongChanged,
    // TimeSigMapChanged. Others are ignored.
    void notify(unsigned message, uint32_t wParam, int32_t lParam);

    // The next existing track after `after` (-1: from the first) whose row is selected, or -1.
    int NextSelectedTrack(int after) const;
    // The list has a cursor row, and (unless allowNewRow) it is an existing track.
    bool CursorRowIsTrack(bool allowNewRow) const;

    const tracklist::ListCursor &cursor() const { return m_cursor; }
    const tracklist::ColumnLayout &layout() const { return m_layout; }
    TrackListBox *listBox() const { return m_list; }
    QLineEdit *editControl() const { return m_edit; }
    bool isEditing() const;
    int rowCount() const { return m_rows; }
    // The window's client size at creation: every column and the scroll bar, the header
    // and eleven rows.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TrackListBox;

    // Moves the list's selection as the user did; tells the frame when it is not the
    // current track any more.
    void userSelectsRow(int row);
    void setCursorRow(int row);
    void alignSelectionFlags();
    void rebuildRows(bool anotherSong);
    void cellAction(int code);
    void beginEdit(int column);
    void hideEdit();
    void toggleMute();
    void solo();
    void selectPatch();
    void setAccelerators(bool on);
    void createAccelerators();

    song::Song &m_song;
    files::SongFiles &m_files;
    files::Clipboard &m_clipboard;
    TrackListContext &m_ctx;
    tracklist::ColumnLayout m_layout;
    tracklist::ListCursor m_cursor;
    int m_rows = 0;
    TrackListBox *m_list = nullptr;
    QLineEdit *m_edit = nullptr;
    int m_editColumn = -1;
    bool m_hiding = false;
    std::vector<QShortcut *> m_accelerators;
};

} // namespace windows
