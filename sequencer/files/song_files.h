// Reading and writing songs as Standard MIDI Files (File Open, Merge, Save, Save As),
// the track clipboard (Copy and Paste Track), and importing raw System Exclusive files
// and Ad Lib ROL songs. Headless: file names come from a chooser and clipboard data from
// a clipboard interface, which the windowed program implements with its dialogs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/handles.h"
#include "song/song.h"

namespace platform {
class MemoryFile;
}

namespace files {

// The open and save dialogs: a title, filters as (description, patterns), a default
// extension. Returns the chosen path, or nothing when the user cancelled.
struct FileDialogSpec {
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;
    std::string defaultExtension;
    // The name offered at first (empty: none); an open dialog starts in its folder.
    std::string proposedPath;
};

class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual std::optional<std::string> openFile(const FileDialogSpec &request) = 0;
    // The dialog asks before an existing file is replaced.
    virtual std::optional<std::string> saveFile(const FileDialogSpec &request) = 0;
};

// The clipboard, holding global blocks under named formats.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // False when another program has it open.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool has(const char *format) = 0;
    // The block held in a format (still owned by the clipboard), or 0.
    virtual HGLOBAL data(const char *format) = 0;
    virtual void empty() = 0;
    // Hands the block to the clipboard; false when it could not take it (the caller keeps it).
    virtual bool setData(const char *format, HGLOBAL block) = 0;
};

// A whole Standard MIDI File of one track, as Copy Track writes it.
constexpr const char *kSmfClipboardFormat = "Standard MIDI File";

// Length of the Standard MIDI File at the start of bytes, from its chunk lengths (clipboard
// blocks may be longer than the file they hold); at most size.
uint32_t SmfLength(const void *bytes, uint32_t size);

// Settings of the "Editor" section that these commands read.
struct FileSettings {
    bool warnFile = true;        // WarnFile: tempo in other tracks, channel events in track zero
    bool warnSysEx = false;      // WarnSysEx
    bool useBak = true;          // UseBAK: keep the previous file as name.bak
    bool rolPitchWheel = true;   // ROLPWhl
    bool rolSavePatches = true;  // ROLSvPat
    std::string sysExExtension = "SYX"; // SXExt
    enum class Spelling { ByKey, Sharps, Flats } spelling = Spelling::ByKey;
};

// The "ROLImport" section: the program assigned to each ROL instrument name.
class RolAssignmentStore {
public:
    virtual ~RolAssignmentStore() = default;
    virtual std::optional<int> program(const std::string &instrument) = 0;
    virtual void setProgram(const std::string &instrument, int program) = 0;
};

// The assignments kept in the settings file, section "ROLImport", one key per instrument
// name. The file is read and written at each call, so it always holds the latest choice.
class ProfileRolAssignmentStore : public RolAssignmentStore {
public:
    // The settings file; empty means the program's own (platform::SettingsFilePath()).
    explicit ProfileRolAssignmentStore(std::string file = {}) : m_file(std::move(file)) {}
    std::optional<int> program(const std::string &instrument) override;
    void setProgram(const std::string &instrument, int program) override;

private:
    std::string path() const;
    std::string m_file;
};

struct RolInstrumentRow {
    std::string name;
    int program = 0; // 0-127
};

// The "ROL Patch Assignments" dialog: shows the rows, lets the user change the programs.
class RolAssignmentDialog {
public:
    virtual ~RolAssignmentDialog() = default;
    // False when the user cancelled.
    virtual bool assign(std::vector<RolInstrumentRow> &rows) = 0;
};

class SongFiles {
public:
    SongFiles(song::Song &song, FileChooser *chooser, Clipboard *clipboard)
        : m_song(song), m_chooser(chooser), m_clipboard(clipboard) {}

    FileSettings settings;
    // The note names chosen by the last load: flats (true) or sharps.
    bool flatNames = false;
    // Chooses flatNames again from the spelling setting and the song key: flats when the
    // setting says flats, or when it follows the key and the key has flats.
    void ChooseSpelling();

    // 1 when a file was opened (successfully or not), 0 when the dialog was cancelled.
    // Without asking, opens the song's file name as the caller set it.
    int OpenSongFile(bool ask);
    // Appends a file's tracks. 0 on success, 1 on failure or cancel.
    int MergeSongFile();
    // The common loader, from an open file or clipboard memory file. 0 success, 1 failure.
    int LoadSong(platform::MemoryFile &file, int firstSlot, bool fromClipboard);
    // Finds a file named on the command line, trying the default pattern's extension in the
    // case given and in lower case; on success name becomes the full path.
    static bool ResolveSongFileName(std::string &name, const char *defaultPattern);
    // Save, Save As (ask) and Copy Track (toClipboard). 0 success, 1 failure or cancel.
    int SaveSong(bool ask, bool toClipboard);
    // Copy Track: the selected track to the clipboard as a one-track file. 0 success.
    int CopyTrack() { return SaveSong(false, true); }
    // Cut Track: Copy Track, and when that succeeded, Delete Track (undoable).
    int CutTrack();
    // The Edit menu's Paste Track. 0 success, 1 failure.
    int PasteTracks();
    // Puts a raw System Exclusive file's messages on the current track. 0 success, 1 not.
    int ImportSysExFile();
    // Reads a ROL song into a new song, with the dialog assigning programs. 0 success, 1 not.
    int ImportRolFile(RolAssignmentDialog &dialog, RolAssignmentStore &store);

    // Backup name of a song file: the file name cut at its last '.', plus ".bak". For a
    // file that is itself a backup this is its own name, and the save makes no backup.
    static std::string BackupName(const std::string &path);

private:
    int readHeader(platform::MemoryFile &file, int firstSlot, uint16_t &division);
    HGLOBAL readTrackChunk(platform::MemoryFile &file, int slot, int32_t &length);
    int writeSong(platform::MemoryFile &out, const std::vector<int> &tracks);
    int saveToFile(const std::string &path, const std::vector<int> &tracks);
    void rescaleTrack(int slot, uint16_t division);
    void showSaveFailed(const std::string &path);
    int readRol(const std::string &path, std::vector<RolInstrumentRow> &rows, RolAssignmentStore &store);

    song::Song &m_song;
    FileChooser *m_chooser;
    Clipboard *m_clipboard;
    std::string m_saveError; // why the last save failed, as the system says it
    bool m_dropped = false;  // the last load left tracks or events of the file out
    std::string m_incompletePath; // the file of the song's incomplete load
};

} // namespace files
