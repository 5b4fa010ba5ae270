// The song player: start-up, the window's message loop, and the orderly end.
#include <QApplication>
#include <QMessageBox>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/messages.h"
#include "platform/profile.h"
#include "player/core/engine_start.h"
#include "player/core/player_settings.h"
#include "player/core/player_strings.h"
#include "player/window/player_window.h"
#include "player/window/single_instance.h"
#include "qvlylib/ctl3d.h"
#include "qvlylib/qvlylib.h"
#include "tonewire.h"

namespace {

// Only looks whether one of the variables exists, so one set to an empty value counts too and no
// display is contacted. QT_QPA_PLATFORM is accepted because it can select a Qt platform that needs
// neither X11 nor Wayland.
bool haveDisplay()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

// Message boxes with the information icon, owned by the active window.
class Presenter : public platform::MessagePresenter {
public:
    // Any result other than the Ok or Yes button, such as closing the box with Escape, becomes
    // Cancel or No. Kinds without a case here have nothing to choose and answer Ok.
    platform::MessageAnswer present(platform::MessageKind kind, const char *caption, const char *text) override
    {
        // Null while no window of the program is active, as before the main window is shown; the
        // box then opens without an owner.
        QWidget *owner = QApplication::activeWindow();
        const QString title = QString::fromUtf8(caption), body = QString::fromUtf8(text);
        switch (kind) {
        case platform::MessageKind::OkCancel:
            return QMessageBox::information(owner, title, body, QMessageBox::Ok | QMessageBox::Cancel) ==
                           QMessageBox::Ok
                       ? platform::MessageAnswer::Ok
                       : platform::MessageAnswer::Cancel;
        case platform::MessageKind::YesNo:
            return QMessageBox::question(owner, title, body) == QMessageBox::Yes ? platform::MessageAnswer::Yes
                                                                                 : platform::MessageAnswer::No;
        default:
            QMessageBox::information(owner, title, body);
            return platform::MessageAnswer::Ok;
        }
    }
    // Leaves through std::exit, which does not destroy main's local objects or return to main, so
    // the WriteSettings call at its end is not reached.
    [[noreturn]] void fatalExit(const char *text) override
    {
        QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Quaverly Player"), QString::fromUtf8(text));
        std::exit(1);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication is constructed, because Qt aborts the process when it cannot
    // reach a display.
    if (!haveDisplay()) {
        std::fputs("qvlyplay: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); "
                   "start it from a desktop session.\n",
                   stderr);
        return 1;
    }
    // An album named on the command line is found from where the player was started,
    // before the player moves to its stored working directory.
    std::string album;
    if (argc > 1) {
        std::error_code ec;
        const std::filesystem::path p = std::filesystem::absolute(argv[1], ec);
        album = ec ? argv[1] : p.string();
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quaverly Player"));
    // A player runs already: it comes to the top, and this one ends.
    player::SingleInstance instance;
    if (!instance.claim())
        return 0;
    player::InstallStringTable();
    Presenter presenter;
    // Only the address is handed over, so presenter has to outlive every message; as a local
    // declared ahead of the window, it is destroyed after it.
    platform::SetMessagePresenter(&presenter);
    // Registers the same X34 call that main makes at its end, since a fatal exit never gets there.
    platform::SetFatalExitHook([] { X34(); });
    CTL3DREGISTER(0);
    CTL3DAUTOSUBCLASS(0);
    if (!QVPLIBINIT(QVPLIB_VERSION, 0))
        return 0;

    const std::string settingsFile = platform::SettingsFilePath();
    player::PlayerSettings settings = player::ReadSettings(settingsFile);
    // A stored folder that can no longer be entered is forgotten, and the player stays in the
    // folder it was started from.
    if (!settings.Path.empty() && ::chdir(settings.Path.c_str()) != 0)
        settings.Path.clear();
    if (!player::StartEngine(settings))
        return 0;

    int result = 0;
    {
        // The inner block destroys the window before X34 and CTL3DUNREGISTER run below.
        player::PlayerWindow window(settings);
        // Passing the window as the context object ends the connection with it; instance lives
        // longer, and a later request would otherwise call into a destroyed window.
        QObject::connect(&instance, &player::SingleInstance::raiseRequested, &window, [&window] {
            window.showNormal();
            window.raise();
            window.activateWindow();
        });
        window.playback().ApplyAdvanced();
        window.show();
        if (!album.empty()) {
            if (player::ResolvePath(album, ".ABM"))
                window.OpenAlbum(album);
            else
                platform::ShowMessage(player::MSG_ALBUM_ARGUMENT_MISSING, album);
        }
        result = QApplication::exec();
    }
    // The configuration in force now (MIDI Configure, or the sequencer, may have changed it).
    if (const std::string config = player::EngineConfiguration(); !config.empty())
        settings.Config = config;
    std::error_code ec;
    // The folder saved is the current one at exit, not the one read at start. If it cannot be
    // determined, ec takes the error instead of an exception and an empty string is passed.
    player::WriteSettings(settings, std::filesystem::current_path(ec).string(), settingsFile);
    X34();
    CTL3DUNREGISTER(0);
    return result;
}
