// The Audition Patches window: the template AuditionPatches as an MDI window. The user
// picks a port, a channel and a patch and hears it, holds Test for a chord, and watches
// the programs that the playing song gives the channel. GUI thread only.
#pragma once

#include <memory>

#include "windows/audition/audition_logic.h"
#include "windows/mdi_dialog/mdi_dialog.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QVSpinButton;

namespace windows {

class QtPatchList;

const DialogTemplate &AuditionPatchesTemplate();
// The window's icon, "AudPatch".
QIcon AuditionIcon();

class AuditionPatchesWindow : public QVMDIDialog {
    Q_OBJECT
public:
    // outputPorts tells how many output ports the engine has now; ignoreSongPatches
    // switches the transport's playing without the song's program changes.
    AuditionPatchesWindow(transport::ProgramTable &programs, audition::AuditionEngine &engine, const song::Song &song,
                          std::function<int()> outputPorts, std::function<void(bool)> ignoreSongPatches,
                          QWidget *parent = nullptr);
    ~AuditionPatchesWindow() override;

    // The frame's notifications (SongChanged refreshes) and the transport's reports of
    // program changes (1127, 1129).
    void notify(unsigned message, uint32_t wParam, int32_t lParam);
    // Shows the table entry of the chosen port and channel again.
    void refresh();
    // Ends a sounding Test chord (the press was cancelled).
    void cancelMode();

    audition::AuditionLogic &logic() { return m_logic; }
    QListWidget *list() const { return m_list; }
    QLineEdit *patchField() const { return m_patch; }
    QVSpinButton *channelSpin() const { return m_channelSpin; }
    QVSpinButton *portSpin() const { return m_portSpin; }
    QVSpinButton *patchSpin() const { return m_patchSpin; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showNumber(std::optional<int> number);
    void layOutColumns();

    audition::AuditionLogic m_logic;
    std::function<int()> m_outputPorts;
    std::function<void(bool)> m_ignoreSongPatches;
    QListWidget *m_list = nullptr;
    std::unique_ptr<QtPatchList> m_patchList;
    QLineEdit *m_patch = nullptr;
    QVSpinButton *m_channelSpin = nullptr;
    QVSpinButton *m_portSpin = nullptr;
    QVSpinButton *m_patchSpin = nullptr;
    QCheckBox *m_sort = nullptr;
    QCheckBox *m_ignore = nullptr;
    bool m_filling = false; // the list is being filled or selected by the program
};

} // namespace windows
