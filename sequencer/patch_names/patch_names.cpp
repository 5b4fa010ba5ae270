/*
 * Turns patch-name resources and the settings file into the names shown for programs.
 * LoadPatchNames fills one shared state with the parsed sets and a table of set indexes per port
 * and channel. The text and list functions reach that table through PatchSetFor, so before a load
 * they find no set and fall back to numbers or an empty list. The cache report stands apart: it
 * compares two word tables from the engine and needs the settings but not the loaded sets.
 */
#include "sequencer/patch_names/patch_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/messages.h"
#include "platform/profile.h"
#include "sequencer/settings/settings.h"

namespace sequencer {

namespace {

struct PatchNameState {
    std::vector<PatchNameSet> sets;
    // Becomes true after the first search even when no set was found, so later loads only redo the
    // assignment.
    bool loaded = false;
    // Index into sets per port and channel; -1 = numbers only.
    int assignment[kPatchPorts][kPatchChannels];
    // Zero would be a valid index into sets, which is still empty here, so the table has to start
    // at -1.
    PatchNameState() { std::fill(&assignment[0][0], &assignment[0][0] + kPatchPorts * kPatchChannels, -1); }
};

PatchNameState &state()
{
    static PatchNameState s;
    return s;
}

constexpr const char *kNumbers = "Numbers";
constexpr size_t kCacheTableBytes = 1024;

// Case-blind comparison of the sorted list box.
int compareNoCase(const std::string &a, const std::string &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Unsigned values make bytes above 127 sort after the ASCII letters; only A-Z are folded.
        int x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return x - y;
    }
    // With equal beginnings the shorter text comes first: "Kit" before "Kit 2".
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

const PatchEntry *findEntry(const PatchNameSet *set, uint16_t patch)
{
    if (!set)
        return nullptr;
    // 0xFF05 splits into program 5 and bank 0xFF. Both must match, so 0x0005 does not find an
    // entry stored without a bank.
    const uint8_t program = patch & 0xFF, bank = patch >> 8;
    for (const PatchEntry &e : set->entries)
        if (e.program == program && e.bank == bank)
            return &e;
    return nullptr;
}

} // namespace

void TextPatchList::addSorted(const std::string &text)
{
    // Needs items already in this order. A text equal to existing ones goes after them, so
    // duplicates keep their order of arrival.
    auto at = std::upper_bound(items.begin(), items.end(), text,
                               [](const std::string &a, const std::string &b) { return compareNoCase(a, b) < 0; });
    items.insert(at, text);
}

bool ParsePatchNameSet(const uint8_t *bytes, size_t size, PatchNameSet &out)
{
    // Cleared first, so a failed parse leaves no old data but may leave the name and the entries
    // read so far; use out only on true.
    out = PatchNameSet();
    if (!bytes)
        return false;
    const char *text = reinterpret_cast<const char *>(bytes);
    const auto *nameEnd = static_cast<const uint8_t *>(std::memchr(bytes, 0, size));
    if (!nameEnd)
        return false;
    out.name.assign(text, static_cast<size_t>(nameEnd - bytes));
    size_t at = static_cast<size_t>(nameEnd - bytes) + 1;
    // 0xFF ends the set only where a program number is expected; as the bank of an entry it is
    // ordinary data.
    while (at < size && bytes[at] != 0xFF) {
        // Program, bank and at least the name's zero byte must fit. This also keeps size - at - 2
        // below from wrapping around.
        if (at + 2 >= size)
            return false;
        const auto *end = static_cast<const uint8_t *>(std::memchr(bytes + at + 2, 0, size - at - 2));
        if (!end)
            return false;
        // The entry keeps a pointer into bytes, so the resource must outlive the set.
        out.entries.push_back({bytes[at], bytes[at + 1], text + at + 2});
        at = static_cast<size_t>(end - bytes) + 1;
    }
    return at < size; // the end byte was found
}

void ResetPatchNames() { state() = PatchNameState(); }

const std::vector<PatchNameSet> &LoadedPatchSets() { return state().sets; }

void LoadPatchNames(const PatchSetLookup &lookup, PatchEngine &engine)
{
    PatchNameState &s = state();
    if (!s.loaded) {
        for (int k = 0; k < kMaxPatchSets; ++k) {
            size_t size = 0;
            const uint8_t *bytes = lookup ? lookup(kFirstPatchSet + static_cast<unsigned>(k), &size) : nullptr;
            PatchNameSet set;
            // The first missing or malformed set ends the search; higher numbers are not tried.
            if (!bytes || !ParsePatchNameSet(bytes, size, set))
                break;
            s.sets.push_back(std::move(set));
        }
        s.loaded = true;
    }
    const int first = s.sets.empty() ? -1 : 0;
    // Clears ports that are gone since the last load; otherwise they would keep their old sets.
    std::fill(&s.assignment[0][0], &s.assignment[0][0] + kPatchPorts * kPatchChannels, -1);
    const int ports = std::min(engine.outputPortCount(), kPatchPorts);
    if (ports <= 0) {
        std::fill(std::begin(s.assignment[0]), std::end(s.assignment[0]), first);
        return;
    }
    const std::string file = platform::SettingsFilePath();
    for (int p = 0; p < ports; ++p) {
        // The section follows the device name, so a device keeps its choices when its port number
        // changes.
        const std::string section = engine.outputDeviceName(p).substr(0, 111) + " Patches";
        for (int c = 0; c < kPatchChannels; ++c) {
            const std::string key = "Chan" + std::to_string(c + 1);
            char value[256];
            GetPrivateProfileString(section.c_str(), key.c_str(), "", value, sizeof value, file.c_str());
            int chosen = first;
            // Tested before the sets, so this word means no set even if a set had the same name.
            if (std::strcmp(value, kNumbers) == 0) {
                chosen = -1;
            } else {
                // The match is exact, including case; an unknown name leaves chosen at the first
                // set.
                for (size_t i = 0; i < s.sets.size(); ++i)
                    if (s.sets[i].name == value) {
                        chosen = static_cast<int>(i);
                        break;
                    }
            }
            s.assignment[p][c] = chosen;
        }
    }
}

const PatchNameSet *PatchSetFor(int port, int channel)
{
    if (port < 0 || port >= kPatchPorts || channel < 0 || channel >= kPatchChannels)
        return nullptr;
    // The index stays valid because sets does not change after the first load until
    // ResetPatchNames, which drops sets and indexes together. Pointers returned here end at that
    // reset too.
    const int i = state().assignment[port][channel];
    return i < 0 ? nullptr : &state().sets[static_cast<size_t>(i)];
}

int PatchNameText(int port, int channel, uint16_t patch, char *buffer, int size, bool withNumber)
{
    if (!buffer || size <= 0)
        return 0;
    // Only the program is numbered, never the bank: 0xFF05 with base 1 gives 6.
    const int number = (patch & 0xFF) + Settings().editor.PatchBse;
    const PatchEntry *e = findEntry(PatchSetFor(port, channel), patch);
    if (e) {
        if (withNumber)
            std::snprintf(buffer, static_cast<size_t>(size), "%d:%s", number, e->name);
        else
            std::snprintf(buffer, static_cast<size_t>(size), "%s", e->name);
        // Still 1 when snprintf had to cut the name; the result tells whether a name was found,
        // not whether it fitted.
        return 1;
    }
    if (withNumber)
        std::snprintf(buffer, static_cast<size_t>(size), "%d", number);
    else
        std::snprintf(buffer, static_cast<size_t>(size), "Patch #%d", number);
    return 0;
}

std::string PatchNameString(int port, int channel, uint16_t patch, bool withNumber)
{
    char buf[160];
    PatchNameText(port, channel, patch, buf, sizeof buf, withNumber);
    return buf;
}

void FillPatchList(PatchList &list, int port, int channel, uint16_t patch)
{
    list.setRedraw(false);
    list.clear();
    if (const PatchNameSet *set = PatchSetFor(port, channel)) {
        const bool sorted = Settings().editor.SortPatch != 0;
        for (const PatchEntry &e : set->entries) {
            if (sorted)
                list.addSorted(e.name);
            else
                list.append(e.name);
        }
    }
    list.setRedraw(true);
    // Selecting comes last because the row depends on the finished order of the list.
    SelectPatchInList(list, port, channel, patch);
}

void SelectPatchInList(PatchList &list, int port, int channel, uint16_t patch)
{
    int index = -1;
    if (const PatchEntry *e = findEntry(PatchSetFor(port, channel), patch)) {
        // Rows are matched by text, since in a sorted list the row number differs from the entry's
        // place in the set.
        for (int i = 0; i < list.count(); ++i)
            if (list.text(i) == e->name) {
                index = i;
                break;
            }
    }
    list.setCurrent(index);
}

int ReadSelectedPatch(const PatchList &list, int port, int channel)
{
    const int index = list.current();
    const PatchNameSet *set = PatchSetFor(port, channel);
    if (index < 0 || index >= list.count() || !set)
        return -1;
    const std::string name = list.text(index);
    // Goes back from text to value, so it works for either order of the list. Program 5 without a
    // bank gives 0xFF05; among equal names the first entry decides.
    for (const PatchEntry &e : set->entries)
        if (name == e.name)
            return e.program | e.bank << 8;
    return -1;
}

std::string PatchCacheReportText(const uint8_t *table, size_t size, int patchBase)
{
    // Two tables of 128 words take 512 bytes; the last word read, for program 127, is at 510 and
    // 511.
    if (!table || size < 512)
        return {};
    std::string text = "Couldn't load the following patches:";
    bool any = false;
    for (int program = 0; program < 128; ++program) {
        const auto word = [&](size_t at) { return table[at] | table[at + 1] << 8; };
        // For program 5 this compares the words at offsets 10 and 266.
        if (word(2 * static_cast<size_t>(program)) != word(256 + 2 * static_cast<size_t>(program))) {
            text += " " + std::to_string(program + patchBase);
            any = true;
        }
    }
    return any ? text : std::string();
}

void ReportPatchCache(PatchEngine &engine)
{
    // Leaves before clearLastError, so with the warning off the engine's error stays set.
    if (!Settings().editor.WarnCache)
        return;
    const int ports = std::min(engine.outputPortCount(), kPatchPorts);
    for (int p = 0; p < ports; ++p) {
        // Zeroed anew for each port, so nothing carries over from the port before.
        uint8_t table[kCacheTableBytes] = {};
        if (!engine.patchCacheTable(p, table, sizeof table))
            continue;
        const std::string text = PatchCacheReportText(table, sizeof table, Settings().editor.PatchBse);
        if (text.empty())
            continue;
        // Strictly less, to leave room for the terminating zero.
        if (text.size() < static_cast<size_t>(platform::kTextBufferSize)) {
            std::memcpy(platform::TextBuffer(), text.c_str(), text.size() + 1);
            platform::ShowMessage(platform::TextBuffer());
        } else {
            // A list of many programs is longer than the shared text buffer: shown whole
            // rather than cut off.
            if (platform::MessagePresenter *presenter = platform::CurrentMessagePresenter())
                presenter->present(platform::MessageKind::Information, "Quaverly", text.c_str());
            else
                platform::ShowMessage("%s", text.c_str());
        }
    }
    engine.clearLastError();
}

} // namespace sequencer
