// The Song menu's "TimeBase" and "SongKey" dialogs. Each shows the song's value and hands
// back the choice; the caller changes the song only after Ok. GUI thread only.
#pragma once

#include <QDialog>

#include <cstdint>

class QButtonGroup;
class QListWidget;

namespace windows {

// "Song Time Base": the ticks per quarter note the engine can play, the current one selected
// when it is among them.
class TimebaseDialog : public QDialog {
    Q_OBJECT
public:
    TimebaseDialog(uint16_t current, QWidget *parent);
    // The chosen timebase; the current one when no row is selected.
    uint16_t timebase() const;
    QListWidget *list() const { return m_list; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    uint16_t m_current;
    QListWidget *m_list;
};

// "Song Key": the fifteen keys and the Major / Minor scale.
class SongKeyDialog : public QDialog {
    Q_OBJECT
public:
    SongKeyDialog(int songKey, bool minor, QWidget *parent);
    // The selected row (0-14), or -1 when none is.
    int songKey() const;
    bool minor() const;
    QListWidget *list() const { return m_list; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QListWidget *m_list;
    QButtonGroup *m_scale;
};

} // namespace windows
