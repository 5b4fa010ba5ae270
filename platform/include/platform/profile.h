/* Profile files: the settings file format of the classic desktop ("[Section]" lines, then
   "Key=Value" lines), read and written by the three classic routines.

   Rules kept from the platform being replaced:
   - section and key names compare without regard to case; the first section and the
     first key of a name count;
   - whitespace around names and values is dropped when reading, and a value enclosed in a
     pair of matching quotes loses them; a value is written as given (a line break in it
     ends it, since it could not be read back);
   - comments (lines whose first non-blank character is ';'), blank lines and every other
     section and key survive a write untouched, in their places;
   - an absent file, section or key reads as the default; the routines never fail loudly.

   A write replaces the whole file through a temporary file in the same directory that is
   flushed to the disk (fsync) and then renamed over the old one, so a crash or a full disk
   in the middle of a write leaves either the old or the new file, never a truncated one.
   The directory of the file is created when it does not exist yet.

   Each routine reads or rewrites the file on every call unless a ProfileBatch for the file
   is open. Calling thread only (the programs use them from their one window thread). */
#ifndef QV_PLATFORM_PROFILE_H
#define QV_PLATFORM_PROFILE_H
#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The integer value of key in section: an optional '-' and decimal digits at the start of
   the value (reading stops at the first other character). An absent key, or a value that
   does not start with a number, gives defaultValue. */
QV_PLATFORM_API int GetPrivateProfileInt(const char *section, const char *key, int defaultValue,
                                         const char *file);

/* Copies the value of key in section (or defaultValue, "" when null) into buffer, cut to
   size - 1 characters and zero-terminated. With key null: the names of all keys of the
   section; with section null: the names of all sections; each name zero-terminated, the
   list ended by a second zero (cut to fit). Returns the number of characters copied
   without the final terminator. */
QV_PLATFORM_API int GetPrivateProfileString(const char *section, const char *key, const char *defaultValue,
                                            char *buffer, int size, const char *file);

/* Sets key in section to value, adding the section (at the end of the file) and the key
   (after the section's last entry) when they do not exist. value null deletes the key;
   key null deletes the whole section with its keys and comments. Returns nonzero on
   success, 0 when the file could not be written (the old file is then unchanged). */
QV_PLATFORM_API int WritePrivateProfileString(const char *section, const char *key, const char *value,
                                              const char *file);

#ifdef __cplusplus
}

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/* The directory of the settings file: $QUAVERLY_HOME when set, else
   $XDG_CONFIG_HOME/quaverly (when that is an absolute path), else ~/.config/quaverly.
   It is not created here; the first write creates it. */
QV_PLATFORM_API std::string SettingsDirectory();
/* The settings file shared by the sequencer and the player: SettingsDirectory() +
   "/quaverly.ini". */
QV_PLATFORM_API std::string SettingsFilePath();

/* Deletes one key, or one whole section. True when the file is as asked afterwards. */
QV_PLATFORM_API bool DeleteProfileKey(const char *section, const char *key, const char *file);
QV_PLATFORM_API bool DeleteProfileSection(const char *section, const char *file);

/* The value of a key without a length limit, or defaultValue. */
QV_PLATFORM_API std::string GetProfileText(const char *section, const char *key, const char *defaultValue,
                                           const char *file);

/* A profile file held in memory: the lines as they were read, so that a rewrite keeps
   everything it does not change byte for byte (including "\r\n" line ends). */
class QV_PLATFORM_API ProfileDocument {
public:
    static ProfileDocument fromText(std::string_view text);
    std::string text() const;

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    std::vector<std::string> sectionNames() const;
    std::vector<std::string> keyNames(std::string_view section) const;

    void setValue(std::string_view section, std::string_view key, std::string_view value);
    /* Return true when something was removed. */
    bool removeKey(std::string_view section, std::string_view key);
    bool removeSection(std::string_view section);

private:
    struct Line {
        std::string text;   // without the line end
        std::string ending; // "\n", "\r\n" or "" for a last line without one
    };
    // Index of the first header line of section, or npos.
    size_t findSection(std::string_view section) const;
    // One past the last line belonging to the section that starts at header.
    size_t sectionEnd(size_t header) const;
    size_t findKey(size_t header, std::string_view key) const;

    std::vector<Line> m_lines;
    std::string m_newline = "\n";
};

/* While a batch is open, the profile routines work on an in-memory copy of its file and
   the file is written once, safely, at commit() or when the batch ends. One batch at a
   time (a second one for the same file while the first is open does nothing); calling
   thread only. */
class QV_PLATFORM_API ProfileBatch {
public:
    explicit ProfileBatch(const char *file);
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch &) = delete;
    ProfileBatch &operator=(const ProfileBatch &) = delete;
    /* Writes the file if anything changed. False when writing failed. */
    bool commit();

private:
    bool m_owner = false;
};

/* Writes content to path through a flushed temporary file renamed over path. False, and
   path unchanged, when any step fails. A replaced file keeps its permissions; a new one
   gets newFileMode. beforeReplace, when given, runs once the new contents are safely on
   disk and just before they take the file's place, with the file's real path (a symbolic
   link followed); returning false abandons the write. On failure errno tells why. */
QV_PLATFORM_API bool WriteFileSafely(const std::string &path, std::string_view content,
                                     unsigned newFileMode = 0600,
                                     const std::function<bool(const std::string &target)> &beforeReplace = {});

} /* namespace platform */
#endif
#endif
