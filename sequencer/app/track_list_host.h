// The Track List in the frame: what it asks of the frame and the toolbar, and what the
// frame asks of it.
#pragma once

#include <QApplication>
#include <QFont>

#include <algorithm>

#include "transport/engine_check.h"
#include "transport/toolbar.h"
#include "windows/frame/main_frame.h"
#include "windows/track_list/track_list_window.h"

namespace app {

// Joins the Track List window to the frame and the toolbar by forwarding calls both ways. What the
// window asks through TrackListContext goes to the frame, the toolbar or the toolbar's transport;
// what the frame asks through FrameView goes to the window. It holds the frame and toolbar by
// reference, so both must outlive it.
class TrackListHost : public windows::TrackListContext, public windows::FrameView {
public:
    TrackListHost(windows::MainFrame &frame, transport::ToolBar &toolbar) : m_frame(frame), m_toolbar(toolbar) {}
    // Starts null and is not deleted here. The FrameView methods use it without a check, so it
    // must be set before the frame calls any of them.
    windows::TrackListWindow *window = nullptr;

    void notifyFrame(unsigned message, uint32_t wParam, int32_t lParam) override
    {
        m_frame.songNotify(message, wParam, lParam);
    }
    void frameCommand(int id) override { m_frame.dispatch(id); }
    void toolbarCommand(int id, int32_t lParam) override { m_toolbar.handleCommand(id, lParam); }
    void activateEventList() override { m_frame.focusWindow(sequencer::MdiWindow::EventList); }
    void showHelp() override { m_frame.showHelp(m_frame.CurrentCommand()); }
    bool midiBusy() const override { return m_toolbar.transport().midiBusy(); }
    bool running() const override { return m_toolbar.transport().running(); }
    // An engine that reports 0 ports still counts as 1, so callers never get zero.
    int outputPortCount() const override { return std::max(transport::CurrentEngineInfo().outputPorts(), 1); }
    int charWidth() const override { return m_frame.charWidth(); }
    int lineHeight() const override { return m_frame.lineHeight(); }
    QFont boldFont() const override
    {
        // A copy, so the size and weight set below leave the application's own font alone.
        QFont f = QApplication::font();
        f.setPointSize(8);
        f.setBold(true);
        return f;
    }
    QFont symbolFont() const override { return boldFont(); }

    bool handleCommand(int id) override { return window->handleCommand(id); }
    void notify(unsigned message, uint32_t wParam, int32_t lParam) override { window->notify(message, wParam, lParam); }
    unsigned statusBaseId() const override { return 1; }
    bool hasCursorRow() const override { return window->CursorRowIsTrack(true); }
    bool cursorRowIsTrack() const override { return window->CursorRowIsTrack(false); }

private:
    windows::MainFrame &m_frame;
    transport::ToolBar &m_toolbar;
};

} // namespace app
