// The engine's Qt part: its message boxes (caption "Tonewire") and the "MIDI Configure"
// dialog. Installed into the core when the shared library loads; used only when the
// program has a QApplication, otherwise the core falls back to standard error.
#pragma once

#include <QDialog>

#include "configure_model.h"
#include "platform/window.h"

class QComboBox;
class QListWidget;
class QPushButton;

namespace tonewire {

// Dialog MIDICONFIGURE. Control ids are kept as object names ("1000", "1200", ...). The
// dialog is also a platform window, so that X12 can work it by WM_COMMAND.
class ConfigureDialog : public QDialog, public platform::MessageReceiver {
public:
    enum : int {
        IdOk = 1,
        IdCancel = 2,
        IdAssigned = 1000,
        IdInput = 1100,
        IdAvailable = 1200,
        IdAdd = 1300,
        IdDelete = 1400,
    };
    enum : int { CodeClicked = 0, CodeSelChange = 1, CodeDoubleClick = 2 };
    static constexpr uint32_t kWmCommand = 0x0111;

    ConfigureDialog(const DeviceTables &tables, uint16_t inputDevice, QWidget *parent);
    ~ConfigureDialog() override;

    HWND hwnd() const { return m_hwnd; }
    const ConfigureModel &model() const { return m_model; }
    // Works one control as the user would; false for an unknown id.
    bool command(int id, int code);
    intptr_t receive(HWND hwnd, uint32_t message, uint32_t wParam, intptr_t lParam) override;

    static ConfigureDialog *current() { return s_open; }

private:
    void refill();
    void updateButtons();
    std::vector<std::string> selected(QListWidget *list) const;

    ConfigureModel m_model;
    QListWidget *m_assigned;
    QListWidget *m_available;
    QComboBox *m_input;
    QPushButton *m_add;
    QPushButton *m_delete;
    QPushButton *m_ok;
    HWND m_hwnd = 0;
    static ConfigureDialog *s_open;
};

void installQtPart();

} // namespace tonewire
