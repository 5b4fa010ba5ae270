// The player's main window: a fixed dialog-like window with the transport buttons, the
// song list, the total time, the Add and Reset buttons and the Loop and Shuffle boxes,
// under the menus File, Edit, Options and Help. It paints and routes; the song list and
// albums (player/core/album.h) and the playing (player/core/playback.h) decide.
#pragma once

#include <QAbstractButton>
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "player/core/album.h"
#include "player/core/playback.h"
#include "player/core/player_settings.h"
#include "player/core/window_rules.h"

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;

namespace player {

// A transport button: the controls library's button face and an icon chosen by the
// button's text, moved one pixel right and down while pressed.
class DrawnButton : public QAbstractButton {
    Q_OBJECT
public:
    DrawnButton(const QString &caption, int id, QWidget *parent);
    int id() const { return m_id; }
    QSize sizeHint() const override { return {40, 30}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_id;
};

// How the window asks the user; tests replace these.
struct PlayerPrompts {
    std::function<std::optional<QStringList>(QWidget *)> chooseSongs;
    std::function<std::optional<QString>(QWidget *)> chooseAlbumToOpen;
    std::function<std::optional<QString>(QWidget *)> chooseAlbumToSave;
    // "Save Changes to Album?": 1 yes, 0 no, -1 cancel.
    std::function<int(QWidget *)> askSaveChanges;
};
PlayerPrompts DefaultPrompts();

class PlayerWindow : public QMainWindow, public PlaybackView {
    Q_OBJECT
public:
    explicit PlayerWindow(PlayerSettings &settings, QWidget *parent = nullptr);
    ~PlayerWindow() override;

    // Runs a command or control by its id, as the menus, accelerators and buttons do.
    void command(int id);
    // Opens an album file (given on the command line, or chosen with Open).
    void OpenAlbum(const std::string &path);
    // Adds songs, each that can be played, reporting the others with failMessage. A folder
    // adds its MIDI files in name order.
    void AddFiles(const QStringList &paths, unsigned failMessage);
    // The settings changed outside the window (Loop, Shuffle, Delay): the boxes, check
    // marks and total time follow.
    void settingsChanged();
    // Whether the window may close: asks about an album with unsaved changes.
    bool mayClose();

    Album &album() { return m_album; }
    Playback &playback() { return *m_playback; }
    PlayerPrompts prompts;

    QAction *action(int id) const;
    QWidget *control(int id) const;
    QListWidget *songList() const { return m_list; }
    QLabel *totalTime() const { return m_total; }

    // PlaybackView
    int selectedIndex() override;
    void selectOnly(int index) override;
    void listChanged() override;
    void playingChanged(bool playing) override;
    void setTitle(const std::string &title) override;
    void startDelayTimer() override;
    void stopDelayTimer() override;
    void minimize() override;
    void reportLater(const std::vector<std::string> &texts) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildMenus();
    void buildControls();
    void rebuildList();
    void updateTotal();
    void updateStates();
    bool saveAlbum(bool askName);
    void newAlbum();
    void openAlbum();
    void addSongs();
    void deleteSongs();
    void configure();
    void showSystemMenu(QPoint at);

    PlayerSettings &m_settings;
    Album m_album;
    std::unique_ptr<Playback> m_playback;
    QListWidget *m_list = nullptr;
    QLabel *m_total = nullptr;
    QCheckBox *m_loop = nullptr;
    QCheckBox *m_shuffle = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_reset = nullptr;
    std::map<int, DrawnButton *> m_buttons;
    std::map<int, QAction *> m_actions;
    QTimer *m_delayTimer = nullptr;
};

} // namespace player
