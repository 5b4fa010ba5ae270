// The sequencer: start-up, the frame's message loop, and the orderly end.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/application.h"
#include "platform/heap.h"
#include "platform/messages.h"
#include "qvlylib/ctl3d.h"
#include "qvlylib/qvlylib.h"
#include "sequencer/resources/strings.h"
#include "tonewire.h"
#include "windows/qt_adapters.h"

namespace {

bool haveDisplay()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything is allocated: a song's memory is kept for the next one and new
    // memory comes in 2 MB pages (see platform/heap.h).
    platform::PrepareHeap();
    if (!haveDisplay()) {
        std::fputs("quaverly: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "start it from a desktop session.\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quaverly"));
    sequencer::InstallStringTable();
    windows::QtMessagePresenter presenter;
    platform::SetMessagePresenter(&presenter);
    platform::SetFatalExitHook([] { X34(); });
    CTL3DREGISTER(0);
    CTL3DAUTOSUBCLASS(0);
    if (!QVPLIBINIT(QVPLIB_VERSION, 0)) {
        platform::ShowMessage(8003);
        return 0;
    }
    // The controls library's classes, so that dialog templates shown as windows can make
    // their spin buttons, meters and status fields by class name.
    constexpr HINSTANCE kProgramInstance = 1;
    if (!REGISTERCLASSES(kProgramInstance))
        return 0;

    int result = 0;
    {
        app::Application sequencer;
        if (!sequencer.start(argc > 1 ? argv[1] : ""))
            return 0;
        result = QApplication::exec();
        sequencer.finish();
    }
    X34();
    CTL3DUNREGISTER(0);
    return result;
}
