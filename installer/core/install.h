// The installation steps without a screen: the directory tree, the version-checked safe
// copy of every file, and the texts shown on the way. The dialogs answer through InstallUi,
// so tests drive a whole installation with scripted answers.
#pragma once

#include <optional>
#include <string>

#include "setup_inf.h"
#include "version_stamp.h"

namespace setup {

// The texts of the installer, used as they stand.
namespace text {
inline constexpr const char *kCaption = "Setup";
inline constexpr const char *kOneCopy = "Sorry, but you can only run one copy of Setup at a time.  If you're not "
                                        "running another copy, close and restart Windows before trying again.";
inline constexpr const char *kInfMissing = "The %s file cannot be found. Please verify the distribution diskette.";
inline constexpr const char *kNoSpace = "Drive %c: contains %ldK of free disk space. Quaverly requires a minimum of "
                                        "%ldK. Please select another drive.";
inline constexpr const char *kCannotCreateDir =
    "The %s directory cannot be created. Enter another directory or try another drive.";
inline constexpr const char *kNotInstalled = "Quaverly has not been successfully installed. You must run Setup "
                                             "again before using Quaverly Starter.";
inline constexpr const char *kInstalled = "Quaverly has been installed successfully and added to the Program "
                                          "Manager.";
inline constexpr const char *kInstalledNoIcons = "Quaverly has been installed successfully but could not add the "
                                                 "icons to the Program Manager.";
inline constexpr const char *kConfigure = "Quaverly now needs to be configured for your MIDI devices.  The Help "
                                          "Quick Start topic will help you through this process.";
inline constexpr const char *kEnjoy = "Enjoy!";
inline constexpr const char *kConfirmCancel =
    "Setup has not completed installing the software. Are you sure you want to cancel?";
inline constexpr const char *kCreatingTree = "Creating destination directory tree...";
inline constexpr const char *kCopying = "Copying files...";
inline constexpr const char *kAddingGroup = "Adding Program Manager Group";
inline constexpr const char *kCreatingGroup = "Creating Group";
inline constexpr const char *kAddingIcons = "Adding Icons";
inline constexpr const char *kInUse = "%s is in use.";
inline constexpr const char *kNoMemory = "Insufficient memory to install file.";
inline constexpr const char *kExistingUnreadable = "The existing file cannot be read.";
inline constexpr const char *kWriteProtected = "The existing file is write protected.";
inline constexpr const char *kSharingViolation = "A sharing violation occurred.";
inline constexpr const char *kAccessViolation = "An access violation occurred.";
inline constexpr const char *kOutOfSpace = "Insufficient space on destination drive.";
inline constexpr const char *kCannotRename = "The temporary file cannot be renamed.";
inline constexpr const char *kCannotDelete = "The existing file or temporary file could not be deleted.";
inline constexpr const char *kCannotCreate = "The new file could not be created on the destination drive.";
} // namespace text

// printf-style formatting of the texts above.
std::string Format(const char *pattern, const std::string &s);

// The answers of the installer's dialogs.
class InstallUi {
public:
    virtual ~InstallUi() = default;
    virtual void setStep(const std::string &text) = 0;        // the progress dialog's first line
    virtual void setItem(const std::string &text) = 0;        // its second line
    virtual void setMeter(int position, int range) = 0;
    // Lets pending input run; true when the user pressed Cancel and confirmed it.
    virtual bool cancelRequested() = 0;
    // The diskette of this label is not at the source root: a new root, or nothing to stop.
    virtual std::optional<std::string> askDisk(const std::string &label, const std::string &root) = 0;
    enum class Conflict { Install, Skip, Abort };
    virtual Conflict askConflict(const std::string &file, const char *reason) = 0;
    enum class Error { Abort, Retry, Ignore };
    virtual Error askError(const std::string &message) = 0;
    // The file is in use by a running program: try again, leave it, or stop (confirmed).
    enum class InUse { Retry, Skip, Abort };
    virtual InUse askInUse(const std::string &file) = 0;
};

// Whether a running program is this file or has it loaded (a library).
bool FileInUse(const std::string &path);

// A directory as typed: "~" and "$NAME" expanded, made absolute, "." and ".." resolved.
std::string ExpandDirectory(const std::string &typed);

// Free kilobytes of the file system that holds a directory (or would, for one not yet made),
// with its mount point; nothing when it cannot be read.
struct FreeSpace {
    unsigned long long kilobytes = 0;
    std::string mountPoint;
};
std::optional<FreeSpace> FreeSpaceOf(const std::string &directory);

// The low-space message for a directory and the space needed.
std::string LowSpaceMessage(const FreeSpace &free, long neededK);

enum class StepResult { Done, Failed, Cancelled };

// Creates the chosen directory and its [DstDirs] subdirectories, and checks that they can
// be written. On failure `failedDir` names the directory.
StepResult CreateDirectoryTree(const SetupInf &inf, const std::string &dest, InstallUi &ui, std::string *failedDir);

// The outcome of one copy.
enum class CopyResult { Copied, SourceUnreadable, Failed };

// Copies a file to a temporary name beside the destination, flushes it, gives it the
// source's permissions and renames it into place. On failure no temporary file is left and
// the destination is untouched; `message` is the text of the failure.
CopyResult CopyFileSafely(const std::string &source, const std::string &dest, std::string *message);

// Installs every [Files] entry from the source root into the chosen directory, asking about
// version conflicts, copy errors and missing diskettes. `sourceRoot` follows the disk prompt.
StepResult InstallFiles(const SetupInf &inf, std::string &sourceRoot, const std::string &dest, InstallUi &ui);

// A second installer refuses to run while this lock is held.
class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;
    bool acquired() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace setup
