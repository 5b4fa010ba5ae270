/*
 * Reads and edits INI files as a list of lines, so that comments, blank lines and line endings an
 * edit does not touch are written back unchanged. The C-style functions fetch a ProfileDocument
 * through loadDocument, query or change it, and hand a changed one to storeDocument. Normally that
 * means reading the file on each call and replacing it through WriteFileSafely on each change.
 * While a ProfileBatch is open for the same file, both work on its document in memory instead, and
 * the file is written on commit or when the batch is destroyed.
 */
#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Folds only the ASCII letters, whatever the locale; other bytes must be equal.
bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// "[name]" (with blanks allowed around) gives the trimmed name.
std::optional<std::string_view> headerName(std::string_view line)
{
    // Text after the closing bracket is ignored: "[ab] x" has close at 3 and gives "ab". "[]" is a
    // header too, with an empty name.
    std::string_view t = trim(line);
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    const size_t close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trim(t.substr(1, close - 1));
}

bool isComment(std::string_view line)
{
    std::string_view t = trim(line);
    return !t.empty() && t.front() == ';';
}

// "key=value": the trimmed key, or nothing for a line that is no entry.
std::optional<std::string_view> entryKey(std::string_view line)
{
    // Headers are ruled out before looking for '=', so "[a=b]" starts a section and is not an
    // entry.
    if (isComment(line) || headerName(line))
        return std::nullopt;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return trim(line.substr(0, eq));
}

std::string entryValue(std::string_view line)
{
    // Splits at the first '=', so the value may contain more of them. Callers pass only lines for
    // which entryKey gave a key.
    std::string_view v = trim(line.substr(line.find('=') + 1));
    // Takes off one matching pair of quotes, which is how a value keeps blanks at its ends. The
    // size check stops a lone quote from counting as both.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// A value ends at a line break: the rest could not be read back from the file.
std::string_view oneLine(std::string_view value)
{
    const size_t cut = value.find_first_of("\r\n");
    return cut == std::string_view::npos ? value : value.substr(0, cut);
}

std::string readFile(const std::string &path)
{
    // A file that is missing or cannot be opened reads as empty, which makes it an empty document.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates missing parents first by calling itself: for "/a/b" it makes "/a", then "/a/b". An
// existing path that is no directory fails. EEXIST counts as success, since another process may
// create the directory between stat and mkdir.
bool makeDirectories(const std::string &dir)
{
    if (dir.empty())
        return true;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeDirectories(dir.substr(0, slash)))
        return false;
    // Configuration directories are private to the user.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string parentDirectory(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// The open batch: its file, the document and whether the document changed.
struct Batch {
    std::string file;
    ProfileDocument doc;
    bool dirty = false;
};
// At most one batch is open at a time. It belongs to the ProfileBatch whose m_owner is set; null
// means that calls work on the file directly.
Batch *g_batch = nullptr;

ProfileDocument loadDocument(const char *file)
{
    // Compared as plain text, so a different spelling of the same path goes past the batch to the
    // file.
    if (g_batch && g_batch->file == file)
        return g_batch->doc;
    return ProfileDocument::fromText(readFile(file));
}

// Stores a changed document: into the batch, or safely into the file.
bool storeDocument(const char *file, const ProfileDocument &doc)
{
    // Success here means only that the change is kept in memory. A write error shows up later, in
    // commit().
    if (g_batch && g_batch->file == file) {
        g_batch->doc = doc;
        g_batch->dirty = true;
        return true;
    }
    return WriteFileSafely(file, doc.text());
}

// Copies names as a list of zero-terminated strings ended by a second zero.
int copyNameList(const std::vector<std::string> &names, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    // Room for the names: all but the final list terminator.
    const size_t room = static_cast<size_t>(size) - 1;
    size_t pos = 0;
    for (const std::string &n : names) {
        // Stops unless at least one character and its zero still fit. The last name taken may be
        // cut short.
        if (pos + 1 >= room)
            break;
        const size_t take = std::min(n.size(), room - pos - 1);
        std::memcpy(buffer + pos, n.data(), take);
        pos += take;
        buffer[pos++] = '\0';
    }
    buffer[pos] = '\0';
    return static_cast<int>(pos == 0 ? 0 : pos);
}

} // namespace

// ---- ProfileDocument ------------------------------------------------------------------

ProfileDocument ProfileDocument::fromText(std::string_view text)
{
    // Each line keeps its own ending, and a last line without a break gets an empty one, so text()
    // gives back the input byte for byte. For example, "a\r\nb" becomes "a" with "\r\n" and "b"
    // with nothing.
    ProfileDocument d;
    size_t start = 0;
    bool sawEnding = false;
    while (start < text.size()) {
        const size_t lf = text.find('\n', start);
        Line line;
        if (lf == std::string_view::npos) {
            line.text = std::string(text.substr(start));
            start = text.size();
        } else {
            size_t end = lf;
            if (end > start && text[end - 1] == '\r') {
                --end;
                line.ending = "\r\n";
            } else {
                line.ending = "\n";
            }
            if (!sawEnding) {
                d.m_newline = line.ending; // new lines follow the file's own style
                sawEnding = true;
            }
            line.text = std::string(text.substr(start, end - start));
            start = lf + 1;
        }
        d.m_lines.push_back(std::move(line));
    }
    return d;
}

std::string ProfileDocument::text() const
{
    std::string s;
    for (const Line &l : m_lines) {
        s += l.text;
        s += l.ending;
    }
    return s;
}

// The first match wins: when a name occurs twice, reads and setValue use only the first section.
size_t ProfileDocument::findSection(std::string_view section) const
{
    const std::string_view want = trim(section);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        auto name = headerName(m_lines[i].text);
        if (name && equalNoCase(*name, want))
            return i;
    }
    return npos;
}

// One past the section's last line: the index of the next header, or the line count.
size_t ProfileDocument::sectionEnd(size_t header) const
{
    size_t i = header + 1;
    while (i < m_lines.size() && !headerName(m_lines[i].text))
        ++i;
    return i;
}

// The header must be a valid index from findSection, not npos.
size_t ProfileDocument::findKey(size_t header, std::string_view key) const
{
    const std::string_view want = trim(key);
    const size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        auto k = entryKey(m_lines[i].text);
        if (k && equalNoCase(*k, want))
            return i;
    }
    return npos;
}

// An empty result means that the entry is missing; a key with nothing after '=' gives an empty
// string instead.
std::optional<std::string> ProfileDocument::value(std::string_view section, std::string_view key) const
{
    const size_t h = findSection(section);
    if (h == npos)
        return std::nullopt;
    const size_t k = findKey(h, key);
    if (k == npos)
        return std::nullopt;
    return entryValue(m_lines[k].text);
}

bool ProfileDocument::hasSection(std::string_view section) const { return findSection(section) != npos; }

std::vector<std::string> ProfileDocument::sectionNames() const
{
    std::vector<std::string> names;
    for (const Line &l : m_lines)
        if (auto n = headerName(l.text))
            names.emplace_back(*n);
    return names;
}

std::vector<std::string> ProfileDocument::keyNames(std::string_view section) const
{
    std::vector<std::string> names;
    const size_t h = findSection(section);
    if (h == npos)
        return names;
    const size_t end = sectionEnd(h);
    for (size_t i = h + 1; i < end; ++i)
        if (auto k = entryKey(m_lines[i].text))
            names.emplace_back(*k);
    return names;
}

void ProfileDocument::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    value = oneLine(value);
    const std::string_view name = trim(key);
    size_t h = findSection(section);
    // If the last line lacks an ending it is given one first, or the new header would be joined to
    // it.
    if (h == npos) {
        // A new section goes at the end, after a blank line when the file has text.
        if (!m_lines.empty() && m_lines.back().ending.empty())
            m_lines.back().ending = m_newline;
        if (!m_lines.empty() && !trim(m_lines.back().text).empty())
            m_lines.push_back({"", m_newline});
        m_lines.push_back({"[" + std::string(trim(section)) + "]", m_newline});
        m_lines.push_back({std::string(name) + "=" + std::string(value), m_newline});
        return;
    }
    const size_t k = findKey(h, key);
    if (k != npos) {
        // Keep the spelling of the key as the file has it.
        std::string_view line = m_lines[k].text;
        // Everything up to and including '=' stays, and so does the line's ending: setting "Size
        // =4" to 8 gives "Size =8". Blanks and quotes after the '=' are replaced along with the
        // old value.
        const size_t eq = line.find('=');
        m_lines[k].text = std::string(line.substr(0, eq + 1)) + std::string(value);
        return;
    }
    // A new key goes after the section's last line that is neither blank nor a comment,
    // so that comments and blank lines before the next section stay with it.
    size_t at = h + 1;
    const size_t end = sectionEnd(h);
    // In a section made of header, "x=1", blank line and comment, at ends just below "x=1". If
    // there are no entries it stays directly under the header.
    for (size_t i = h + 1; i < end; ++i)
        if (!trim(m_lines[i].text).empty() && !isComment(m_lines[i].text))
            at = i + 1;
    // The line above may be the last one of a file without a final break; the new entry needs a
    // line of its own.
    if (m_lines[at - 1].ending.empty())
        m_lines[at - 1].ending = m_newline;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at),
                   Line{std::string(name) + "=" + std::string(value), m_newline});
}

bool ProfileDocument::removeKey(std::string_view section, std::string_view key)
{
    const size_t h = findSection(section);
    if (h == npos)
        return false;
    bool removed = false;
    // Searches again after each erase, because the indexes have shifted. This removes duplicates
    // of the key too, but only in the first section of that name.
    for (size_t k = findKey(h, key); k != npos; k = findKey(h, key)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(k));
        removed = true;
    }
    return removed;
}

bool ProfileDocument::removeSection(std::string_view section)
{
    bool removed = false;
    // Unlike removeKey this reaches all sections of the name, each with its comments and blank
    // lines up to the next header.
    for (size_t h = findSection(section); h != npos; h = findSection(section)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(h),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd(h)));
        removed = true;
    }
    return removed;
}

// ---- Files ------------------------------------------------------------------------------

bool WriteFileSafely(const std::string &path, std::string_view content, unsigned newFileMode,
                     const std::function<bool(const std::string &target)> &beforeReplace)
{
    // Write through a symbolic link to the file it names, as an in-place write would.
    std::string target = path;
    char resolved[PATH_MAX];
    struct stat lst {};
    // If the link cannot be resolved, target stays the given path.
    if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && realpath(path.c_str(), resolved))
        target = resolved;

    const std::string dir = parentDirectory(target);
    if (!makeDirectories(dir))
        return false;
    // The temporary file must be in the target's directory, since rename works only within one
    // file system. The rename swaps the whole file at once, so a reader sees either the old
    // content or the new, never a part.
    std::string tmp = target + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;
    bool ok = true;
    const char *p = content.data();
    size_t left = content.size();
    while (ok && left > 0) {
        // One write may take fewer bytes than asked, so p and left move on by what was taken. An
        // interrupted call is repeated.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so a reason is supplied for the caller.
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            ok = false;
        else {
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    // mkstemp makes the file readable and writable by its owner only. It takes over the mode of
    // the file it replaces, or newFileMode if there is none.
    struct stat st {};
    if (ok)
        ok = fchmod(fd, stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(newFileMode)) == 0;
    // The data must be on disk before the rename, or a crash could leave the name pointing at an
    // incomplete file.
    ok = ok && fsync(fd) == 0;
    // Close stands on the left of && so that it runs even after an earlier failure.
    ok = (::close(fd) == 0) && ok;
    // Called when the new content is complete but the target is still the old one. Returning false
    // cancels the replacement and removes the temporary file.
    if (ok && beforeReplace)
        ok = beforeReplace(target);
    if (ok)
        ok = rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        // The caller may tell the user why (no space left, no permission): keep the reason.
        const int reason = errno;
        unlink(tmp.c_str());
        errno = reason;
        return false;
    }
    // Make the rename itself durable.
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    // A failure here is not reported, as the new file is already in place.
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::string SettingsDirectory()
{
    // The places are tried in order. This one is used as it is, while the ones below get a
    // subdirectory added.
    const char *home = std::getenv("QUAVERLY_HOME");
    if (home && *home)
        return home;
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') // relative values are to be ignored
        return std::string(xdg) + "/quaverly";
    const char *user = std::getenv("HOME");
    std::string base;
    if (user && *user)
        base = user;
    else if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir)
        base = pw->pw_dir;
    return base + "/.config/quaverly";
}

std::string SettingsFilePath() { return SettingsDirectory() + "/quaverly.ini"; }

bool DeleteProfileKey(const char *section, const char *key, const char *file)
{
    // The key has to be checked here: passing null on would delete the whole section.
    return section && key && WritePrivateProfileString(section, key, nullptr, file) != 0;
}

bool DeleteProfileSection(const char *section, const char *file)
{
    return section && WritePrivateProfileString(section, nullptr, nullptr, file) != 0;
}

std::string GetProfileText(const char *section, const char *key, const char *defaultValue, const char *file)
{
    if (!section || !key || !file)
        return defaultValue ? defaultValue : "";
    auto v = loadDocument(file).value(section, key);
    return v ? *v : std::string(defaultValue ? defaultValue : "");
}

ProfileBatch::ProfileBatch(const char *file)
{
    // With another batch already open this object owns nothing, and its commit() returns true
    // without doing anything.
    if (g_batch || !file)
        return;
    g_batch = new Batch{file, ProfileDocument::fromText(readFile(file)), false};
    m_owner = true;
}

ProfileBatch::~ProfileBatch()
{
    if (!m_owner)
        return;
    // The result is lost here, so a caller who must know whether the file was written calls
    // commit() before the batch goes out of scope.
    commit();
    delete g_batch;
    g_batch = nullptr;
}

bool ProfileBatch::commit()
{
    // m_owner is tested first because g_batch may be null for an object that owns nothing.
    if (!m_owner || !g_batch->dirty)
        return true;
    // On failure dirty stays set, so a later commit tries again.
    if (!WriteFileSafely(g_batch->file, g_batch->doc.text()))
        return false;
    g_batch->dirty = false;
    return true;
}

} // namespace platform

using platform::ProfileDocument;

extern "C" int GetPrivateProfileInt(const char *section, const char *key, int defaultValue, const char *file)
{
    if (!section || !key || !file)
        return defaultValue;
    auto v = platform::loadDocument(file).value(section, key);
    if (!v)
        return defaultValue;
    // Takes an optional '-' and then digits, ignoring what follows: "12px" gives 12. "+5", "-" and
    // an empty value give the default.
    const char *p = v->c_str();
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9')
        return defaultValue;
    // Digits beyond 32 bits wrap, as the classic reader's arithmetic did.
    uint32_t n = 0;
    // Unsigned arithmetic makes the wrap well defined: "4294967297" ends as 1.
    for (; *p >= '0' && *p <= '9'; ++p)
        n = n * 10u + static_cast<uint32_t>(*p - '0');
    if (negative)
        n = 0u - n;
    return static_cast<int>(n);
}

extern "C" int GetPrivateProfileString(const char *section, const char *key, const char *defaultValue,
                                       char *buffer, int size, const char *file)
{
    if (!buffer || size <= 0)
        return 0;
    if (!file) {
        buffer[0] = '\0';
        return 0;
    }
    // A null section lists the section names, and a null key lists the keys of the section; both
    // use the double-zero list format.
    const ProfileDocument doc = platform::loadDocument(file);
    if (!section)
        return platform::copyNameList(doc.sectionNames(), buffer, size);
    if (!key)
        return platform::copyNameList(doc.keyNames(section), buffer, size);
    auto v = doc.value(section, key);
    const std::string text = v ? *v : std::string(defaultValue ? defaultValue : "");
    // Cut to leave room for the terminator: "hello" with size 4 stores "hel" and returns 3.
    const size_t take = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text.data(), take);
    buffer[take] = '\0';
    return static_cast<int>(take);
}

extern "C" int WritePrivateProfileString(const char *section, const char *key, const char *value, const char *file)
{
    if (!section || !file)
        return 0;
    ProfileDocument doc = platform::loadDocument(file);
    const std::string before = doc.text();
    // The key is tested first, so with a null key the whole section goes, whatever value holds.
    if (!key)
        doc.removeSection(section);
    else if (!value)
        doc.removeKey(section, key);
    else
        doc.setValue(section, key, value);
    if (doc.text() == before) {
        // Nothing to change (the value is already there, or what is to be deleted is not):
        // the file is left alone, and a deletion never creates an empty file.
        return 1;
    }
    return platform::storeDocument(file, doc) ? 1 : 0;
}
