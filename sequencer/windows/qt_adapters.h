// The windowed program's side of the headless interfaces: message boxes for the message
// routines, the system clipboard for track data, the file dialogs, and the windows' drawn
// icons.
#pragma once

#include <QIcon>
#include <QPainter>
#include <QString>

#include <functional>

#include "files/song_files.h"
#include "platform/messages.h"

class QWidget;

namespace windows {

// Message boxes owned by the active window (so a message raised in a dialog is modal to
// it), titled with the program's caption, with the icon and buttons of each kind.
class QtMessagePresenter : public platform::MessagePresenter {
public:
    platform::MessageAnswer present(platform::MessageKind kind, const char *caption, const char *text) override;
    // Shows the text in a critical box, then ends the program.
    [[noreturn]] void fatalExit(const char *text) override;
};

// Moves a window so that it is centred on its screen, keeping its size.
void CentreWindow(QWidget *window);

// The system clipboard. Track data goes there under the format "Standard MIDI File" and is
// also offered as audio/midi, so that other programs can take the track as a MIDI file.
class QtClipboard : public files::Clipboard {
public:
    ~QtClipboard() override;
    bool open() override;
    void close() override;
    bool has(const char *format) override;
    HGLOBAL data(const char *format) override;
    void empty() override;
    bool setData(const char *format, HGLOBAL block) override;

    static QString mimeType(const char *format);

private:
    HGLOBAL m_read = 0; // block handed out by data(), freed at close
    bool m_open = false;
};

// The open and save dialogs.
class QtFileChooser : public files::FileChooser {
public:
    explicit QtFileChooser(QWidget *parent) : m_parent(parent) {}
    std::optional<std::string> openFile(const files::FileDialogSpec &request) override;
    std::optional<std::string> saveFile(const files::FileDialogSpec &request) override;

    // "Description (*.a *.b);;…" from the dialog's filters.
    static QString filterText(const files::FileDialogSpec &request);

private:
    QWidget *m_parent;
};

// A window's icon drawn at 16, 32 and 48 pixels: a white sheet with a navy outline on a
// 16-unit grid, and what drawOnSheet draws on it (its pen widths divided by unit stay one
// pixel wide at every size).
QIcon SheetIcon(const std::function<void(QPainter &p, qreal unit)> &drawOnSheet);

} // namespace windows
