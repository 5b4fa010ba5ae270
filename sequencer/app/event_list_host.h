// The Event List in the frame: what it asks of the frame and the transport, and what the
// frame asks of it.
#pragma once

#include <QApplication>
#include <QFont>

#include "transport/toolbar.h"
#include "windows/event_list/event_list_window.h"
#include "windows/frame/main_frame.h"

namespace app {

// Passes calls both ways between the Event List and the frame. The window's requests go to the
// frame or, for the playing state, to the toolbar's transport; the frame's commands and
// notifications go to the window. It owns none of these objects, so they must outlive its use of
// them.
class EventListHost : public windows::EventListContext, public windows::FrameView {
public:
    EventListHost(windows::MainFrame &frame, transport::ToolBar &toolbar) : m_frame(frame), m_toolbar(toolbar) {}
    // Must be set before the frame calls handleCommand or notify, which go straight through it;
    // the other methods work while it is null.
    windows::EventListWindow *window = nullptr;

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
        // A copy, so the application's own font stays unchanged.
        QFont f = QApplication::font();
        f.setPointSize(8);
        f.setBold(true);
        return f;
    }

    bool handleCommand(int id) override { return window->handleCommand(id); }
    void notify(unsigned message, uint32_t wParam, int32_t lParam) override { window->notify(message, wParam, lParam); }
    unsigned statusBaseId() const override { return windows::eventlist::kStatusBaseId; }
    windows::ActiveWindow kind() const override { return windows::ActiveWindow::EventList; }

private:
    windows::MainFrame &m_frame;
    transport::ToolBar &m_toolbar;
};

} // namespace app
