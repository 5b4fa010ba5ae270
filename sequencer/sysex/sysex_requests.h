// The System Exclusive request list: named request messages (an instrument sends its bulk
// dump when it receives the matching request) kept in the "SysExecs" section of the
// settings file, starting from a built-in list, and the working list that the Customize
// dialog edits. No toolkit here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sysex {

constexpr const char *kRequestSection = "SysExecs";
constexpr const char *kFrontPanel = "<Front Panel>";
// A title holds at most 32 characters; a request read for sending at most 127 bytes; one
// typed in the Customize dialog at most 128 bytes.
constexpr int kTitleChars = 32;
constexpr size_t kMaxRequestBytes = 127;
constexpr size_t kMaxTypedRequestBytes = 128;
constexpr int kTypedRequestChars = 128;
// Characters of a `Send%03d` value that are looked at.
constexpr int kSendChars = 255;

struct RequestEntry {
    std::string name; // "?" when the key is missing
    std::string send; // upper-case hexadecimal pairs without separators; "?" when missing
};

// The built-in list (string table entries 10000-10044 of the program): 22 requests.
const std::vector<RequestEntry> &BuiltinRequests();

// Replaces the whole section by the built-in list; returns the number of entries (22).
int WriteBuiltinRequests(const std::string &settingsFile);

// The entries 1..NumSysExec of the section, in order; when NumSysExec is absent or 0 the
// built-in list is written first.
std::vector<RequestEntry> ReadRequests(const std::string &settingsFile);

// Replaces the whole section by entries (NumSysExec = their number, then each Name and
// Send in order).
void WriteRequests(const std::string &settingsFile, const std::vector<RequestEntry> &entries);

// The bytes of a stored request: hexadecimal pairs from the start of the text, each pair
// of digits one byte (first digit high). The first character that is not a hexadecimal
// digit ends it (a lone digit before it is dropped): no blanks or comments here. At most
// 127 bytes.
std::vector<uint8_t> RequestBytes(std::string_view send);

// Request bytes of entry `entry` (1-based: the position after "<Front Panel>") as stored
// in the settings file; empty when the entry has none.
std::vector<uint8_t> StoredRequestBytes(const std::string &settingsFile, int entry);

// The list that the Customize dialog edits: entries "title<TAB>HEX" kept in sorted order
// (case-insensitive, as a sorted list box keeps them), one of them current, and the two
// edit fields (title and request as typed) with their modified flags.
class CustomizeList {
public:
    enum class Focus { None, Title, Request };

    // Fills the list from the section (written from the built-in list when empty), makes
    // entry 0 current and loads it into the fields.
    void open(const std::string &settingsFile);
    // For tests and the dialog: starts from these entries ("title\tHEX" texts).
    void openEntries(std::vector<std::string> entries);

    const std::vector<std::string> &entries() const { return m_entries; }
    int current() const { return m_current; }
    int selection() const { return m_selection; }
    const std::string &titleField() const { return m_title; }
    const std::string &requestField() const { return m_request; }
    bool modified() const { return m_titleModified || m_requestModified; }

    // What the user typed into a field (sets its modified flag).
    void typeTitle(std::string text);
    void typeRequest(std::string text);
    // A click in the list: the selection moves, then commit and load run.
    bool select(int index);

    // Stores the fields into the current entry when either was modified. False when the
    // typed entry is invalid (no request bytes or an empty title): the current entry is
    // selected again and focus() says which field to correct.
    bool commit();
    // Commit, then load the current entry into the fields.
    bool commitAndLoad();
    // "&New": commit, then an empty entry at the top becomes current. False when the
    // commit failed.
    bool newEntry();
    // "&Delete": deletes the current entry. False when there is none.
    bool deleteEntry();
    // "Ok": commit; then the entries as they are to be written. False when the commit
    // failed (the dialog stays).
    bool finish(std::vector<RequestEntry> &out);

    Focus focus() const { return m_focus; }

    // Splits "title\tHEX" into its parts.
    static RequestEntry split(const std::string &entry);

private:
    void load();
    int insertSorted(std::string text);

    std::vector<std::string> m_entries;
    int m_current = 0;
    int m_selection = -1;
    std::string m_title, m_request;
    bool m_titleModified = false, m_requestModified = false;
    Focus m_focus = Focus::None;
};

} // namespace sysex
