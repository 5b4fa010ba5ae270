// The "Select Patch" dialog: the names of the track's patch-name set in a two-column
// list, the patch number with its spin button, "Sort by Name", Ok, Cancel and Help.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QListWidget>

#include <functional>
#include <memory>

#include "windows/track_list/select_patch_logic.h"

class QCheckBox;
class QLineEdit;
class QVSpinButton;

namespace windows {

// A patch list over a list widget; sorted adds keep the alphabetical order (case ignored).
class QtPatchList : public sequencer::PatchList {
public:
    explicit QtPatchList(QListWidget *list) : m_list(list) {}
    void setRedraw(bool on) override { m_list->setUpdatesEnabled(on); }
    void clear() override { m_list->clear(); }
    void addSorted(const std::string &text) override;
    void append(const std::string &text) override;
    int count() const override { return m_list->count(); }
    std::string text(int index) const override { return m_list->item(index)->text().toStdString(); }
    void setCurrent(int index) override;
    int current() const override;

private:
    QListWidget *m_list;
};

class SelectPatchDialog : public QDialog {
    Q_OBJECT
public:
    // Control ids of the dialog.
    enum : int { ID_LIST = 1035, ID_SORT = 1034, ID_SPIN = 1134, ID_NUMBER = 1135, ID_HELP = 999 };

    SelectPatchDialog(int port, int channel, uint8_t patch, uint8_t bank, int charWidth,
                      std::function<void()> help, QWidget *parent = nullptr);
    ~SelectPatchDialog() override;

    uint8_t patch() const { return m_choice->patch(); }
    uint8_t bank() const { return m_choice->bank(); }

    QListWidget *list() const { return m_list; }
    QLineEdit *numberEdit() const { return m_number; }
    QVSpinButton *spin() const { return m_spin; }
    QCheckBox *sortBox() const { return m_sort; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOutColumns();

    QListWidget *m_list;
    QLineEdit *m_number;
    QVSpinButton *m_spin;
    QCheckBox *m_sort;
    std::unique_ptr<QtPatchList> m_patchList;
    std::unique_ptr<tracklist::SelectPatchChoice> m_choice;
    bool m_fillingList = false;
};

} // namespace windows
