// The "ROL Patch Assignments" dialog: one row per ROL instrument name with the General MIDI
// program given to it; the user picks a row and types its patch number. GUI thread only.
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include "files/song_files.h"

class QLineEdit;
class QTreeWidget;

namespace windows {

class RolAssignmentWindow : public QDialog {
    Q_OBJECT
public:
    // patchBase: the number shown for program 0 (the "PatchBse" setting, 0 or 1).
    RolAssignmentWindow(const std::vector<files::RolInstrumentRow> &rows, int patchBase,
                        std::function<void()> help, QWidget *parent);
    // The rows with the programs typed so far.
    const std::vector<files::RolInstrumentRow> &rows() const { return m_rows; }
    QTreeWidget *list() const { return m_list; }
    QLineEdit *patchField() const { return m_patch; }

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Stores the field's number in the row it belongs to, and shows it there.
    void storeField();
    void showRow(int row);

    std::vector<files::RolInstrumentRow> m_rows;
    int m_patchBase;
    int m_fieldRow = -1;
    QTreeWidget *m_list;
    QLineEdit *m_patch;
};

// The dialog as the importer asks for it; PatchBse is read when it opens.
class QtRolAssignmentDialog : public files::RolAssignmentDialog {
public:
    QtRolAssignmentDialog(QWidget *owner, std::function<void()> help) : m_owner(owner), m_help(std::move(help)) {}
    bool assign(std::vector<files::RolInstrumentRow> &rows) override;

private:
    QWidget *m_owner;
    std::function<void()> m_help;
};

} // namespace windows
