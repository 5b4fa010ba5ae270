/*
 * Does the file work of an installation: it turns a typed folder into an absolute path, measures
 * the space there, makes the folders and copies the files into them. The two long steps take their
 * entries from a SetupInf, report progress and put questions through an InstallUi, and return
 * Done, Cancelled or Failed. The folder step has to run before the copying, because the copy makes
 * its temporary file beside the target and creates no folders. Nothing is rolled back: after a
 * cancel or a failure, the folders and files finished so far stay.
 */
#include "install.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace setup {

// The pattern may hold one %s and no other conversion. The 64 spare bytes are more than the result
// needs, and snprintf would cut rather than overrun.
std::string Format(const char *pattern, const std::string &s)
{
    std::vector<char> buf(std::strlen(pattern) + s.size() + 64);
    std::snprintf(buf.data(), buf.size(), pattern, s.c_str());
    return buf.data();
}

// Expands a leading "~" and $NAME or ${NAME} anywhere, then makes the path absolute and tidy. With
// HOME=/home/u, "$HOME/a//b/" gives "/home/u/a/b". "~name" is not expanded, and an unset variable
// becomes nothing.
std::string ExpandDirectory(const std::string &typed)
{
    std::string s;
    const char *home = std::getenv("HOME");
    std::size_t i = 0;
    if (!typed.empty() && typed[0] == '~' && (typed.size() == 1 || typed[1] == '/')) {
        s = home ? home : "";
        i = 1;
    }
    while (i < typed.size()) {
        if (typed[i] == '$') {
            std::size_t j = i + 1;
            const bool braced = j < typed.size() && typed[j] == '{';
            if (braced)
                ++j;
            std::string name;
            while (j < typed.size() && (std::isalnum(static_cast<unsigned char>(typed[j])) || typed[j] == '_'))
                name += typed[j++];
            if (braced && j < typed.size() && typed[j] == '}')
                ++j;
            // A "$" without a name after it falls through and is copied as an ordinary character.
            if (!name.empty()) {
                const char *value = std::getenv(name.c_str());
                s += value ? value : "";
                i = j;
                continue;
            }
        }
        s += typed[i++];
    }
    // Text that expands to nothing returns an empty string, which callers can tell from a real
    // folder.
    if (s.empty())
        return {};
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(s), ec).lexically_normal();
    std::string out = p.string();
    // Stops at one character, so the root folder stays "/".
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::optional<FreeSpace> FreeSpaceOf(const std::string &directory)
{
    // The nearest folder that exists holds the one that will be made.
    fs::path p = directory;
    std::error_code ec;
    // The root is its own parent, so without the last test the walk could not end there. A
    // relative path with no existing part ends up empty and gives no result.
    while (!p.empty() && !fs::exists(p, ec) && p != p.root_path())
        p = p.parent_path();
    struct statvfs st {};
    if (p.empty() || ::statvfs(p.c_str(), &st) != 0)
        return std::nullopt;
    FreeSpace free;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes
    // first so that the product is 64 bits wide: 1000 blocks of 4096 bytes give 4000 kilobytes.
    free.kilobytes = (unsigned long long)st.f_bavail * st.f_frsize / 1024;
    // The mount point: the last folder up the path on the same device.
    struct stat here {};
    if (::stat(p.c_str(), &here) == 0) {
        // Links are resolved first, so that each parent taken below is a real one. If /home is a
        // file system of its own, /home/u climbs to /home and stops, because / is on another
        // device.
        fs::path mount = fs::canonical(p, ec);
        while (mount.has_parent_path() && mount != mount.root_path()) {
            struct stat up {};
            if (::stat(mount.parent_path().c_str(), &up) != 0 || up.st_dev != here.st_dev)
                break;
            mount = mount.parent_path();
        }
        free.mountPoint = mount.string();
    }
    return free;
}

std::string LowSpaceMessage(const FreeSpace &free, long neededK)
{
    // The drive letter of the message becomes the file system's mount point.
    std::string pattern = text::kNoSpace;
    // The message text must contain "%c", since replace throws when find has no match. After it
    // the text has to take two long values, the free and then the needed kilobytes.
    pattern.replace(pattern.find("%c"), 2, "%s");
    std::vector<char> buf(pattern.size() + free.mountPoint.size() + 64);
    std::snprintf(buf.data(), buf.size(), pattern.c_str(), free.mountPoint.c_str(), long(free.kilobytes), neededK);
    return buf.data();
}

namespace {

bool makeWritableDir(const fs::path &dir)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The result of the creation is ignored and the folder itself is tested, so one that already
    // exists passes. Adding files needs both write and search permission.
    return fs::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string join(const std::string &dir, const std::string &sub)
{
    if (sub.empty())
        return dir;
    // The folder must not be empty, since back() needs a character. The test keeps "/" and "bin"
    // from becoming "//bin".
    return dir.back() == '/' ? dir + sub : dir + "/" + sub;
}

const char *writeError(int err)
{
    switch (err) {
    case ENOSPC:
    case EDQUOT: return text::kOutOfSpace;
    case ENOMEM: return text::kNoMemory;
    case EROFS: return text::kWriteProtected;
    case ETXTBSY:
    case EBUSY: return text::kSharingViolation;
    default: return text::kCannotCreate;
    }
}

// Temporary copies of this file that an installation killed half-way left behind.
void removeLeftTemporaries(const std::string &target)
{
    const fs::path t(target);
    // Has to match the name pattern in CopyFileSafely. For "a.exe" it finds "a.exe.qvsetup-Ab12Cd"
    // but leaves the temporaries of other files alone.
    const std::string prefix = t.filename().string() + ".qvsetup-";
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(t.parent_path(), ec))
        if (e.path().filename().string().rfind(prefix, 0) == 0 && e.is_regular_file(ec))
            fs::remove(e.path(), ec);
}

} // namespace

// Looks through /proc for a process that runs the file or has it mapped. Processes whose entries
// may not be read, such as those of other users, do not count, and a missing file is not in use.
bool FileInUse(const std::string &path)
{
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    if (ec)
        return false;
    struct stat want {};
    if (::stat(target.c_str(), &want) != 0)
        return false;
    for (const auto &proc : fs::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])))
            continue;
        // The program itself.
        struct stat exe {};
        // Device and inode identify the file itself, so a program started through another name or
        // a hard link is found too.
        if (::stat((proc.path() / "exe").c_str(), &exe) == 0 && exe.st_dev == want.st_dev && exe.st_ino == want.st_ino)
            return true;
        // Its loaded libraries: the maps name each mapped file.
        std::ifstream maps(proc.path() / "maps");
        for (std::string line; std::getline(maps, line);) {
            // The path is the last field of a maps line and starts at its first slash. The whole
            // rest is compared, which is why the path was made canonical above.
            const auto slash = line.find('/');
            if (slash != std::string::npos && line.compare(slash, std::string::npos, target.string()) == 0)
                return true;
        }
    }
    return false;
}

StepResult CreateDirectoryTree(const SetupInf &inf, const std::string &dest, InstallUi &ui, std::string *failedDir)
{
    // The chosen folder itself counts as one step, so three subfolders give a meter from 0 to 4.
    // failedDir is written only when the result is Failed.
    const int range = int(inf.dstDirs.size()) + 1;
    ui.setStep(text::kCreatingTree);
    ui.setMeter(0, range);
    if (!makeWritableDir(dest)) {
        *failedDir = dest;
        return StepResult::Failed;
    }
    int position = 1;
    ui.setMeter(position, range);
    for (const auto &[number, sub] : inf.dstDirs) {
        if (ui.cancelRequested())
            return StepResult::Cancelled;
        const std::string dir = join(dest, inf.dstDir(number));
        ui.setItem(dir);
        if (!makeWritableDir(dir)) {
            *failedDir = dir;
            return StepResult::Failed;
        }
        ui.setMeter(++position, range);
    }
    return StepResult::Done;
}

// The target keeps its old content until the final rename, so a failure before that leaves it as
// it was. The message is set only for Failed; SourceUnreadable leaves it untouched, and the caller
// has to choose its own words.
CopyResult CopyFileSafely(const std::string &source, const std::string &dest, std::string *message)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (in >= 0)
            ::close(in);
        return CopyResult::SourceUnreadable;
    }
    // The temporary lies in the target's folder because rename cannot cross file systems. mkostemp
    // writes the final name over the X characters, hence the writable buffer with its closing
    // zero.
    std::string temp = dest + ".qvsetup-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int out = ::mkostemp(name.data(), O_CLOEXEC);
    if (out < 0) {
        *message = writeError(errno);
        ::close(in);
        return CopyResult::Failed;
    }
    temp = name.data();
    // Callers pass writeError(errno) as an argument, so the error is read before the calls in here
    // can change it.
    const auto fail = [&](const char *text, CopyResult result) {
        ::close(in);
        ::close(out);
        ::unlink(temp.c_str());
        if (text)
            *message = text;
        return result;
    };
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(nullptr, CopyResult::SourceUnreadable);
        }
        // A write may take fewer bytes than offered: if 40000 of 65536 are written, the next turn
        // offers the remaining 25536.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return fail(writeError(errno), CopyResult::Failed);
            }
            done += w;
        }
    }
    // mkostemp creates the file for its owner only, so the source's permission bits are copied
    // over. The data is forced to disk before the rename, so that the target's name does not come
    // to stand for a half-written file after a crash.
    if (::fchmod(out, st.st_mode & 07777) != 0 || ::fsync(out) != 0)
        return fail(writeError(errno), CopyResult::Failed);
    ::close(in);
    if (::close(out) != 0) {
        ::unlink(temp.c_str());
        *message = writeError(errno);
        return CopyResult::Failed;
    }
    if (::rename(temp.c_str(), dest.c_str()) != 0) {
        ::unlink(temp.c_str());
        *message = text::kCannotRename;
        return CopyResult::Failed;
    }
    return CopyResult::Copied;
}

// Each entry is tried until it is copied, skipped or ends the installation. sourceRoot is changed
// in place when the user names another one, so the later files and the caller use the new root.
StepResult InstallFiles(const SetupInf &inf, std::string &sourceRoot, const std::string &dest, InstallUi &ui)
{
    const int range = int(inf.files.size());
    ui.setStep(text::kCopying);
    ui.setMeter(0, range);
    int position = 0;
    for (const FileEntry &entry : inf.files) {
        if (ui.cancelRequested())
            return StepResult::Cancelled;
        ui.setItem(entry.name);
        const std::string target = join(join(dest, inf.dstDir(entry.dstDir)), entry.dest);
        removeLeftTemporaries(target);
        // Kept outside the retry loop, so that a conflict the user has accepted is not asked about
        // again when the copy is retried.
        bool force = false;
        for (;;) {
            const std::string source = join(join(sourceRoot, inf.srcDir(entry.srcDir)), entry.source);
            std::error_code ec;
            if (!fs::is_regular_file(source, ec) || ::access(source.c_str(), R_OK) != 0) {
                const auto label = inf.disks.find(entry.disk);
                // A disk number without a label is asked for by the name of the file instead.
                const auto root = ui.askDisk(label == inf.disks.end() ? entry.name : label->second, sourceRoot);
                if (!root)
                    return StepResult::Cancelled;
                sourceRoot = *root;
                continue;
            }
            const bool present = fs::exists(target, ec);
            // A file that a running program uses: an older or equal one is left alone, a
            // newer one is installed only when the user says so.
            if (present && FileInUse(target)) {
                if (fs::last_write_time(source, ec) <= fs::last_write_time(target, ec))
                    break;
                // Any answer but Abort and Skip starts the entry again, so the question returns
                // for as long as the file is in use.
                const InstallUi::InUse answer = ui.askInUse(entry.dest);
                if (answer == InstallUi::InUse::Abort)
                    return StepResult::Cancelled;
                if (answer == InstallUi::InUse::Skip)
                    break;
                continue;
            }
            // Never replace a newer version, or another kind of file, without asking.
            if (!force) {
                const VersionDecision decision =
                    DecideVersion(ReadVersionStamp(source), present ? ReadVersionStamp(target) : std::nullopt, present);
                if (decision != VersionDecision::Install) {
                    const InstallUi::Conflict choice = ui.askConflict(entry.dest, ConflictReason(decision));
                    if (choice == InstallUi::Conflict::Abort)
                        return StepResult::Cancelled;
                    if (choice == InstallUi::Conflict::Skip)
                        break;
                    force = true;
                }
            }
            std::string message;
            const CopyResult result = CopyFileSafely(source, target, &message);
            if (result == CopyResult::Copied)
                break;
            // The source passed the check above but could not be opened or read now, as when a
            // medium is taken out in between. The user is asked for the disk again.
            if (result == CopyResult::SourceUnreadable) {
                const auto label = inf.disks.find(entry.disk);
                const auto root = ui.askDisk(label == inf.disks.end() ? entry.name : label->second, sourceRoot);
                if (!root)
                    return StepResult::Cancelled;
                sourceRoot = *root;
                continue;
            }
            // Any other answer reaches the end of the loop and tries the same entry again from the
            // source check.
            const InstallUi::Error choice = ui.askError(message);
            if (choice == InstallUi::Error::Abort)
                return StepResult::Failed;
            if (choice == InstallUi::Error::Ignore)
                break;
        }
        // Skipped and ignored files count as well, so the meter reaches its full range whenever
        // the loop runs to its end.
        ui.setMeter(++position, range);
    }
    return StepResult::Done;
}

SingleInstance::SingleInstance()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string path = (runtime && *runtime ? std::string(runtime) : std::string("/tmp")) +
                             "/quaverly-setup-" + std::to_string(::getuid()) + ".lock";
    // One lock file for each user. Close-on-exec keeps programs started from here from holding the
    // lock on, and a symbolic link at that name is refused.
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Without waiting: if another process holds the lock, m_fd becomes -1, the same value as when
    // the file could not be opened.
    if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Closing the descriptor releases the lock. The file stays behind, which blocks nobody, because
// the lock counts and not the file's existence.
SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace setup
