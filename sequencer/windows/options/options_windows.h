// The Preferences and Note Colours dialogs, the Welcome box, and the logo window shown
// while the program starts and as its About box. GUI thread only.
#pragma once

#include <QDialog>
#include <QImage>
#include <QWidget>

#include <array>
#include <functional>

#include "windows/options/options_logic.h"

class QComboBox;
class QRadioButton;
class QVSpinButton;

namespace windows {

// "Options Preferences": patch numbering, the octave of middle C, the Piano Roll's
// velocity scale and the time format. Ok stores them in the settings.
class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    PreferencesDialog(std::function<void()> help, QWidget *parent);
    options::Preferences values() const;
    // Stores the values after Ok; what changed.
    options::PreferencesChange store() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QRadioButton *m_zero = nullptr;
    QVSpinButton *m_octave = nullptr;
    QVSpinButton *m_velocity = nullptr;
    QComboBox *m_format = nullptr;
};

// "Note Colours": red, green and blue (0-255) of the Piano Roll's soft and loud notes and
// accidentals.
class NoteColoursDialog : public QDialog {
    Q_OBJECT
public:
    NoteColoursDialog(std::function<void()> help, QWidget *parent);
    std::array<sequencer::Rgb, 4> colours() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::array<std::array<QVSpinButton *, 3>, 4> m_spins{};
};

// Runs Preferences; after Ok the song shows its times in a new format. True after Ok.
bool RunPreferences(song::Song &song, std::function<void()> help, QWidget *parent);
// Runs Note Colours; after Ok the colours are stored. True after Ok.
bool RunNoteColours(std::function<void()> help, QWidget *parent);

// "Welcome to Quaverly": the first start's or the new version's texts, and Ok.
class WelcomeBox : public QDialog {
    Q_OBJECT
public:
    WelcomeBox(options::Welcome kind, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
};

// The logo window: the "QVLogo" picture on a raised panel, the title "Quaverly" and the
// program's and the engine's version lines. At start-up it stays on top and takes no input;
// as the About box a click, Enter or Escape closes it.
class LogoWindow : public QWidget {
    Q_OBJECT
public:
    enum class Mode { StartUp, About };
    // Null when the picture cannot be had (no splash, no About box then).
    // engineLine: the engine's version line (EngineAboutLine()).
    static LogoWindow *Create(Mode mode, int lineHeight, const QString &engineLine);
    Mode mode() const { return m_mode; }
    const options::LogoLayout &layout() const { return m_layout; }
    const QImage &picture() const { return m_picture; }
    QString engineLine() const { return m_engineLine; }
    void setEngineLine(const QString &line);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LogoWindow(Mode mode, QImage picture, int lineHeight, const QString &engineLine);
    QFont titleFont() const;
    void relayout();

    Mode m_mode;
    QImage m_picture;
    options::LogoLayout m_layout;
    int m_lineHeight = 0;
    QString m_programLine;
    QString m_engineLine;
};

// The running engine's version line, from its information block and its library's date.
QString EngineAboutLine();

// The About box: the logo window over a disabled frame until it is closed; then the frame
// is enabled again and has the focus.
void ShowAbout(QWidget *frame, int lineHeight);

} // namespace windows
