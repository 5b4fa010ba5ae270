// The installation description SETUP.INF: which files go where, and the menu entries.
//
// A text file of at most 20,480 bytes. Lines end with CR LF (a bare LF is taken too);
// blanks and tabs around a line are removed; empty lines and lines starting with ';' are
// comments. "[Name]" opens a section; "[End]" ends the description. Numbers are decimal
// digits, read up to the first non-digit.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace setup {

constexpr std::size_t kMaxInfBytes = 20480;

struct FileEntry {
    std::string name;     // shown while it is copied
    int disk = 0;         // diskette number ([Disks])
    int srcDir = 0;       // source directory number ([SrcDirs])
    std::string source;   // file name in the source directory
    int dstDir = 0;       // destination directory number ([DstDirs])
    std::string dest;     // file name in the destination directory
    bool shared = false;  // Y: a shared file that may belong in the system's folders
};

struct MenuItem {
    std::string title;   // the entry's name in the menu
    std::string program; // the program's file, relative to the chosen directory
    int icon = 0;        // icon index
};

struct SetupInf {
    std::string appName;
    std::string defDir;
    long spaceNeededK = 0;
    std::string groupTitle; // DefPMGroup before the comma
    std::string groupFile;  // after it, may be empty
    bool showSubDirCreateStats = false;
    std::map<int, std::string> disks;   // number -> label
    std::map<int, std::string> srcDirs; // number -> directory ("." the diskette root)
    std::vector<std::pair<int, std::string>> dstDirs; // in file order; "." the chosen directory
    std::vector<FileEntry> files;
    std::vector<MenuItem> menuItems;

    // The destination subdirectory of a number, "" for "." or an unknown number.
    std::string dstDir(int n) const;
    std::string srcDir(int n) const;
};

// Reads a description from its text; nothing when it is invalid: too long, an unknown
// section, a line of a section that does not have its form, or a path that leaves the
// source or destination folder (absolute, or with a ".." part).
std::optional<SetupInf> ParseSetupInf(const std::string &text);

// Reads SETUP.INF from a folder; nothing when it is missing, unreadable or invalid.
std::optional<SetupInf> ReadSetupInf(const std::string &folder);

// Decimal digits up to the first non-digit, after leading blanks; 0 when none.
long ParseNumber(const std::string &text);

} // namespace setup
