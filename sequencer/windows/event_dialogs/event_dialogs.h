// The event edit dialogs as Qt dialogs: one modal dialog per event type working on a copy
// of the edit buffer (written back only on Ok), the "EventType" dialog of Insert Event and
// Search Event, and the "Duration" / "RestLength" dialogs. Field texts are shown and read
// by event_dialog_logic.h; spin fields are a QLineEdit with a QVSpinButton that holds the
// range and refuses typed text that is no value. GUI thread only.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

#include "editing/event_dialogs.h"

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVSpinButton;

namespace song {
class Song;
}

namespace windows {

// What the dialogs need of the program. Settings (MiddleC, PatchBse, SortPatch, RelStart)
// are read from sequencer::Settings().editor each time a dialog opens.
struct EventDialogContext {
    QWidget *owner = nullptr; // the dialogs centre on it
    song::Song *song = nullptr;
    std::function<bool()> flatNames; // the spelling of note names chosen for the song
    std::function<void(int)> help;   // opens help at a context id
};

// The part every event dialog shares: the Time field, "Shift Following Events", Ok, Cancel,
// Help and (for channel events) the Channel spin. Subclasses add their fields between the
// Time row and the check box and write them in commit().
class EventEditDialog : public QDialog {
    Q_OBJECT
public:
    EventEditDialog(const EventDialogContext &context, editing::EditBuffer &buffer, const QString &caption,
                    QWidget *parent);
    ~EventEditDialog() override;

    QLineEdit *timeEdit() const { return m_time; }
    QLineEdit *channelEdit() const { return m_channel; }
    QCheckBox *shiftBox() const { return m_shift; }
    QPushButton *okButton() const { return m_ok; }
    // The field with a control id (1135, 1137, 1139 ...), or null.
    QWidget *control(int id) const;

    void accept() override;

protected:
    // Adds a labelled row; field may be followed by its spin. The label's mnemonic moves to
    // buddy when given, else to field.
    QLabel *addRow(const QString &label, QWidget *field, QVSpinButton *spin = nullptr, QWidget *buddy = nullptr);
    void addWide(QWidget *widget);
    // Adds the channel row (1-16 shown for nibble 0-15).
    void addChannel();
    // A spin field: QLineEdit with id and a QVSpinButton, range and value set.
    QVSpinButton *makeSpin(int fieldId, int spinId, int minimum, int maximum, int value, quint32 extraStyle = 0,
                           QWidget *host = nullptr);
    // Called last by the subclass constructor: the check box and buttons.
    void finish();
    // Writes the type's fields into event; false keeps the dialog open.
    virtual bool commit(song::EventRec &event) = 0;
    int channel() const; // 0-15 as the Channel field holds it now
    int32_t eventTime() const; // the Time field read now

    void showEvent(QShowEvent *event) override;
    // Cuts the fields' signals to the dialog; every subclass destructor calls it first.
    void detach();

    EventDialogContext m_context;
    editing::EditBuffer &m_buffer;
    song::EventRec m_event; // the working copy
    QLineEdit *m_time = nullptr;
    QLineEdit *m_channel = nullptr;
    QVSpinButton *m_channelSpin = nullptr;
    QCheckBox *m_shift = nullptr;
    QPushButton *m_ok = nullptr;
    QString m_shownTime;

private:
    QGridLayout *m_grid;
    QVBoxLayout *m_outer;
    int m_row = 0;
};

// Creates the dialog for the buffer's type nibble, or null for a kind without one.
std::unique_ptr<EventEditDialog> MakeEventDialog(const EventDialogContext &context, editing::EditBuffer &buffer);

// The "EventType" dialog.
class EventTypeDialog : public QDialog {
    Q_OBJECT
public:
    EventTypeDialog(bool searching, uint16_t enabledTypes, int preselected, QWidget *parent);
    int chosenType() const; // the type nibble checked, or -1
    QButtonGroup *group() const { return m_group; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QButtonGroup *m_group;
};

// The "Duration" and "RestLength" dialogs.
class LengthDialog : public QDialog {
    Q_OBJECT
public:
    LengthDialog(song::Song &song, bool rest, int32_t lengthTicks, int32_t atTicks, QWidget *parent);
    int32_t lengthTicks() const; // the length typed
    QLineEdit *lengthEdit() const { return m_edit; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    song::Song &m_song;
    int32_t m_length, m_at;
    QLineEdit *m_edit;
    QString m_shown;
};

class QtEventDialogs : public editing::EventDialogs {
public:
    explicit QtEventDialogs(EventDialogContext context) : m_context(std::move(context)) {}
    bool editEvent(editing::EditBuffer &buffer) override;
    int chooseEventType(bool searching, uint16_t enabledTypes, int preselected) override;
    int32_t askLength(bool rest, int32_t lengthTicks, int32_t atTicks) override;

private:
    EventDialogContext m_context;
};

} // namespace windows
