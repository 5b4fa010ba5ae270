#include "app/application.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/audition_host.h"
#include "app/event_list_host.h"
#include "app/piano_roll_host.h"
#include "app/track_list_host.h"
#include "patch_names/patch_names.h"
#include "qvlylib/qvlylib.h"
#include "qvlylib/resources.h"
#include "transport/toolbar.h"
#include "windows/event_dialogs/event_dialogs.h"
#include "windows/event_list/event_list_window.h"
#include "windows/frame/main_frame.h"
#include "windows/piano_roll/piano_roll_window.h"
#include "windows/options/options_windows.h"
#include "windows/sysex_dialogs/sysex_dialogs.h"
#include "windows/track_list/track_list_window.h"

namespace app {

Application::Application() : m_files(m_song, &m_chooser, &m_clipboard)
{
    welcome = [this](windows::options::Welcome kind) {
        windows::WelcomeBox box(kind, m_frame.get());
        box.exec();
    };
}

Application::~Application()
{
    if (m_frame) {
        // The Track List goes before the host it talks to, the frame with the toolbar after.
        delete m_trackListWindow;
        m_trackListWindow = nullptr;
        delete m_eventListWindow;
        m_eventListWindow = nullptr;
        delete m_pianoRollWindow;
        m_pianoRollWindow = nullptr;
        if (m_toolbar)
            m_toolbar->transport().programsChanged = nullptr;
        delete m_auditionWindow;
        m_auditionWindow = nullptr;
        m_frame->engineSession = nullptr;
        m_frame->sysExCommand = nullptr;
        m_frame.reset();
    }
}

void Application::applySettings()
{
    // The loaded settings, where the song and the file commands read them.
    const auto &e = sequencer::Settings().editor;
    m_song.setTimeFormat(e.TimeFmt);
    m_files.settings.warnFile = e.WarnFile;
    m_files.settings.warnSysEx = e.WarnSysEx;
    m_files.settings.useBak = e.UseBAK;
    m_files.settings.rolPitchWheel = e.ROLPWhl;
    m_files.settings.rolSavePatches = e.ROLSvPat;
    m_files.settings.sysExExtension = e.SXExt;
}

void Application::loadPatchNames()
{
    transport::EnginePatchSource patchSource;
    sequencer::LoadPatchNames(
        [](unsigned id, size_t *size) { return QVFindResource(QVPLIBGETINSTANCE(), QV_RT_RCDATA, id, size); },
        patchSource);
}

bool Application::start(const std::string &commandLine)
{
    m_frame = std::make_unique<windows::MainFrame>(m_song, m_files, m_clipboard);
    // The logo stands on top while the program starts; the engine's line is read when the
    // engine has been checked.
    std::unique_ptr<windows::LogoWindow> logo(
        windows::LogoWindow::Create(windows::LogoWindow::Mode::StartUp, m_frame->lineHeight(), QString()));
    if (logo) {
        logo->setAttribute(Qt::WA_DeleteOnClose, false);
        logo->show();
        logo->repaint();
    }
    m_chooser = windows::QtFileChooser(m_frame.get());

    if (sequencer::LoadSettings(commandLine.empty(), m_engine, m_environment) != 0)
        return false;
    if (logo)
        logo->setEngineLine(windows::EngineAboutLine());
    m_finished = false;
    applySettings();
    // The frame was built before the settings were read: its recent files come now.
    m_frame->loadRecentFiles();
    loadPatchNames();
    m_song.ResetSong();
    m_toolbar = new transport::ToolBar(m_song, *m_frame);
    m_frame->setToolBar(m_toolbar, m_toolbar);
    // The engine keeps its options for every program: ours (thru, real-time messages sent
    // or not, timer, ports) are handed over as soon as there is a port to play on.
    if (transport::CurrentEngineInfo().outputPorts() > 0)
        m_toolbar->transport().ApplyMidiOptions(false);
    m_frame->engineSession = [this](windows::MainFrame::EngineSessionStep step) {
        transport::Transport &t = m_toolbar->transport();
        switch (step) {
        case windows::MainFrame::EngineSessionStep::CloseForConfigure:
            t.CloseSession();
            break;
        case windows::MainFrame::EngineSessionStep::ReopenConfigured:
            m_engine.configurationChosen();
            t.EnsureOpen();
            t.ApplyMidiOptions(true);
            loadPatchNames();
            break;
        case windows::MainFrame::EngineSessionStep::Reopen:
            t.EnsureOpen();
            break;
        }
    };
    m_frame->sysExCommand = [this](int command) {
        windows::RunSysExCommand(command, m_frame.get(), m_toolbar->transport(), m_chooser,
                                 [this](int context) { m_frame->showHelp(context); });
        m_files.settings.sysExExtension = sequencer::Settings().editor.SXExt;
    };
    m_trackListHost = std::make_unique<TrackListHost>(*m_frame, *m_toolbar);
    m_trackList = new windows::TrackListWindow(m_song, m_files, m_clipboard, *m_trackListHost);
    m_trackList->setWindowTitle(QStringLiteral("Track List"));
    m_trackListHost->window = m_trackList;
    m_trackListWindow = m_frame->addView(m_trackList, m_trackListHost.get());
    m_trackListWindow->resize(m_trackList->sizeHint() + QSize(8, 30));
    // The Event List starts minimised; its dialogs come from whoever sets them.
    m_eventListHost = std::make_unique<EventListHost>(*m_frame, *m_toolbar);
    m_eventList = new windows::EventListWindow(m_song, *m_eventListHost, nullptr);
    m_eventListHost->window = m_eventList;
    m_eventListWindow = m_frame->addView(m_eventList, m_eventListHost.get(), sequencer::MdiWindow::EventList);
    m_eventListWindow->resize(m_eventList->sizeHint() + QSize(8, 30));
    m_eventListWindow->showMinimized();
    // Editing an event asks through the event dialogs; a chosen event sounds through the
    // engine's direct sending when Sound Event is on.
    m_eventDialogs = std::make_unique<windows::QtEventDialogs>(windows::EventDialogContext{
        m_frame.get(), &m_song, [this] { return m_files.flatNames; },
        [this](int context) { m_frame->showHelp(context); }});
    m_eventList->setDialogs(m_eventDialogs.get());
    m_eventList->soundEvent = [this](const song::EventRec &e) { m_toolbar->transport().SoundEvent(e); };
    // The Piano Roll starts minimised too, with the same dialogs and sounding.
    m_pianoRollHost = std::make_unique<PianoRollHost>(*m_frame, *m_toolbar, m_files);
    m_pianoRoll = new windows::PianoRollWindow(m_song, *m_pianoRollHost, m_eventDialogs.get());
    m_pianoRollHost->window = m_pianoRoll;
    m_pianoRollWindow = m_frame->addView(m_pianoRoll, m_pianoRollHost.get(), sequencer::MdiWindow::PianoRoll);
    m_pianoRollWindow->resize(m_pianoRoll->sizeHint());
    m_pianoRollWindow->showMinimized();
    m_pianoRoll->soundEvent = [this](const song::EventRec &e) { m_toolbar->transport().SoundEvent(e); };
    // Audition Patches: a dialog template as an MDI window, minimised at start; it hears
    // the programs that the engine reports while the song plays.
    m_auditionHost = std::make_unique<AuditionHost>(*m_toolbar);
    transport::Transport &transport = m_toolbar->transport();
    m_audition = new windows::AuditionPatchesWindow(
        transport.programs(), *m_auditionHost, m_song,
        [] { return transport::CurrentEngineInfo().outputPorts(); },
        [&transport](bool ignore) { transport.SetIgnoreSongPatches(ignore); });
    m_auditionHost->window = m_audition;
    m_auditionWindow = m_frame->addView(m_audition, m_auditionHost.get(), sequencer::MdiWindow::AuditionPatches);
    windows::QVMDIDialog::applyWindowStyle(m_auditionWindow);
    m_auditionWindow->resize(m_auditionWindow->sizeHint());
    m_auditionWindow->showMinimized();
    transport.programsChanged = [this](unsigned message, uint32_t wParam, int32_t lParam) {
        m_audition->notify(message, wParam, lParam);
    };
    m_frame->mdiArea()->setActiveSubWindow(m_trackListWindow);
    // Chosen from the Window menu or by a click on its frame: its rows take the keys.
    QObject::connect(m_frame->mdiArea(), &QMdiArea::subWindowActivated, m_eventList, [this](QMdiSubWindow *w) {
        if (w && w == m_eventListWindow)
            m_eventList->setFocus();
        else if (w && w == m_pianoRollWindow)
            m_pianoRoll->control().setFocus();
        else if (w && w == m_auditionWindow && !m_audition->isAncestorOf(QApplication::focusWidget()))
            m_audition->setFocus();
    });
    m_song.notify(song::SongChanged, 1);
    m_frame->dispatch(windows::CMD_RESTORE_SETTINGS);
    m_frame->show();
    m_trackList->setFocus();

    m_frame->openCommandLine(commandLine);
    logo.reset();
    // On the first start, and after an older version wrote the settings.
    const auto &settings = sequencer::Settings();
    const windows::options::Welcome kind = windows::options::WelcomeFor(settings.FirstRun, settings.editor.Version);
    if (kind != windows::options::Welcome::None && welcome)
        welcome(kind);
    return true;
}

void Application::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    sequencer::SaveSettings(m_engine, m_environment);
}

} // namespace app
