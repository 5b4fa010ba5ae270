// The Piano Roll in the frame: what it asks of the frame and the transport, and what the
// frame asks of it.
#pragma once

#include <QApplication>
#include <QFont>

#include "files/song_files.h"
#include "transport/toolbar.h"
#include "windows/frame/main_frame.h"
#include "windows/piano_roll/piano_roll_window.h"

namespace app {

// Links the Piano Roll to the frame, the transport and the song files. Commands, notifications and
// text measures pass straight through, while a change of note spelling is stored in the file
// settings and then applied through the song files. The frame, toolbar and files are held by
// reference and must outlive this object.
class PianoRollHost : public windows::PianoRollContext, public windows::FrameView {
public:
    PianoRollHost(windows::MainFrame &frame, transport::ToolBar &toolbar, files::SongFiles &files)
        : m_frame(frame), m_toolbar(toolbar), m_files(files)
    {
    }
    // Starts null and is not owned; set it before the frame calls handleCommand or notify.
    windows::PianoRollWindow *window = nullptr;

    void notifyFrame(unsigned message, uint32_t wParam, int32_t lParam) override
    {
        m_frame.songNotify(message, wParam, lParam);
    }
    void frameCommand(int id) override { m_frame.dispatch(id); }
    bool running() const override { return m_toolbar.transport().running(); }
    int charWidth() const override { return m_frame.charWidth(); }
    int lineHeight() const override { return m_frame.lineHeight(); }
    QFont boldFont() const override
    {
        QFont f = QApplication::font();
        f.setPointSize(8);
        f.setBold(true);
        return f;
    }
    // The argument is ignored: the choice is read back from the window's control, so that must
    // already hold the new spelling when this is called.
    void spellingChanged(bool) override
    {
        // Every note name shown follows the Piano Roll's choice.
        using Spelling = files::FileSettings::Spelling;
        // With no window set yet, the choice counts as ByKey.
        switch (window ? window->control().spelling() : windows::pianoroll::Spelling::ByKey) {
        case windows::pianoroll::Spelling::Sharps: m_files.settings.spelling = Spelling::Sharps; break;
        case windows::pianoroll::Spelling::Flats: m_files.settings.spelling = Spelling::Flats; break;
        default: m_files.settings.spelling = Spelling::ByKey; break;
        }
        // Comes after the switch because it takes no argument: the new choice reaches the song
        // files through settings.spelling.
        m_files.ChooseSpelling();
    }

    bool handleCommand(int id) override { return window->handleCommand(id); }
    void notify(unsigned message, uint32_t wParam, int32_t lParam) override { window->notify(message, wParam, lParam); }
    unsigned statusBaseId() const override { return windows::pianoroll::kStatusBaseId; }
    windows::ActiveWindow kind() const override { return windows::ActiveWindow::PianoRoll; }

private:
    windows::MainFrame &m_frame;
    transport::ToolBar &m_toolbar;
    files::SongFiles &m_files;
};

} // namespace app
