// The MIDI menu's System Exclusive librarian (dialog `SysExec`) and its Customize dialog
// (`SysExecCust`): thin windows over sysex::Librarian and sysex::CustomizeList. Object
// names are the control ids.
#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "sysex/librarian.h"
#include "sysex/sysex_requests.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class QVMeter;
class QVSpinButton;

namespace files {
class FileChooser;
}
namespace transport {
class Transport;
}

namespace windows {

enum SysExControlId {
    ID_SX_REQUEST_LIST = 1035, // librarian: requests; Customize: the list
    ID_SX_STATUS = 1027,       // librarian: status text
    ID_SX_RECEIVE = 1029,
    ID_SX_SEND = 1030,
    ID_SX_LOAD = 1031,
    ID_SX_SAVE = 1032,
    ID_SX_FILTER = 1128,
    ID_SX_COPY = 1011,
    ID_SX_PASTE = 1012,
    ID_SX_DONE = 1,
    ID_SXC_TITLE = 1026,
    ID_SXC_REQUEST = 1027,
    ID_SXC_NEW = 1052,
    ID_SXC_DELETE = 1125,
    ID_SXC_EXTENSION = 1135,
    ID_SXC_DELAY = 1066,
    ID_SXC_DELAY_SPIN = 1065,
    ID_SXC_PORT = 1137,
    ID_SXC_PORT_SPIN = 1136,
    ID_SXC_HELP = 999,
};

// The librarian's engine session: the transport's.
class TransportLibrarianSession : public sysex::LibrarianSession {
public:
    explicit TransportLibrarianSession(transport::Transport &transport) : m_transport(transport) {}
    bool reopen(HWND target, bool report) override;
    void setTransferBusy(bool busy) override;
    int outputPorts() override;

private:
    transport::Transport &m_transport;
};

class SysExLibrarianDialog : public QDialog, public sysex::LibrarianView {
    Q_OBJECT
public:
    SysExLibrarianDialog(QWidget *parent, sysex::LibrarianSession &session, files::FileChooser &chooser,
                         std::string settingsFile);
    ~SysExLibrarianDialog() override;
    // Allocates the buffer; false (message shown) when it cannot be had.
    bool openBuffer(const sysex::LibrarianSettings &settings);
    sysex::Librarian &librarian() { return *m_librarian; }

    void setStatus(const std::string &text) override;
    void transferChanged() override;
    bool startDisplayTimer() override;
    bool stopDisplayTimer() override;

    // Done and Escape do nothing while a transfer runs.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *button(int id, const QString &text);
    void receiveClicked();
    void sendClicked();
    void loadClicked();
    void saveClicked();
    void copyClicked();
    void pasteClicked();

    std::string m_settingsFile;
    files::FileChooser &m_chooser;
    std::unique_ptr<sysex::Librarian> m_librarian;
    QComboBox *m_requests = nullptr;
    QLabel *m_status = nullptr;
    QVMeter *m_meter = nullptr;
    QTimer *m_displayTimer = nullptr;
    std::map<int, QPushButton *> m_buttons;
    int m_lastTransfer = ID_SX_RECEIVE;
};

// What the Customize dialog edits besides the list: working copies of the settings.
struct SysExCustomizeValues {
    std::string extension; // SXExt, at most 3 characters
    int delayMs = 100;     // SXDelay, 0..1000
    int port = 0;          // SysXPort, 0-based
    int sizeKb = 64;       // SysExSize: carried through, not edited
};

class SysExCustomizeDialog : public QDialog {
    Q_OBJECT
public:
    SysExCustomizeDialog(QWidget *parent, std::string settingsFile, const SysExCustomizeValues &values, int ports,
                         std::function<void()> help);
    const SysExCustomizeValues &values() const { return m_values; }
    sysex::CustomizeList &list() { return m_list; }

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows the working list and the fields as the model has them.
    void refresh();
    // After a refused commit: a beep and the focus on the field to correct.
    void refused();

    std::string m_settingsFile;
    SysExCustomizeValues m_values;
    sysex::CustomizeList m_list;
    QListWidget *m_listBox = nullptr;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_request = nullptr;
    QLineEdit *m_extension = nullptr;
    QVSpinButton *m_delay = nullptr;
    QVSpinButton *m_port = nullptr;
    bool m_refreshing = false;
};

// Runs the MIDI menu's command 162 (the librarian) or 163 (Customize), with the settings
// of the running program; a changed setting is stored and marked to be saved.
void RunSysExCommand(int command, QWidget *parent, transport::Transport &transport, files::FileChooser &chooser,
                     const std::function<void(int)> &help);

} // namespace windows
