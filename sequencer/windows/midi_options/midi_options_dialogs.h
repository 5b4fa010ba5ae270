// The MIDI menu's option dialogs (Record Filter, Metronome, Advanced) and the Record
// dialog shown after a recording pass. Object names are the control ids; each works on
// copies of the settings and stores them only on Ok. GUI thread only.
#pragma once

#include <QDialog>

#include <functional>

#include "windows/midi_options/midi_options_logic.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QVSpinButton;

namespace song {
class Song;
}
namespace transport {
class RecordTake;
}

namespace windows {

// Ok, Cancel and "&Help" under the controls, and centring on the screen.
class MidiOptionsDialog : public QDialog {
    Q_OBJECT
public:
    MidiOptionsDialog(const QString &templateName, const QString &caption, std::function<void()> help,
                      QWidget *parent);
    QWidget *control(int id) const;

protected:
    void showEvent(QShowEvent *event) override;
    // A line edit with its spin buddy, in range, showing value.
    QVSpinButton *makeSpin(int editId, int spinId, int minimum, int maximum, int value);
    QCheckBox *makeCheck(int id, const QString &text, bool checked);
    QPushButton *addButtons(QLayout *into, bool withRetry = false);
    std::function<void()> m_help;
};

class RecordFilterDialog : public MidiOptionsDialog {
    Q_OBJECT
public:
    RecordFilterDialog(std::function<void()> help, QWidget *parent);
    uint8_t mask() const { return m_mask; }
    void accept() override;

private:
    uint8_t m_mask;
};

// The engine hooks of the Metronome dialog: a mode change is heard at once.
struct MetronomeHooks {
    std::function<bool()> sessionOpen;
    std::function<bool()> recording;
    std::function<void(int mode)> setMode;               // X23 with the stored count-in
    std::function<void()> applyClicks;                   // port and click notes after Ok
    int ports = 1;
};

class MetronomeDialog : public MidiOptionsDialog {
    Q_OBJECT
public:
    MetronomeDialog(MetronomeHooks hooks, std::function<void()> help, QWidget *parent);
    void accept() override;

private:
    void modeChanged();
    void noteLeft(QLineEdit *edit, int16_t &note);
    MetronomeHooks m_hooks;
    int16_t m_note1, m_note2, m_mode, m_recOnly;
    QLineEdit *m_noteEdit1, *m_noteEdit2;
    QVSpinButton *m_ch1, *m_vc1, *m_ch2, *m_vc2, *m_port, *m_countIn;
};

class AdvancedDialog : public MidiOptionsDialog {
    Q_OBJECT
public:
    AdvancedDialog(int ports, std::function<void()> help, QWidget *parent);
    const midiopt::AdvancedState &state() const { return m_state; }
    void accept() override;

private:
    void showState(const midiopt::AdvancedState &s);
    midiopt::AdvancedState m_state;
    QVSpinButton *m_thru, *m_rt, *m_timer;
};

// After a recording pass: what came in, the trim times, the destination and Merge.
// Retry is reported by result() == kRetry.
class RecordDialog : public MidiOptionsDialog {
    Q_OBJECT
public:
    static constexpr int kRetry = 4;
    RecordDialog(song::Song &song, transport::RecordTake &take, std::function<void()> help, QWidget *parent);
    // False when nothing was recorded (already said): the dialog is not to be shown.
    bool hasEvents() const { return m_events > 0; }
    void accept() override;
    void reject() override;
    void retry();

private:
    int32_t readTime(QLineEdit *edit) const;
    void timeLeft(QLineEdit *edit);
    void updateOk();
    song::Song &m_song;
    transport::RecordTake &m_take;
    int32_t m_events = 0;
    QLineEdit *m_before, *m_after;
    QComboBox *m_destination;
    QCheckBox *m_merge;
    QPushButton *m_ok = nullptr;
};

} // namespace windows
