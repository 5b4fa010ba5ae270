// The version stamp that the build puts into every program and library of the suite, read
// from the file without running it, and the decision whether a copy may replace a file.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace setup {

struct VersionStamp {
    std::string name;            // the module: "quaverly", "tonewire" ...
    std::array<int, 4> version{}; // major, minor, patch, build
};

// The stamp in a file's bytes, nothing for a file without one (help pages, icons).
std::optional<VersionStamp> ReadVersionStamp(const std::string &path);
std::optional<VersionStamp> FindVersionStamp(const std::string &bytes);

// The bytes of a stamp, as the build writes them (for test files).
std::string StampText(const VersionStamp &stamp);

// What happens when a file is copied over an existing one.
enum class VersionDecision {
    Install,         // no file there, or the new one is the same or newer
    Older,           // "The file being installed is older than the existing file."
    Mismatch,        // "There is a mismatch between the two files." (another module)
    DifferentTypes,  // "Existing and new files are different types." (one stamped, one not)
};

VersionDecision DecideVersion(const std::optional<VersionStamp> &source, const std::optional<VersionStamp> &existing,
                              bool existingPresent);

// The reason text of a conflict (empty for Install).
const char *ConflictReason(VersionDecision decision);

} // namespace setup
