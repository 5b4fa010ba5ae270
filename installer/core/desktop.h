// The menu folder and the menu entries on the desktop: the installer's group becomes an
// XDG menu folder, each of its items a desktop entry with its icon, and the file types the
// programs open are registered, all in the user's own data and configuration folders.
#pragma once

#include <string>

#include "setup_inf.h"

namespace setup {

struct DesktopFolders {
    std::string dataHome;   // $XDG_DATA_HOME, else ~/.local/share
    std::string configHome; // $XDG_CONFIG_HOME, else ~/.config

    static DesktopFolders fromEnvironment();
};

// "[CreateGroup(title,file)]": the menu folder's directory entry and the menu file that
// gathers the suite's entries under it. False when a file cannot be written.
bool CreateGroup(const SetupInf &inf, const DesktopFolders &folders);

// "[ReplaceItem(title)]" then "[AddItem(program,title)]": the desktop entry of a program in
// the chosen directory, written from the template "desktop/<program>.desktop" beside it when
// the distribution has one (its icon and file types come along), else a plain entry.
bool AddItem(const MenuItem &item, const SetupInf &inf, const std::string &dest, const DesktopFolders &folders);

// The file name of an item's desktop entry.
std::string DesktopEntryName(const SetupInf &inf, const MenuItem &item);

// Tells the desktop about new entries and file types when its tools are installed; their
// absence or failure changes nothing.
void RefreshDesktopDatabases(const DesktopFolders &folders);

// Writes a small text file safely (temporary name, then renamed).
bool WriteTextFile(const std::string &path, const std::string &text);

} // namespace setup
