/*
 * Moves named request messages between numbered Name and Send keys of a settings section and the
 * dialog's list, and turns their hexadecimal text into bytes. ReadRequests fills
 * CustomizeList::open, which joins each name and request with a tab and sorts the results; commit
 * writes the edit fields back into that list, and finish splits the entries into the form
 * WriteRequests takes. Stored requests meet two readers: RequestBytes accepts bare pairs only,
 * while the dialog's load and commit use the looser ParseHexText. The list index, the selection
 * and the modified flags must stay in step, so operations that could lose an edit run commit
 * first.
 */
#include "sysex/sysex_requests.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <strings.h>

#include "platform/hex_text.h"
#include "platform/profile.h"

namespace sysex {

namespace {

std::string keyName(const char *prefix, int i)
{
    // Four letters, up to ten digits and the terminator take 15 characters, so any positive int
    // fits. Entry 7 gives "Name007"; from 1000 on the number simply gets wider.
    char key[16];
    std::snprintf(key, sizeof key, "%s%03d", prefix, i);
    return key;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Entries compare as a sorted list box compares them: without regard to case.
bool before(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

} // namespace

const std::vector<RequestEntry> &BuiltinRequests()
{
    // Rows 1-12 are data requests (command 11) of Roland instruments: manufacturer 41,
    // device 10, model 16 (MT-32) or 42 (Sound Canvas), a three-byte address, a three-byte
    // size and the Roland checksum. The others ask an FM synthesizer for its banks.
    static const std::vector<RequestEntry> list = {
        {"MT-32 Patch Memory", "F04110161105000003000078F7"},
        {"MT-32 System Area", "F04110161110000000001759F7"},
        {"MT-32 Timbre Area", "F04110161108000002000076F7"},
        {"SC Dump All Parts", "F041104211480000001D100BF7"},
        {"SC Chorus Depth", "F041104211490A000002002BF7"},
        {"SC Drum Map Names", "F041104211490E0000001811F7"},
        {"SC Levels", "F04110421149020000020033F7"},
        {"SC PanPot", "F0411042114906000002002FF7"},
        {"SC Play Key Numbers", "F04110421149000000020035F7"},
        {"SC Reverb Depth", "F0411042114908000002002DF7"},
        {"SC Receive Note On/Off", "F041104211490C0000020029F7"},
        {"SC Assign Group Number", "F04110421149040000020031F7"},
        {"FM MIDI Synth SysParm", "F000005B7F011120000018F7"},
        {"FM MIDI Synth Perc Bank", "F000005B7F011110000868F7"},
        {"FM MIDI Synth Perc Map", "F000005B7F01111100005EF7"},
        {"FM MIDI Synth Perc", "F000005B7F011110000A44F7"},
        {"FM MIDI Synth Bank 1", "F000005B7F011100001800F7"},
        {"FM MIDI Synth Bank 2", "F000005B7F011101001800F7"},
        {"FM MIDI Synth Bank 3", "F000005B7F011102001800F7"},
        {"FM MIDI Synth Bank 4", "F000005B7F011103001800F7"},
        {"FM MIDI Synth Bank 5", "F000005B7F011104001800F7"},
        {"FM MIDI Synth All Banks", "F000005B7F011100007800F7"},
    };
    return list;
}

void WriteRequests(const std::string &settingsFile, const std::vector<RequestEntry> &entries)
{
    const char *file = settingsFile.c_str();
    // One rewrite of the file for the whole section.
    platform::ProfileBatch batch(file);
    // Deleting first matters when the list shrinks: going from 22 entries to 5 would otherwise
    // leave Name006 to Name022 and their Send keys behind.
    platform::DeleteProfileSection(kRequestSection, file);
    WritePrivateProfileString(kRequestSection, "NumSysExec", std::to_string(entries.size()).c_str(), file);
    for (size_t i = 0; i < entries.size(); ++i) {
        WritePrivateProfileString(kRequestSection, keyName("Name", int(i + 1)).c_str(), entries[i].name.c_str(), file);
        WritePrivateProfileString(kRequestSection, keyName("Send", int(i + 1)).c_str(), entries[i].send.c_str(), file);
    }
    batch.commit();
}

int WriteBuiltinRequests(const std::string &settingsFile)
{
    WriteRequests(settingsFile, BuiltinRequests());
    return int(BuiltinRequests().size());
}

std::vector<RequestEntry> ReadRequests(const std::string &settingsFile)
{
    const char *file = settingsFile.c_str();
    int count = GetPrivateProfileInt(kRequestSection, "NumSysExec", 0, file);
    // A negative count is treated like an absent one, which also keeps the conversion to size_t
    // below from becoming huge.
    if (count <= 0)
        count = WriteBuiltinRequests(settingsFile);
    std::vector<RequestEntry> list;
    list.reserve(size_t(count));
    // The buffer sizes do the cutting: a longer name comes back as its first 32 characters, a
    // longer request as its first 255.
    char name[kTitleChars + 1];
    char send[kSendChars + 1];
    for (int i = 1; i <= count; ++i) {
        GetPrivateProfileString(kRequestSection, keyName("Name", i).c_str(), "?", name, sizeof name, file);
        GetPrivateProfileString(kRequestSection, keyName("Send", i).c_str(), "?", send, sizeof send, file);
        list.push_back({name, send});
    }
    return list;
}

std::vector<uint8_t> RequestBytes(std::string_view send)
{
    std::vector<uint8_t> bytes;
    // Written as i + 1 < size so that an empty text cannot wrap below zero. For "F041F" the loop
    // ends at i = 4, which drops the lone last digit.
    for (size_t i = 0; i + 1 < send.size() && bytes.size() < kMaxRequestBytes; i += 2) {
        const int high = hexDigit(send[i]), low = hexDigit(send[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.push_back(uint8_t(high << 4 | low));
    }
    return bytes;
}

std::vector<uint8_t> StoredRequestBytes(const std::string &settingsFile, int entry)
{
    char send[kSendChars + 1];
    // The "?" of a missing key is a single character and never forms a pair, so such an entry
    // gives no bytes.
    GetPrivateProfileString(kRequestSection, keyName("Send", entry).c_str(), "?", send, sizeof send,
                            settingsFile.c_str());
    return RequestBytes(send);
}

RequestEntry CustomizeList::split(const std::string &entry)
{
    const size_t tab = entry.find('\t');
    // A text without a tab counts as a title with an empty request. Only the first tab divides, so
    // later ones would stay in the request.
    if (tab == std::string::npos)
        return {entry, ""};
    return {entry.substr(0, tab), entry.substr(tab + 1)};
}

int CustomizeList::insertSorted(std::string text)
{
    // upper_bound puts a text after those that compare equal, so duplicates keep their order of
    // arrival. The index is taken before the insert, which invalidates the iterator.
    const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), text, before);
    const int index = int(at - m_entries.begin());
    m_entries.insert(at, std::move(text));
    return index;
}

void CustomizeList::openEntries(std::vector<std::string> entries)
{
    m_entries.clear();
    for (auto &e : entries)
        insertSorted(std::move(e));
    // Stays 0 even for an empty list; load then finds no such entry and blanks both fields.
    m_current = 0;
    m_selection = m_entries.empty() ? -1 : 0;
    m_focus = Focus::None;
    load();
}

void CustomizeList::open(const std::string &settingsFile)
{
    std::vector<std::string> texts;
    for (const RequestEntry &e : ReadRequests(settingsFile)) {
        // The request as it is stored, in what remains of a 256-character entry.
        std::string text = e.name + '\t' + e.send;
        texts.push_back(text.substr(0, 255));
    }
    openEntries(std::move(texts));
}

void CustomizeList::typeTitle(std::string text)
{
    m_title = std::move(text);
    m_titleModified = true;
}

void CustomizeList::typeRequest(std::string text)
{
    m_request = std::move(text);
    m_requestModified = true;
}

void CustomizeList::load()
{
    // An index outside the list, such as the -1 left after the last deletion, gives empty fields
    // instead of an access.
    const bool exists = m_current >= 0 && m_current < int(m_entries.size());
    const RequestEntry e = exists ? split(m_entries[size_t(m_current)]) : RequestEntry{};
    m_title = e.name;
    uint8_t bytes[kMaxTypedRequestBytes];
    const uint32_t n = ParseHexText(e.send.c_str(), bytes, sizeof bytes);
    m_request.clear();
    for (uint32_t i = 0; i < n; ++i) {
        // Two digits, a blank and the terminator. The field therefore ends with a blank, as in "F0
        // F7 ".
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", bytes[i]);
        m_request += pair;
    }
    // Text put into the fields by the program is not a user's edit.
    m_titleModified = m_requestModified = false;
}

bool CustomizeList::commit()
{
    m_focus = Focus::None;
    // Unedited fields are not checked, so an entry with an empty title or unreadable request can
    // stay in the list until someone edits it.
    if (!modified())
        return true;
    uint8_t bytes[kMaxTypedRequestBytes];
    const std::string typed = m_request.substr(0, kTypedRequestChars);
    const uint32_t n = ParseHexText(typed.c_str(), bytes, sizeof bytes);
    const std::string title = m_title.substr(0, kTitleChars);
    if (n == 0 || title.empty()) {
        m_selection = m_current;
        // When both fields are wrong, the request is named first.
        m_focus = n == 0 ? Focus::Request : Focus::Title;
        return false;
    }
    std::string text = title + '\t' + platform::FormatHexText(bytes, n);
    m_titleModified = m_requestModified = false;
    // The old text goes before the new one is inserted, because a changed title may sort elsewhere
    // and m_current would no longer point at it.
    if (m_current >= 0 && m_current < int(m_entries.size()))
        m_entries.erase(m_entries.begin() + m_current);
    m_current = insertSorted(text.substr(0, 255));
    m_selection = m_current;
    return true;
}

bool CustomizeList::commitAndLoad()
{
    // Read before commit, which clears the flags. After a real edit commit has already moved the
    // selection to the stored entry, so a click elsewhere is overridden; only without an edit does
    // the clicked entry become current.
    const bool wasModified = modified();
    if (!commit())
        return false;
    if (!wasModified && m_selection >= 0)
        m_current = m_selection;
    load();
    return true;
}

bool CustomizeList::select(int index)
{
    m_selection = index;
    return commitAndLoad();
}

bool CustomizeList::newEntry()
{
    if (!commit())
        return false;
    // A tab sorts before printable characters, so the entry lands at the top. If an untouched
    // empty entry is already there, the new one goes behind it, and index 0 is still an empty
    // entry.
    insertSorted("\t");
    m_current = 0;
    m_selection = 0;
    load();
    m_focus = Focus::Title;
    return true;
}

bool CustomizeList::deleteEntry()
{
    if (m_current < 0 || m_current >= int(m_entries.size()))
        return false;
    m_entries.erase(m_entries.begin() + m_current);
    // Edits typed into the deleted entry are dropped without being checked.
    m_titleModified = m_requestModified = false;
    // Deleting the last of three entries moves current from 2 to 1; deleting the only one gives
    // -1. The casts keep the size of an empty list from wrapping.
    if (m_current > int(m_entries.size()) - 1)
        m_current = int(m_entries.size()) - 1;
    m_selection = m_current;
    load();
    return true;
}

bool CustomizeList::finish(std::vector<RequestEntry> &out)
{
    // On failure out is left as the caller passed it.
    if (!commit())
        return false;
    out.clear();
    for (const std::string &e : m_entries)
        out.push_back(split(e));
    return true;
}

} // namespace sysex
