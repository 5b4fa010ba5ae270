// The Track menu's dialogs as Qt dialogs. Each opens on the values a TrackDialogMemory
// remembers (or the song's own: From/To, the song key, the current track), checks the typed
// values, stores them back on Ok and hands the typed result to the caller, who runs the
// operation. Spin fields are a QLineEdit with a QVSpinButton; Ok is disabled while a field
// holds no usable value. Controls are named by their control ids. GUI thread only.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

#include "song/event_rec.h"
#include "song/track_operations.h"
#include "windows/track_dialogs/track_dialog_logic.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QVSpinButton;

namespace song {
class Song;
}

namespace windows {

// What every Track menu dialog shares: the song, the memory, the help callback, a grid of
// labelled rows, Ok / Cancel / Help below them, and Ok enabled by valid().
class TrackDialog : public QDialog {
    Q_OBJECT
public:
    TrackDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help,
                const QString &templateName, const QString &caption);
    ~TrackDialog() override;

    QPushButton *okButton() const { return m_ok; }
    // The control with an id (1135, 1050 ...), or null.
    QWidget *control(int id) const;

    void accept() override;

protected:
    // Adds a labelled row: the label's mnemonic moves to buddy (else field); a spin follows
    // its field.
    QLabel *addRow(const QString &label, QWidget *field, QVSpinButton *spin = nullptr, QWidget *buddy = nullptr);
    // A widget across both columns.
    void addWide(QWidget *widget);
    // A spin field 1135 ... with its spin, range and value; Ok follows its text.
    QVSpinButton *makeSpin(int fieldId, int spinId, trackdlg::Range range, int value, quint32 extraStyle = 0);
    // A position field (From, To, Starting Time).
    QLineEdit *makePosition(int id, int32_t ticks);
    // Called last by each constructor: the buttons, the tab order, Ok's state.
    void finish(bool withCancel = true);
    // Whether Ok may be pressed now.
    virtual bool valid() const { return true; }
    // Reads the controls into the result and the memory; false keeps the dialog open.
    virtual bool store() = 0;
    void updateOk();
    // Cuts the controls' signals to the dialog; every subclass destructor calls it first.
    void detach();
    // A spin field's text read in its range, or nothing.
    static std::optional<int> spinValue(QVSpinButton *spin);

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    song::Song &m_song;
    TrackDialogMemory &m_memory;
    QPushButton *m_ok = nullptr;

private:
    std::function<void()> m_help;
    QVBoxLayout *m_outer;
    QGridLayout *m_grid;
    int m_row = 0;
    // Whether the dialog's values were usable when Enter was pressed in a field: the field
    // then corrects its text, and Ok is not pressed on the corrected value unseen.
    bool m_validAtEnter = true;
};

class ChangeChannelDialog : public TrackDialog {
    Q_OBJECT
public:
    ChangeChannelDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help);
    ~ChangeChannelDialog() override { detach(); }
    int to() const { return m_result.to; }
    int from() const { return m_result.from; }
    int through() const { return m_result.through; }

private:
    bool valid() const override;
    bool store() override;
    QVSpinButton *m_to, *m_from, *m_through;
    decltype(TrackDialogMemory::changeChannel) m_result;
};

class ClearSectionDialog : public TrackDialog {
    Q_OBJECT
public:
    ClearSectionDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help);
    ~ClearSectionDialog() override { detach(); }
    int32_t from() const { return m_fromTicks; }
    int32_t to() const { return m_toTicks; }

private:
    bool store() override;
    QLineEdit *m_from, *m_to;
    int32_t m_fromTicks = 0, m_toTicks = 0;
};

class FilterChannelDialog : public TrackDialog {
    Q_OBJECT
public:
    FilterChannelDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help);
    ~FilterChannelDialog() override { detach(); }
    int first() const { return m_result.first; } // 1-16
    int last() const { return m_result.last; }

private:
    bool valid() const override;
    bool store() override;
    QVSpinButton *m_first, *m_last;
    decltype(TrackDialogMemory::filterChannel) m_result;
};

class FilterEventsDialog : public TrackDialog {
    Q_OBJECT
public:
    FilterEventsDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help);
    ~FilterEventsDialog() override { detach(); }
    uint16_t mask() const { return m_mask; }
    std::vector<uint8_t> typeNibbles() const { return trackdlg::TypeNibbles(m_mask); }

private:
    bool valid() const override;
    bool store() override;
    uint16_t checkedMask() const;
    std::vector<QCheckBox *> m_boxes;
    uint16_t m_mask = 0;
};

class TrackInfoDialog : public TrackDialog {
    Q_OBJECT
public:
    TrackInfoDialog(song::Song &song, TrackDialogMemory &memory, int track, QWidget *parent,
                    std::function<void()> help);
    ~TrackInfoDialog() override { detach(); }

private:
    bool store() override { return true; }
};

class MergeTracksDialog : public TrackDialog {
    Q_OBJECT
public:
    MergeTracksDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help);
    ~MergeTracksDialog() override { detach(); }
    const std::vector<bool> &sources() const { return m_sources; } // one per track slot
    int target() const { return m_target; } // a track, or trackCount for a new track
    bool deleteSources() const { return m_deleteSources; }
    // The sources as the engine takes them.
    void sources(bool (&out)[song::kMaxTracks]) const;

private:
    bool valid() const override;
    bool store() override;
    QListWidget *m_sourceList, *m_targetList;
    QCheckBox *m_delete;
    std::vector<bool> m_sources;
    int m_target = 0;
    bool m_deleteSources = false;
};

class QuantizeDialog : public TrackDialog {
    Q_OBJECT
public:
    QuantizeDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help);
    ~QuantizeDialog() override { detach(); }
    int32_t interval() const { return m_interval; }
    song::NoteLengthMode mode() const { return m_mode; }

private:
    bool valid() const override;
    bool store() override;
    void followTicks();
    QListWidget *m_list;
    QVSpinButton *m_ticks;
    QButtonGroup *m_modes;
    int32_t m_interval = 0;
    song::NoteLengthMode m_mode = song::NoteLengthMode::Unaffected;
    bool m_following = false;
};

class ReplicateDialog : public TrackDialog {
    Q_OBJECT
public:
    ReplicateDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help);
    ~ReplicateDialog() override { detach(); }
    int32_t from() const { return m_fromTicks; }
    int32_t to() const { return m_toTicks; }
    int32_t start() const { return m_startTicks; }
    int count() const { return m_count; }

private:
    bool valid() const override;
    bool store() override;
    QLineEdit *m_from, *m_to, *m_start;
    QVSpinButton *m_countSpin;
    int32_t m_fromTicks = 0, m_toTicks = 0, m_startTicks = 0;
    int m_count = 1;
};

class SplitTrackDialog : public TrackDialog {
    Q_OBJECT
public:
    SplitTrackDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help);
    ~SplitTrackDialog() override { detach(); }
    song::SplitMode mode() const { return m_mode; }
    int splitNote() const { return m_note; }

private:
    bool valid() const override;
    bool store() override;
    std::optional<int> typedNote() const;
    QButtonGroup *m_modes;
    QLineEdit *m_noteEdit;
    song::SplitMode m_mode = song::SplitMode::Channel;
    int m_note = 60;
    int m_middleC = 0;
    bool m_flats = false;
};

class TransformDialog : public TrackDialog {
    Q_OBJECT
public:
    TransformDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help);
    ~TransformDialog() override { detach(); }
    song::TransformField field() const { return m_result.field; }
    int controller() const { return m_result.controller; }
    int32_t add() const { return m_add; }
    int32_t multiply() const { return m_result.multiply; }
    int32_t divide() const { return m_result.divide; }

private:
    bool valid() const override;
    bool store() override;
    song::TransformField chosenField() const;
    void fieldChosen();
    QListWidget *m_fieldList, *m_controllers;
    QLabel *m_controllerLabel;
    QLineEdit *m_addEdit;
    QVSpinButton *m_addSpin, *m_multiply, *m_divide;
    song::TransformField m_shownField;
    decltype(TrackDialogMemory::transform) m_result;
    int32_t m_add = 0;
};

class TransposeDialog : public TrackDialog {
    Q_OBJECT
public:
    TransposeDialog(song::Song &song, TrackDialogMemory &memory, QWidget *parent, std::function<void()> help);
    ~TransposeDialog() override { detach(); }
    bool inKey() const { return m_inKey; }
    int semitones() const { return m_semitones; }
    int keyIndex() const { return m_keyIndex; }
    int steps() const { return m_steps; }

private:
    bool valid() const override;
    bool store() override;
    void choiceChanged();
    QRadioButton *m_bySemitones, *m_byKey;
    QVSpinButton *m_semitoneSpin, *m_stepSpin;
    QListWidget *m_keys;
    QLabel *m_keyLabel, *m_stepLabel;
    bool m_inKey = false;
    int m_semitones = 0, m_keyIndex = 7, m_steps = 0;
};

} // namespace windows
