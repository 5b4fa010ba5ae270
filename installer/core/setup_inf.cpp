/*
 * Turns the text of SETUP.INF into a SetupInf, or into nothing at the first line that breaks its
 * section's form. ReadSetupInf loads the file and hands its text to ParseSetupInf, which walks it
 * line by line; the last header seen decides how the following lines are read. Small helpers split
 * a line at '=', ':', '-' or commas, and ParseNumber turns the digits into numbers. Paths are
 * checked here, while parsing, so dstDir and srcDir only look numbers up.
 */
#include "setup_inf.h"

#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>

namespace setup {

namespace {

std::string trim(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    // A string of nothing but blanks has to leave here, because substr throws when its start is
    // npos.
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::vector<std::string> splitCommas(const std::string &s)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, ','))
        parts.push_back(trim(part));
    // getline reports no empty part after a final comma, so it is added by hand: "a,b," gives
    // three parts, the last one empty. This keeps the part counts checked by the callers exact. An
    // empty string gives no parts at all.
    if (!s.empty() && s.back() == ',')
        parts.emplace_back();
    return parts;
}

bool startsWithDigit(const std::string &s)
{
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

// A relative path that stays inside its folder: no leading '/', no ".." part.
bool staysInside(const std::string &path)
{
    // An empty path is accepted and stands for the folder itself; a leading slash of either kind
    // is refused.
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return path.empty();
    std::string part;
    // The added '/' closes the last part, so "a/.." is refused just like "a/../b". Only a part
    // that is exactly ".." counts, so "..x" passes.
    for (char c : path + "/") {
        if (c == '/' || c == '\\') {
            if (part == "..")
                return false;
            part.clear();
        } else {
            part += c;
        }
    }
    return true;
}

// "n=value" with n a number.
bool numbered(const std::string &line, int &n, std::string &value)
{
    const auto eq = line.find('=');
    // Only the first character of the number is tested; ParseNumber then stops at the first
    // non-digit. The value may come back empty, and a caller that needs one must check.
    if (eq == std::string::npos || !startsWithDigit(trim(line.substr(0, eq))))
        return false;
    n = int(ParseNumber(line.substr(0, eq)));
    value = trim(line.substr(eq + 1));
    return true;
}

// "n:file" with n a number; the file must stay inside its folder.
bool dirAndFile(const std::string &text, int &dir, std::string &file)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos || !startsWithDigit(trim(text.substr(0, colon))))
        return false;
    dir = int(ParseNumber(text.substr(0, colon)));
    file = trim(text.substr(colon + 1));
    return !file.empty() && staysInside(file);
}

bool parseFile(const std::string &line, FileEntry &e)
{
    const auto parts = splitCommas(line);
    // Exactly four parts are required, so a name containing a comma makes the line invalid.
    if (parts.size() != 4 || parts[0].empty())
        return false;
    e.name = parts[0];
    // "disk-srcdir:source"
    const auto dash = parts[1].find('-');
    // The split is at the first dash, so later dashes stay in the file name. "1-2:quickstart.html"
    // gives disk 1, source directory 2 and source "quickstart.html".
    if (dash == std::string::npos || !startsWithDigit(parts[1]))
        return false;
    e.disk = int(ParseNumber(parts[1].substr(0, dash)));
    if (!dirAndFile(parts[1].substr(dash + 1), e.srcDir, e.source) || !dirAndFile(parts[2], e.dstDir, e.dest))
        return false;
    if (parts[3] == "Y" || parts[3] == "y")
        e.shared = true;
    else if (parts[3] == "N" || parts[3] == "n")
        e.shared = false;
    else
        return false;
    return true;
}

} // namespace

long ParseNumber(const std::string &text)
{
    // For an empty or blank text this is npos, which is not below size(), so the loop is skipped
    // and the result is 0.
    std::size_t i = text.find_first_not_of(" \t");
    long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Stopping here guarantees that n * 10 + 9 still fits in a long. A number that is too long
        // keeps the digits read so far instead of overflowing.
        if (n > (LONG_MAX - 9) / 10)
            break; // no further digit fits
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

std::string SetupInf::dstDir(int n) const
{
    // The first entry with the number wins if a number is repeated.
    for (const auto &[number, dir] : dstDirs)
        if (number == n)
            return dir == "." ? std::string() : dir;
    return {};
}

std::string SetupInf::srcDir(int n) const
{
    auto it = srcDirs.find(n);
    return it == srcDirs.end() || it->second == "." ? std::string() : it->second;
}

std::optional<SetupInf> ParseSetupInf(const std::string &text)
{
    if (text.size() > kMaxInfBytes)
        return std::nullopt;
    enum class Section { None, App, Disks, SrcDirs, DstDirs, Files, PmInfo };
    Section section = Section::None;
    SetupInf inf;
    std::istringstream in(text);
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const auto close = line.find(']');
            // For "[App]" the bracket is at index 4, so three characters are taken from index 1.
            // Without a closing bracket the rest of the line is the name; text after the bracket
            // is ignored.
            const std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            // Nothing after [End] is parsed or checked. The header is optional, since the end of
            // the text finishes the loop as well.
            if (name == "End")
                break;
            if (name == "App")
                section = Section::App;
            else if (name == "Disks")
                section = Section::Disks;
            else if (name == "SrcDirs")
                section = Section::SrcDirs;
            else if (name == "DstDirs")
                section = Section::DstDirs;
            else if (name == "Files")
                section = Section::Files;
            else if (name == "PM Info")
                section = Section::PmInfo;
            else
                return std::nullopt;
            continue;
        }
        int n = 0;
        std::string value;
        switch (section) {
        case Section::None:
            break; // lines before the first section mean nothing
        // Keys that are not listed here are skipped without an error, but a line without '='
        // invalidates the description.
        case Section::App: {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                return std::nullopt;
            const std::string key = trim(line.substr(0, eq));
            value = trim(line.substr(eq + 1));
            if (key == "AppName")
                inf.appName = value;
            else if (key == "DefDir")
                inf.defDir = value;
            else if (key == "SpaceNeeded")
                inf.spaceNeededK = ParseNumber(value);
            else if (key == "DefPMGroup") {
                const auto comma = value.find(',');
                // Without a comma, substr receives npos as its length and the whole value becomes
                // the title.
                inf.groupTitle = trim(value.substr(0, comma));
                inf.groupFile = comma == std::string::npos ? std::string() : trim(value.substr(comma + 1));
            } else if (key == "ShowSubDirCreateStats")
                inf.showSubDirCreateStats = !value.empty() && (value[0] == 'Y' || value[0] == 'y');
            break;
        }
        case Section::Disks:
            if (!numbered(line, n, value))
                return std::nullopt;
            // A repeated number replaces the earlier label. The source directories behave the same
            // way, unlike dstDirs, which keeps both entries.
            inf.disks[n] = value;
            break;
        case Section::SrcDirs:
            if (!numbered(line, n, value) || !staysInside(value == "." ? std::string() : value))
                return std::nullopt;
            inf.srcDirs[n] = value;
            break;
        case Section::DstDirs:
            if (!numbered(line, n, value) || value.empty() || !staysInside(value == "." ? std::string() : value))
                return std::nullopt;
            inf.dstDirs.emplace_back(n, value);
            break;
        case Section::Files: {
            FileEntry e;
            if (!parseFile(line, e))
                return std::nullopt;
            inf.files.push_back(e);
            break;
        }
        case Section::PmInfo: {
            const auto parts = splitCommas(line);
            // The icon index is the optional third part: "Quaverly, quaverly" is complete and gets
            // icon 0.
            if (parts.size() < 2 || parts.size() > 3 || parts[0].empty() || parts[1].empty() ||
                !staysInside(parts[1]))
                return std::nullopt;
            inf.menuItems.push_back({parts[0], parts[1], parts.size() == 3 ? int(ParseNumber(parts[2])) : 0});
            break;
        }
        }
    }
    return inf;
}

std::optional<SetupInf> ReadSetupInf(const std::string &folder)
{
    std::ifstream in(folder + "/SETUP.INF", std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    // One byte more than the limit is requested, so that an oversized file reaches ParseSetupInf
    // with 20,481 bytes and is refused there. Reading only up to the limit would cut the file
    // short and parse it as if it were whole.
    text.resize(kMaxInfBytes + 1);
    in.read(text.data(), std::streamsize(text.size()));
    // A file shorter than the buffer puts the stream in a failed state, yet gcount still holds the
    // bytes read; the unused rest of the buffer is dropped.
    text.resize(std::size_t(in.gcount()));
    return ParseSetupInf(text);
}

} // namespace setup
