// The installer on the screen: the full-screen blue background with the product's name,
// the dialogs of each step, and the progress meter.
#pragma once

#include <QDialog>
#include <QWidget>

#include <optional>
#include <string>

#include "core/desktop.h"
#include "core/install.h"
#include "core/setup_inf.h"

class QLabel;
class QPushButton;

namespace setup {

// "QVSetupMeter": a range and a position, painted as the filled part and "%d%%".
class SetupMeter : public QWidget {
    Q_OBJECT
public:
    explicit SetupMeter(QWidget *parent = nullptr);
    void setRange(int range);
    void setPosition(int position);
    int range() const { return m_range; }
    int position() const { return m_position; }
    // position x 100 / range, a range of 0 counting as 1.
    int percent() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_range = 100;
    int m_position = 50;
};

// "QVSetupMainClass": 64 bands from bright blue at the top to nearly black, and the title.
class SetupBackground : public QWidget {
    Q_OBJECT
public:
    explicit SetupBackground(QWidget *parent = nullptr);
    // The blue of band 0..63: 255 - 4 x band.
    static int bandBlue(int band) { return 255 - 4 * band; }
    // The rectangle the title takes; dialogs are placed below it.
    QRect titleRect() const;

protected:
    void paintEvent(QPaintEvent *) override;
};

// The progress dialog (5): two lines of text, the meter and Cancel.
class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(const QString &caption, QWidget *parent);
    QLabel *step() const { return m_step; }
    QLabel *item() const { return m_item; }
    SetupMeter *meter() const { return m_meter; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Cancel was pressed and confirmed: the button disables itself.
    bool cancelled() const;

private:
    QLabel *m_step;
    QLabel *m_item;
    SetupMeter *m_meter;
    QPushButton *m_cancel;
};

// The whole installation from a distribution folder, step by step.
class SetupWindow : public SetupBackground, public InstallUi {
    Q_OBJECT
public:
    SetupWindow(const QString &sourceRoot, const DesktopFolders &folders);

    // Runs the steps; the result is the program's exit code (0 installed).
    int run();

    const std::string &destination() const { return m_dest; }

    // InstallUi
    void setStep(const std::string &text) override;
    void setItem(const std::string &text) override;
    void setMeter(int position, int range) override;
    bool cancelRequested() override;
    std::optional<std::string> askDisk(const std::string &label, const std::string &root) override;
    Conflict askConflict(const std::string &file, const char *reason) override;
    Error askError(const std::string &message) override;
    InUse askInUse(const std::string &file) override;

private:
    void place(QWidget *dialog);
    void message(const QString &text);
    bool confirmCancel(QWidget *over);
    bool welcome();
    std::optional<QString> askDirectory(const QString &preset);
    bool addToMenu();
    void finalMessage(bool iconsAdded);

    QString m_caption;
    std::string m_sourceRoot;
    DesktopFolders m_folders;
    SetupInf m_inf;
    std::string m_dest;
    ProgressDialog *m_progress = nullptr;
};

} // namespace setup
