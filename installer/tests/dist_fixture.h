// A small distribution folder for the installer's tests: stamped programs and libraries,
// a help page, an icon, desktop templates and SETUP.INF, under a temporary HOME.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "core/version_stamp.h"

namespace setup_test {

namespace fs = std::filesystem;

inline std::string readAll(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const fs::path &p, const std::string &bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Bytes of a program carrying a stamp, the way the build lays one into the file.
inline std::string programBytes(const std::string &name, std::array<int, 4> version, const std::string &body = "")
{
    // The literal is split after \x7f because the E would otherwise be read as another hex digit.
    // The zero byte ending the stamp survives, as the pieces are joined as std::string. A
    // different body changes the contents without changing the version.
    return "\x7f" "ELF...code..." + setup::StampText({name, version}) + "...more code..." + body;
}

inline bool anyTemporaryFile(const fs::path &root)
{
    std::error_code ec;
    // With the error code, a root that does not exist yields an empty range, and the answer is
    // false instead of an exception.
    for (const auto &e : fs::recursive_directory_iterator(root, ec))
        if (e.path().filename().string().find(".qvsetup-") != std::string::npos)
            return true;
    return false;
}

// Home and destination both lie below root, so removing root also clears whatever was installed
// there.
struct Dist {
    fs::path root; // the test's own folder
    fs::path disk; // disk1
    fs::path home;
    fs::path dest;

    explicit Dist(const std::string &tag, long spaceNeededK = 64)
    {
        // The process id keeps parallel test runs apart. Within one process the tag must differ
        // between objects alive together, because the next line deletes a folder of the same name.
        root = fs::temp_directory_path() / ("qv_setup_" + tag + "_" + std::to_string(::getpid()));
        fs::remove_all(root);
        disk = root / "dist" / "disk1";
        home = root / "home";
        dest = home / "apps" / "Quaverly";
        // Only home is created; dest stays absent, so a test begins without an existing
        // installation. The environment is shared by the whole process, so the Dist constructed
        // last decides HOME. With the XDG variables unset, their standard defaults fall under this
        // home.
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        writeFile(disk / "bin" / "quaverly", programBytes("quaverly", {0, 2, 0, 0}));
        writeFile(disk / "bin" / "qvlyplay", programBytes("qvlyplay", {0, 2, 0, 0}));
        // The stamp says "tonewire", not the file name: DecideVersion compares module names taken
        // from stamps. Only the two programs are given execute permission below.
        writeFile(disk / "bin" / "libtonewire.so", programBytes("tonewire", {0, 2, 0, 0}));
        ::chmod((disk / "bin" / "quaverly").c_str(), 0755);
        ::chmod((disk / "bin" / "qvlyplay").c_str(), 0755);
        writeFile(disk / "help" / "quickstart.html", "<html><body>First sound</body></html>");
        writeFile(disk / "icons" / "quaverly.svg", "<svg/>");
        writeFile(disk / "desktop" / "quaverly.desktop",
                  "[Desktop Entry]\nName=Quaverly\nComment=Record MIDI\nIcon=quaverly\nMimeType=audio/midi;\n");
        writeFile(disk / "desktop" / "quaverly-mime.xml", "<mime-info/>");
        // The directory numbers must match the folders written above. "Quick Start,
        // 1-2:quickstart.html, 2:quickstart.html, N" means disk 1, source folder help, and
        // help/quickstart.html below the destination. The lines end in CR LF, so the parser's
        // trimming is exercised too.
        writeFile(disk / "SETUP.INF",
                  "[App]\r\nAppName=Quaverly\r\nDefDir=~/Quaverly\r\nSpaceNeeded=" + std::to_string(spaceNeededK) +
                      "\r\nDefPMGroup=Quaverly,QUAVERLY.GRP\r\nShowSubDirCreateStats=Y\r\n"
                      "[Disks]\r\n1=Quaverly Disk 1\r\n"
                      "[SrcDirs]\r\n1=bin\r\n2=help\r\n3=icons\r\n4=desktop\r\n"
                      "[DstDirs]\r\n1=.\r\n2=help\r\n3=icons\r\n4=desktop\r\n"
                      "[Files]\r\n"
                      "Quaverly, 1-1:quaverly, 1:quaverly, N\r\n"
                      "Quaverly Player, 1-1:qvlyplay, 1:qvlyplay, N\r\n"
                      "MIDI engine, 1-1:libtonewire.so, 1:libtonewire.so, N\r\n"
                      "Quick Start, 1-2:quickstart.html, 2:quickstart.html, N\r\n"
                      "Icon, 1-3:quaverly.svg, 3:quaverly.svg, N\r\n"
                      "Menu entry, 1-4:quaverly.desktop, 4:quaverly.desktop, N\r\n"
                      "MIDI type, 1-4:quaverly-mime.xml, 4:quaverly-mime.xml, N\r\n"
                      "[PM Info]\r\nQuaverly, quaverly\r\nQuaverly Player, qvlyplay\r\n[End]\r\n");
    }
    ~Dist() { fs::remove_all(root); }
};

} // namespace setup_test
