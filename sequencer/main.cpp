// The sequencer: start-up, the frame's message loop, and the orderly end.
#include <QApplication>
#include <QMdiSubWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/song_files.h"
#include "platform/messages.h"
#include "qvlylib/ctl3d.h"
#include "qvlylib/qvlylib.h"
#include "qvlylib/resources.h"
#include "sequencer/resources/strings.h"
#include "settings/settings.h"
#include "song/song.h"
#include "tonewire.h"
#include "transport/engine_check.h"
#include "transport/toolbar.h"
#include "windows/frame/main_frame.h"
#include "windows/qt_adapters.h"
#include "app/track_list_host.h"

namespace {

bool haveDisplay()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

// Puts the loaded settings where the song and file commands read them.
void applySettings(song::Song &song, files::SongFiles &files)
{
    const auto &e = sequencer::Settings().editor;
    song.setTimeFormat(e.TimeFmt);
    files.settings.warnFile = e.WarnFile;
    files.settings.warnSysEx = e.WarnSysEx;
    files.settings.useBak = e.UseBAK;
    files.settings.rolPitchWheel = e.ROLPWhl;
    files.settings.rolSavePatches = e.ROLSvPat;
    files.settings.sysExExtension = e.SXExt;
}

} // namespace

int main(int argc, char **argv)
{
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

    song::Song song;
    windows::QtClipboard clipboard;
    windows::QtFileChooser chooser(nullptr);
    files::SongFiles files(song, &chooser, &clipboard);
    windows::MainFrame frame(song, files, clipboard);
    chooser = windows::QtFileChooser(&frame);

    const std::string commandLine = argc > 1 ? argv[1] : "";
    transport::StartupEngineCheck engine;
    sequencer::SystemSettingsEnvironment environment;
    if (sequencer::LoadSettings(commandLine.empty(), engine, environment) != 0)
        return 0;
    applySettings(song, files);
    transport::EnginePatchSource patchSource;
    sequencer::LoadPatchNames(
        [](unsigned id, size_t *size) { return QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, id, size); },
        patchSource);
    song.ResetSong();
    auto *toolbar = new transport::ToolBar(song, frame);
    frame.setToolBar(toolbar, toolbar);
    app::TrackListHost trackListHost(frame, *toolbar);
    auto *trackList = new windows::TrackListWindow(song, files, clipboard, trackListHost);
    trackList->setWindowTitle(QStringLiteral("Track List"));
    trackListHost.window = trackList;
    QMdiSubWindow *trackListWindow = frame.addView(trackList, &trackListHost);
    trackListWindow->resize(trackList->sizeHint() + QSize(8, 30));
    song.notify(song::SongChanged, 1);
    frame.dispatch(windows::CMD_RESTORE_SETTINGS);
    frame.show();
    trackList->setFocus();

    frame.openCommandLine(commandLine);

    const int result = QApplication::exec();
    delete trackListWindow; // before the host it talks to
    sequencer::SaveSettings(engine, environment);
    X34();
    CTL3DUNREGISTER(0);
    return result;
}
