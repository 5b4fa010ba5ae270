#include "desktop.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "install.h"

extern char **environ;

namespace fs = std::filesystem;

namespace setup {

namespace {

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The group's file name without its extension, lower-case: the name of the menu folder.
std::string groupId(const SetupInf &inf)
{
    std::string name = inf.groupFile.empty() ? inf.groupTitle : inf.groupFile;
    name = fs::path(name).stem().string();
    std::string id;
    for (char c : lower(name))
        id += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return id.empty() ? "quaverly" : id;
}

// A value of a desktop entry: no line breaks, backslashes escaped.
std::string entryValue(const std::string &s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n' || c == '\r')
            out += ' ';
        else
            out += c;
    }
    return out;
}

// A path as one argument of Exec. A plain path is written as it is (simple launchers split
// Exec at spaces and do not read quotes); one with a space or a character the desktop entry
// format reserves is double-quoted, with the reserved characters escaped. A field code
// marker '%' is doubled either way.
std::string execArgument(const std::string &path)
{
    const bool plain = path.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos;
    std::string out = plain ? "" : "\"";
    for (char c : path) {
        if (c == '\\')
            out += "\\\\\\";
        else if (c == '"' || c == '`' || c == '$')
            out += "\\\\";
        if (c == '%')
            out += '%';
        out += c;
    }
    return plain ? out : out + "\"";
}

std::string menuFile(const SetupInf &inf)
{
    const std::string id = groupId(inf);
    // Menu readers go by the root element; the file needs no document type.
    return "<Menu>\n  <Name>Applications</Name>\n  <Menu>\n    <Name>" + id + "</Name>\n"
           "    <Directory>" + id + ".directory</Directory>\n"
           "    <Include><Category>X-" + id + "</Category></Include>\n  </Menu>\n</Menu>\n";
}

bool copyInto(const std::string &from, const std::string &to)
{
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    std::string message;
    return CopyFileSafely(from, to, &message) == CopyResult::Copied;
}

void run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
}

bool onPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

} // namespace

DesktopFolders DesktopFolders::fromEnvironment()
{
    const char *home = std::getenv("HOME");
    const std::string h = home ? home : "";
    const char *data = std::getenv("XDG_DATA_HOME");
    const char *config = std::getenv("XDG_CONFIG_HOME");
    // Relative values are not valid for these variables; the defaults apply then.
    return {data && data[0] == '/' ? std::string(data) : h + "/.local/share",
            config && config[0] == '/' ? std::string(config) : h + "/.config"};
}

bool WriteTextFile(const std::string &path, const std::string &text)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string temp = path + ".qvsetup-new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << text;
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

std::string DesktopEntryName(const SetupInf &inf, const MenuItem &item)
{
    return groupId(inf) + "-" + lower(fs::path(item.program).filename().string()) + ".desktop";
}

bool CreateGroup(const SetupInf &inf, const DesktopFolders &folders)
{
    const std::string id = groupId(inf);
    const std::string directory = "[Desktop Entry]\nType=Directory\nName=" + entryValue(inf.groupTitle) +
                                  "\nIcon=" + id + "\n";
    return WriteTextFile(folders.dataHome + "/desktop-directories/" + id + ".directory", directory) &&
           WriteTextFile(folders.configHome + "/menus/applications-merged/" + id + ".menu", menuFile(inf));
}

bool AddItem(const MenuItem &item, const SetupInf &inf, const std::string &dest, const DesktopFolders &folders)
{
    const std::string id = groupId(inf);
    const fs::path program = fs::path(dest) / item.program;
    const std::string base = program.filename().string();
    const std::string entryPath = folders.dataHome + "/applications/" + DesktopEntryName(inf, item);
    // Replace: the old entry of this item goes first (whether it existed does not matter).
    std::error_code ec;
    fs::remove(entryPath, ec);

    // The template gives the entry's comment, icon, categories and file types; Name, Exec
    // and TryExec are this installation's.
    std::string icon = id;
    std::string mimeTypes, comment, categories = "AudioVideo;Audio;Midi;";
    std::ifstream templ(fs::path(dest) / "desktop" / (base + ".desktop"));
    for (std::string line; std::getline(templ, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "Icon")
            icon = value;
        else if (key == "MimeType")
            mimeTypes = value;
        else if (key == "Comment")
            comment = value;
        else if (key == "Categories")
            categories = value;
    }
    if (!categories.empty() && categories.back() != ';')
        categories += ';';
    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + entryValue(item.title) + "\n";
    if (!comment.empty())
        entry += "Comment=" + entryValue(comment) + "\n";
    entry += "Exec=" + execArgument(program.string()) + (mimeTypes.empty() ? "" : " %f") + "\n";
    entry += "TryExec=" + entryValue(program.string()) + "\n";
    entry += "Icon=" + entryValue(icon) + "\nTerminal=false\n";
    entry += "Categories=" + entryValue(categories) + "X-" + id + ";\n";
    if (!mimeTypes.empty())
        entry += "MimeType=" + entryValue(mimeTypes) + "\n";

    // The icon and the file types the program opens, from the distribution's files.
    const fs::path iconFile = fs::path(dest) / "icons" / (icon + ".svg");
    if (fs::exists(iconFile, ec) &&
        !copyInto(iconFile.string(), folders.dataHome + "/icons/hicolor/scalable/apps/" + icon + ".svg"))
        return false;
    const fs::path mimeFile = fs::path(dest) / "desktop" / (base + "-mime.xml");
    if (fs::exists(mimeFile, ec) &&
        !copyInto(mimeFile.string(), folders.dataHome + "/mime/packages/" + id + "-" + base + ".xml"))
        return false;
    return WriteTextFile(entryPath, entry);
}

void RefreshDesktopDatabases(const DesktopFolders &folders)
{
    if (onPath("update-desktop-database"))
        run({"update-desktop-database", "-q", folders.dataHome + "/applications"});
    if (onPath("update-mime-database"))
        run({"update-mime-database", folders.dataHome + "/mime"});
}

} // namespace setup
