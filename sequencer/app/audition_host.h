// The Audition Patches window in the frame: its sending goes through the transport, the
// transport's program reports reach it, and the frame's notifications too.
#pragma once

#include <QMdiSubWindow>

#include "transport/engine_check.h"
#include "transport/toolbar.h"
#include "windows/audition/audition_window.h"
#include "windows/frame/main_frame.h"

namespace app {

class AuditionHost : public windows::FrameView, public windows::audition::AuditionEngine {
public:
    explicit AuditionHost(transport::ToolBar &toolbar) : m_toolbar(toolbar) {}
    windows::AuditionPatchesWindow *window = nullptr;

    bool running() const override { return m_toolbar.transport().running(); }
    bool sendChannelMessage(int port, uint8_t status, uint8_t data1, uint8_t data2) override
    {
        return m_toolbar.transport().SendChannelMessage(port, status, data1, data2);
    }

    bool handleCommand(int) override { return false; }
    void notify(unsigned message, uint32_t wParam, int32_t lParam) override { window->notify(message, wParam, lParam); }
    unsigned statusBaseId() const override { return windows::audition::kStatusBaseId; }
    windows::ActiveWindow kind() const override { return windows::ActiveWindow::AuditionPatches; }

private:
    transport::ToolBar &m_toolbar;
};

} // namespace app
