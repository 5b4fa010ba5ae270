/*
 * Writes and finds the stamp that names a module and its four-part version, and compares two
 * stamps to decide whether a file may be replaced. ReadVersionStamp loads a whole file and passes
 * it to FindVersionStamp, which searches for the layout StampText produces, so those two must
 * change together. DecideVersion takes the two results, and ConflictReason words its verdict.
 */
#include "version_stamp.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>
#include <iterator>

namespace setup {

namespace {

// The stamp's prefix, kept reversed here so that this program's own file does not carry
// the prefix except in its own stamp.
std::string stampPrefix()
{
    static const std::string reversed = ":PMATS-YLVQ";
    return std::string(reversed.rbegin(), reversed.rend());
}

} // namespace

std::string StampText(const VersionStamp &stamp)
{
    char version[64];
    std::snprintf(version, sizeof version, "%d.%d.%d.%d", stamp.version[0], stamp.version[1], stamp.version[2],
                  stamp.version[3]);
    return stampPrefix() + stamp.name + " " + version + std::string(1, '\0');
}

std::optional<VersionStamp> FindVersionStamp(const std::string &bytes)
{
    const std::string prefix = stampPrefix();
    // A prefix not followed by a well-formed name and version is passed over, and the search
    // resumes one byte later, so a stray match does not hide a real stamp behind it.
    for (std::size_t at = bytes.find(prefix); at != std::string::npos; at = bytes.find(prefix, at + 1)) {
        std::size_t i = at + prefix.size();
        VersionStamp stamp;
        while (i < bytes.size() && bytes[i] != ' ' && bytes[i] != '\0' && stamp.name.size() < 64)
            stamp.name += bytes[i++];
        // A name longer than 64 characters stops on a character that is not a space and is
        // rejected here.
        if (stamp.name.empty() || i >= bytes.size() || bytes[i] != ' ')
            continue;
        ++i;
        bool ok = true;
        for (int part = 0; part < 4 && ok; ++part) {
            if (part > 0) {
                ok = i < bytes.size() && bytes[i] == '.';
                ++i;
            }
            int value = 0, digits = 0;
            // Nine digits at most keep the value within an int. A tenth digit in one of the first
            // three parts then fails the test for the dot.
            while (ok && i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && digits < 9) {
                value = value * 10 + (bytes[i++] - '0');
                ++digits;
            }
            ok = ok && digits > 0;
            stamp.version[std::size_t(part)] = value;
        }
        if (ok)
            return stamp;
    }
    return std::nullopt;
}

std::optional<VersionStamp> ReadVersionStamp(const std::string &path)
{
    // Only a regular file has a stamp; a directory or a device in its place has none.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes;
    std::vector<char> buf(1 << 16);
    // The last, partly filled block makes read fail, so gcount decides whether bytes remain to be
    // added. Joining the blocks before searching finds a stamp that crosses a block boundary.
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0)
        bytes.append(buf.data(), std::size_t(in.gcount()));
    return FindVersionStamp(bytes);
}

VersionDecision DecideVersion(const std::optional<VersionStamp> &source, const std::optional<VersionStamp> &existing,
                              bool existingPresent)
{
    if (!existingPresent || (!source && !existing))
        return VersionDecision::Install;
    // Past this test both stamps are present, which the dereferences below rely on.
    if (source.has_value() != existing.has_value())
        return VersionDecision::DifferentTypes;
    if (source->name != existing->name)
        return VersionDecision::Mismatch;
    return source->version < existing->version ? VersionDecision::Older : VersionDecision::Install;
}

const char *ConflictReason(VersionDecision decision)
{
    switch (decision) {
    case VersionDecision::Older: return "The file being installed is older than the existing file.";
    case VersionDecision::Mismatch: return "There is a mismatch between the two files.";
    case VersionDecision::DifferentTypes: return "Existing and new files are different types.";
    case VersionDecision::Install: break;
    }
    return "";
}

} // namespace setup
