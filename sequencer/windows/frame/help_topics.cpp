/*
 * Builds the help pages as HTML strings, one per context number, when the help window asks for
 * them. HelpTopic is the way in: it picks the index, a page generated from tables, a file from the
 * help folder or the entry of a single command. The generated pages join the menu table, the
 * accelerator tables, the status-line strings and the two text maps below by command id. Links
 * between pages carry the same numbers through HelpLink, and HelpLinkContext turns a clicked link
 * back into a context. Apart from the two maps nothing is cached here, so a page is put together
 * anew on each request.
 */
#include "windows/frame/help_topics.h"

#include <QCoreApplication>
#include <QFile>

#include <map>

#include "platform/messages.h"
#include "windows/accel_tables.h"
#include "windows/frame/menu_table.h"

namespace windows {

namespace {

// Commands that only keys give (no menu item): what they do, for the Keys topic.
const std::map<int, const char *> &keyOnlyCommands()
{
    // KeysTopic looks here after the status-line string and lets this text win, so an id listed
    // here hides its one-line help on the Keys page. The Commands page does not read this map. It
    // is built on the first call and lives until the program ends, so the returned reference stays
    // valid.
    static const std::map<int, const char *> texts = {
        {900, "Move the selected notes up an octave"},
        {901, "Move the selected notes down an octave"},
        {902, "Move the selected notes up a semitone"},
        {903, "Move the selected notes down a semitone"},
        {904, "Select the next note"},
        {905, "Select the previous note"},
        {913, "Play the song, or stop while it plays"},
        {916, "Move the focus between the toolbar and the windows"},
        {917, "Move the cursor up one event (with Shift: extend the selection)"},
        {918, "Move the cursor down one event (with Shift: extend the selection)"},
        {919, "Move the cursor to the last event (with Shift: extend the selection)"},
        {920, "Move the cursor to the first event (with Shift: extend the selection)"},
        {921, "Move the cursor up a page (with Shift: extend the selection)"},
        {922, "Move the cursor down a page (with Shift: extend the selection)"},
        {929, "Play the song, or stop while it plays"},
    };
    return texts;
}

// A paragraph for the commands where the one-line help does not say enough.
const std::map<int, const char *> &commandNotes()
{
    // Keyed by command id and read by commandEntry, which escapes the text before it goes into the
    // page. Write plain text here: a tag would show as typed, and an ampersand needs no entity. An
    // id without a note just has no such paragraph in its entry.
    static const std::map<int, const char *> notes = {
        {100, "Clears the song and starts an empty one with its conductor track. If the song has unsaved "
              "changes you are asked whether to save them first."},
        {101, "Opens a Standard MIDI File (.mid or .mff, format 0 or 1). The tracks of the file replace the "
              "song; the song's conductor track holds its tempo and time signatures."},
        {102, "Writes the song back to its file as a Standard MIDI File. When Create Backup Files is checked, "
              "the previous version is kept as a .bak file beside it. A song that has no name yet asks for one."},
        {103, "Asks for a new file name and saves the song there; the song then carries that name."},
        {104, "Reads another MIDI file and adds its tracks after the song's own. Tempo and time-signature "
              "events of the merged file stay in its tracks as ordinary events; the song's own conductor "
              "track keeps setting the tempo."},
        {105, "Reads an Ad Lib ROL file into tracks. A dialog assigns each ROL instrument to a General MIDI "
              "patch; ROL Save Patches keeps those choices and ROL Pitch Wheel converts the pitch events."},
        {106, "Reads a file of raw System Exclusive messages (.syx) onto the current track, one event per "
              "message."},
        {107, "Ends Quaverly. If the song has unsaved changes you are asked whether to save them."},
        {113, "Undoes the last change made to a track: an edit in the Event List or the Piano Roll, or a "
              "Track menu operation. Only the last change can be undone."},
        {114, "Moves the current track to the clipboard as a one-track Standard MIDI File, which other "
              "programs can paste too."},
        {116, "Inserts the track on the clipboard into the song before the current track."},
        {117, "Inserts an empty track before the current track; the tracks after it move down one row."},
        {118, "Removes every event of the current track but keeps the track, its name, channel and port."},
        {120, "Opens the dialog of the event at the cursor: a note's time, key, velocity and length, a "
              "controller's number and value, a tempo, a time signature, a text or a System Exclusive "
              "message. With Sound Event on, notes sound as you change them."},
        {121, "Inserts a new event at the cursor's time, copied from the event at the cursor, and opens its "
              "dialog."},
        {123, "Sets the length of the selected notes, typed as beats and ticks."},
        {124, "Moves the event at the cursor and every event after it later by the time you give."},
        {126, "Looks for the next event of a kind you describe: its type, channel and range of values. "
              "Search Next and Search Previous repeat the search from the cursor."},
        {129, "Makes the selected notes half as long again, as a dot after a note does."},
        {130, "Shortens the selected notes to two thirds of their length, so that three fit where two did."},
        {139, "Moves every channel event of the current track to another channel."},
        {140, "Removes the events that start between two times from the current track. Later events keep "
              "their times: the section is left empty, not closed up."},
        {142, "Removes from the current track the events of the channels you check."},
        {143, "Removes from the selected tracks the kinds of events you check: notes, key pressure, "
              "controllers, program changes, channel aftertouch, pitch wheel, tempo changes, time "
              "signatures, texts or System Exclusive."},
        {145, "Shows the current track's channel, length, number of events and bytes, how many notes sound "
              "at once, the range of its notes and its patch."},
        {146, "Merges the events of the tracks you select into the current track, in time order."},
        {147, "Moves the start of every event to the nearest step of the grid you choose, such as a "
              "sixteenth note; note lengths can stay, be quantized too, or all become one step. Use it "
              "to tidy a recorded part."},
        {148, "Copies the events between two times to a starting time, and after it again, as many times "
              "as you ask."},
        {150, "Splits the current track into new tracks: one per channel, per event type or per note "
              "number, or the notes below a chosen note onto a track of their own."},
        {152, "Changes one value of the track's events (velocity, key pressure, a controller, channel "
              "pressure, pitch wheel, tempo, start time or note length) as (value + add) x multiply / "
              "divide."},
        {153, "Moves the notes of the current track up or down by a number of semitones."},
        {154, "Sends what arrives at the MIDI input on to the output while you play, so you hear the "
              "instrument through the track's channel and port."},
        {155, "Chooses the kinds of channel events that are recorded: key pressure, controllers, program "
              "changes, channel aftertouch and pitch wheel can be left out."},
        {157, "Sets the metronome: off, on or accented; its note, channel and velocity for the first beat "
              "and the other beats; its port; whether it clicks only while recording; and the beats "
              "of count-in."},
        {158, "Sends the stored reset strings to every output port, silencing stuck notes and setting "
              "the instruments back to their starting state."},
        {162, "Opens the System Exclusive librarian: receive bulk dumps from an instrument, keep them in a "
              "list, send them back, and load or save them as .syx files."},
        {163, "Edits the list of request messages that ask an instrument for its bulk dump."},
        {164, "Sets the ports for thru and real-time events, the timer resolution and the synchronisation "
              "options."},
        {165, "Chooses the MIDI output and input devices behind each port. On a machine without MIDI "
              "hardware, the built-in synthesizer plays as the MIDI Mapper."},
        {167, "Changes the number of ticks per quarter note. Event times are scaled so that the music keeps "
              "its rhythm."},
        {169, "Marks the song as one written for General MIDI instruments; the mark is saved in the file."},
        {175, "Sets general choices such as how times, patch numbers and note names are shown in the "
              "windows."},
        {177, "When checked, an edited or inserted note sounds for a quarter of a second."},
        {186, "When checked, the positions of the windows are saved when Quaverly ends and restored at "
              "the next start."},
        {189, "Lays the windows out overlapping, each title bar visible."},
        {200, "Shows the program's version and the engine's version."},
    };
    return notes;
}

// Takes UTF-8 plain text and gives HTML that can stand between tags. Apply it once per text: a
// second pass would escape the ampersands of the first and show the entities on the page.
QString esc(const char *text)
{
    return QString::fromUtf8(text).toHtmlEscaped();
}

// A menu item's text without its mnemonic and the key shown after a tab.
QString itemTitle(const char *text)
{
    // Cuts at the tab first, then drops the ampersands, so a text like "&Open...", a tab and
    // "Ctrl+O" becomes "Open...". Without a tab indexOf gives -1, and left(-1) returns the whole
    // string. The three dots stay; callers that do not want them remove them.
    QString t = QString::fromUtf8(text);
    t = t.left(t.indexOf('\t')).remove('&');
    return t;
}

// The one-line help of a command (the string of the same number), empty when none.
QString statusHelp(int id)
{
    char line[platform::kTextBufferSize];
    // Ids of zero or less are refused before the cast to unsigned, which would turn -1 into a huge
    // string number. A zero result from LoadString is taken as "no such string", and the caller
    // gets an empty QString to test with isEmpty.
    if (id <= 0 || !platform::LoadString(unsigned(id), line, sizeof line))
        return {};
    return QString::fromUtf8(line);
}

// Searches the frame's menus in table order; the first item with the id wins. popupTitle is
// written only on a match, so the caller has to initialise it. Separators carry id 0, so a search
// for 0 would find one of them; HelpTopic sends 0 to the index before it can get here.
const MenuItemDef *menuItem(int id, const char **popupTitle = nullptr)
{
    for (const MenuPopupDef &popup : FrameMenu())
        for (const MenuItemDef &item : popup.items)
            if (item.id == id) {
                if (popupTitle)
                    *popupTitle = popup.title;
                return &item;
            }
    return nullptr;
}

// One command's entry: its menu and name, its one-line help, its note, and its keys.
QString commandEntry(int id)
{
    // Stays null when no menu holds the id. item is null as well then, and the heading falls back
    // to the program's name without reading popup.
    const char *popup = nullptr;
    const MenuItemDef *item = menuItem(id, &popup);
    // The anchor is named after the id, such as cmd102 for command 102, so a link with that
    // fragment can scroll to the entry on the Commands page.
    QString html = QStringLiteral("<h3><a name=\"cmd%1\"></a>").arg(id);
    // Both values go into one arg call, which fills the places in a single pass: a percent sign
    // followed by a digit in a menu text is then not taken for a place marker. A popup titled
    // "&Window" shows as "Window".
    html += item ? QStringLiteral("%1 %2").arg(QString::fromUtf8(popup).remove('&').toHtmlEscaped(), itemTitle(item->text).toHtmlEscaped())
                 : QStringLiteral("Quaverly");
    html += QStringLiteral("</h3>");
    const QString help = statusHelp(id);
    if (!help.isEmpty())
        html += QStringLiteral("<p><i>%1</i></p>").arg(help.toHtmlEscaped());
    auto note = commandNotes().find(id);
    if (note != commandNotes().end())
        html += QStringLiteral("<p>%1</p>").arg(esc(note->second));
    // A command can have keys in several accelerator tables, so each key is followed by the name
    // of its table in lower case. The list is gathered as plain text and escaped once, after
    // joining.
    QStringList keys;
    for (const AccelTable *table : AccelTables())
        for (const AccelEntry &e : table->entries)
            if (e.command == id)
                keys << QStringLiteral("%1 (%2)").arg(KeyText(e.key), QString::fromUtf8(table->where).toLower());
    if (!keys.isEmpty())
        html += QStringLiteral("<p>Keys: %1</p>").arg(keys.join(QStringLiteral(", ")).toHtmlEscaped());
    return html;
}

// title is plain text and is escaped here, filling both the window title and the heading. body
// must already be HTML, since it goes in unchanged. The three values are passed in one arg call
// because the body may itself contain something like %1, which chained calls would replace too.
QString page(const QString &title, const QString &body)
{
    return QStringLiteral("<html><head><title>%1</title></head><body><h2>%1</h2>%2"
                          "<p><a href=\"%3\">Help index</a></p></body></html>")
        .arg(title.toHtmlEscaped(), body, HelpLink(HELP_INDEX));
}

QString fileTopic(const char *fileName, const QString &title)
{
    // The file's text is returned as it stands, without page around it, so the heading and the
    // link back to the index have to be in the file. title is used only for the page shown when
    // the file cannot be opened.
    QFile file(HelpFolder() + QLatin1Char('/') + QLatin1String(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return page(title, QStringLiteral("<p>The help topic %1 cannot be found. Please run setup from the "
                                          "distribution folder again.</p>")
                               .arg(QString::fromUtf8(fileName).toHtmlEscaped()));
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString HelpFolder()
{
    // applicationDirPath needs the application object, so this must not be called before that
    // exists. The path has no slash at its end; fileTopic adds one.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/help");
}

QString HelpLink(int context)
{
    return QStringLiteral("help:%1").arg(context);
}

int HelpLinkContext(const QString &link)
{
    // "help:195" gives 195, read from character 5 on. The prefix followed by something that is no
    // number, such as "help:abc", gives 0 too, because toInt returns 0 when it fails. A link to
    // context 0 would look the same as a foreign link, so the pages here link to the index with
    // HELP_INDEX, which is 194.
    if (!link.startsWith(QStringLiteral("help:")))
        return 0;
    return link.mid(5).toInt();
}

QString HelpIndexTopic()
{
    QString body = QStringLiteral("<p>Topics:</p><ul>");
    // These five ids must be items of the menu table, because the pointer from menuItem is used
    // without a test. Name and description come from the menu and the status strings, so a renamed
    // menu item renames its topic here.
    for (int id : {HELP_QUICK_START, HELP_KEYS, HELP_COMMANDS, HELP_PROCEDURES, HELP_USING_HELP})
        body += QStringLiteral("<li><a href=\"%1\">%2</a> &mdash; %3</li>")
                    .arg(HelpLink(id), itemTitle(menuItem(id)->text).remove(QStringLiteral("...")).toHtmlEscaped(),
                         statusHelp(id).toHtmlEscaped());
    body += QStringLiteral("</ul><p>The commands of the menu:</p>");
    // Every item with a nonzero id gets a link to its own page; separators are skipped by their id
    // 0. The ids in HelpContext lead to their topics instead, as HelpTopic tests those first.
    for (const MenuPopupDef &popup : FrameMenu()) {
        body += QStringLiteral("<h3>%1</h3><ul>").arg(QString::fromUtf8(popup.title).remove('&').toHtmlEscaped());
        for (const MenuItemDef &item : popup.items)
            if (item.id)
                body += QStringLiteral("<li><a href=\"%1\">%2</a>: %3</li>")
                            .arg(HelpLink(item.id), itemTitle(item.text).toHtmlEscaped(),
                                 statusHelp(item.id).toHtmlEscaped());
        body += QStringLiteral("</ul>");
    }
    return page(QStringLiteral("Quaverly Help"), body);
}

QString KeysTopic()
{
    QString body = QStringLiteral("<p>The keys of Quaverly. Those of a window work while that window is "
                                  "active.</p>");
    for (const AccelTable *table : AccelTables()) {
        body += QStringLiteral("<h3>%1</h3><table border=\"0\" cellspacing=\"2\" cellpadding=\"2\">")
                    .arg(esc(table->where));
        for (const AccelEntry &e : table->entries) {
            // The status-line string comes first and a key-only text replaces it. A command found
            // in neither place gets a row with its key and an empty description.
            QString what = statusHelp(e.command);
            auto keyOnly = keyOnlyCommands().find(e.command);
            if (keyOnly != keyOnlyCommands().end())
                what = QString::fromUtf8(keyOnly->second);
            // A link is made only for a command with a menu item, since another id would open an
            // entry without a name of its own. Both branches leave what as finished HTML, so the
            // row below inserts it as it is; escaping it there would show the link's tags as text.
            const MenuItemDef *item = menuItem(e.command);
            if (item)
                what = QStringLiteral("<a href=\"%1\">%2</a>").arg(HelpLink(e.command), what.toHtmlEscaped());
            else
                what = what.toHtmlEscaped();
            body += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(KeyText(e.key).toHtmlEscaped(), what);
        }
        body += QStringLiteral("</table>");
    }
    // These rows are fixed text, not read from the accelerator tables. F1 is handled in
    // MainFrame::eventFilter, so a change of its behaviour there needs a change of wording here.
    body += QStringLiteral("<h3>Anywhere</h3><table border=\"0\" cellspacing=\"2\" cellpadding=\"2\">"
                           "<tr><td><b>F1</b></td><td>Help: in a dialog, the help of its command; "
                           "elsewhere the help index</td></tr>"
                           "<tr><td><b>Alt+F4</b></td><td>Exit Quaverly</td></tr></table>");
    return page(QStringLiteral("Keys"), body);
}

QString CommandsTopic()
{
    QString body = QStringLiteral("<p>Every command of the menu, with the line the status bar shows for it. "
                                  "Commands that need the MIDI devices or change the song are grayed while a "
                                  "song plays.</p>");
    // The entries come from commandEntry in menu order, the same function that fills the
    // single-command page, so a command reads alike in both places.
    for (const MenuPopupDef &popup : FrameMenu()) {
        body += QStringLiteral("<h2>%1 menu</h2>").arg(QString::fromUtf8(popup.title).remove('&').toHtmlEscaped());
        for (const MenuItemDef &item : popup.items)
            if (item.id)
                body += commandEntry(item.id);
    }
    return page(QStringLiteral("Commands"), body);
}

QString HelpTopic(int context)
{
    // The HelpContext numbers are menu command ids as well, so they have to be caught here;
    // otherwise they would fall through to a plain command entry.
    switch (context) {
    case 0:
    case HELP_INDEX: return HelpIndexTopic();
    case HELP_QUICK_START: return fileTopic("quickstart.html", QStringLiteral("Quick Start"));
    case HELP_KEYS: return KeysTopic();
    case HELP_COMMANDS: return CommandsTopic();
    case HELP_PROCEDURES: return fileTopic("procedures.html", QStringLiteral("Procedures"));
    case HELP_USING_HELP: return fileTopic("usinghelp.html", QStringLiteral("Using Help"));
    default: break;
    }
    // An id without a menu item still gives a page. Key-only command 904, for instance, has the
    // heading Quaverly, followed by its status-line string, if there is one, and its keys.
    const QString body = commandEntry(context) +
                         QStringLiteral("<p>See also <a href=\"%1\">Commands</a> and <a href=\"%2\">Keys</a>.</p>")
                             .arg(HelpLink(HELP_COMMANDS), HelpLink(HELP_KEYS));
    const MenuItemDef *item = menuItem(context);
    return page(item ? itemTitle(item->text).remove(QStringLiteral("...")) : QStringLiteral("Quaverly Help"), body);
}

} // namespace windows
