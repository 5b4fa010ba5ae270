// The toolbar under the menu: Record, Play/Stop, Rewind, fast forward, FileOpen,
// FileSaveAs and Help buttons, the position field with its spin, the elapsed-time display,
// the current-track spin and label, and the tempo field with its spin.
#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

#include "transport/transport.h"
#include "windows/frame/main_frame.h"

class QLineEdit;
class QToolButton;
class QVSpinButton;
class QVStatusControl;
class QTimer;

namespace transport {

class ToolBar : public QWidget, public TransportView, public windows::FrameView {
    Q_OBJECT
public:
    ToolBar(song::Song &song, windows::MainFrame &frame, QWidget *parent = nullptr);
    ~ToolBar() override;

    Transport &transport() { return *m_transport; }
    // Commands that the frame passes on (158, 909, 911, 912, 916, 1104-1107).
    bool handleCommand(int id, int32_t lParam);
    bool handleCommand(int id) override { return handleCommand(id, 0); }
    unsigned statusBaseId() const override { return 0; }
    // The frame's forwarded notifications.
    void notify(unsigned message, uint32_t wParam, int32_t lParam) override;

    QToolButton *button(int id) const;
    QLineEdit *positionField() const { return m_position; }
    QLineEdit *tempoField() const { return m_tempo; }
    QVSpinButton *positionSpin() const { return m_positionSpin; }
    QVSpinButton *tempoSpin() const { return m_tempoSpin; }
    QVStatusControl *timeDisplay() const { return m_time; }
    QVStatusControl *trackLabel() const { return m_trackLabel; }

    // TransportView
    void sendToFrame(unsigned message, uint32_t wParam, int32_t lParam) override;
    void setPlayCaption(const char *caption) override;
    void setFastCaption(const char *caption) override;
    void setIdleButtonsEnabled(bool enabled) override;
    void setFastEnabled(bool enabled) override;
    void setTimeDisplay(const std::string &text) override;
    void setPositionText(const std::string &text) override;
    void setTimeSignature(const std::string &text) override;
    void setTempo(int bpm) override;
    void setStatusText(const std::string &text) override;
    void showProgress(uint16_t position, int32_t maximum, bool remember) override;
    void transportStateChanged(bool midiBusy, bool running) override;
    void setBusyCursor(bool on) override;
    void yieldToSystem() override;
    void endSoundedNote() override;
    bool startNoteOffTimer(uint8_t status, uint8_t key, uint8_t port) override;
    void runRecordDialog(RecordTake &take) override;

    // Gives the keyboard back to the windows: the active MDI window, else the frame.
    void focusWindows();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Tab and Shift+Tab go round the toolbar's buttons and fields; F9 leaves it.
    bool focusNextPrevChild(bool next) override;

private:
    QToolButton *addButton(int id, const char *caption, int x);
    void setCaption(int id, const char *caption);
    void updateTrackLabel();
    void setRunningPoll(bool on);
    // The MIDI menu's options: Thru, Record Filter, Metronome, Advanced.
    void midiOption(int id);

    song::Song &m_song;
    windows::MainFrame &m_frame;
    std::unique_ptr<Transport> m_transport;
    std::map<int, QToolButton *> m_buttons;
    std::vector<QWidget *> m_tabOrder; // left to right
    QLineEdit *m_position = nullptr;
    QVSpinButton *m_positionSpin = nullptr;
    QVStatusControl *m_time = nullptr;
    QVSpinButton *m_trackSpin = nullptr;
    QVStatusControl *m_trackLabel = nullptr;
    QLineEdit *m_tempo = nullptr;
    QVSpinButton *m_tempoSpin = nullptr;
    QTimer *m_poll = nullptr;
    // Encodes a song just opened for playing, a track at a time, while the program idles.
    QTimer *m_prepare = nullptr;
};

// The picture of a button caption, drawn by code (32 x 32).
QPixmap ButtonIcon(const QString &caption, bool disabled);
// What a button does, in words, for its tooltip ("Ff2" is "Fast Forward").
QString ButtonToolTip(const QString &caption);

} // namespace transport
