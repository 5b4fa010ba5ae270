// Patch (program) names: the patch-name sets carried as resources by the controls library,
// which set serves each channel of each output port (from the settings file), the name
// of a program as shown everywhere, the patch lists of the dialogs, and the report of
// patches the output devices could not cache. Headless: resources, the engine and the
// list controls come in through the interfaces below. Window thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sequencer {

// One named program of a set. A patch value is program | bank << 8; bank 0xFF = none.
struct PatchEntry {
    uint8_t program;
    uint8_t bank;
    const char *name; // points into the resource
};

struct PatchNameSet {
    std::string name;
    std::vector<PatchEntry> entries;
};

constexpr uint8_t kNoBank = 0xFF;
constexpr unsigned kFirstPatchSet = 10100; // resource numbers of the sets, upwards
constexpr int kMaxPatchSets = 64;
constexpr int kPatchPorts = 16;
constexpr int kPatchChannels = 16;

// Finds the set resource numbered id: its bytes (valid for the whole run) and size, or
// null when there is none.
using PatchSetLookup = std::function<const uint8_t *(unsigned id, size_t *size)>;

// What the patch names need of the engine.
class PatchEngine {
public:
    virtual ~PatchEngine() = default;
    virtual int outputPortCount() = 0;
    // The device name of an output port (at most 111 characters).
    virtual std::string outputDeviceName(int port) = 0;
    // The port's patch-cache table: 128 requested 16-bit words (bytes 0-255) and 128
    // loaded words (bytes 256-511) of 1,024 bytes. False when the port has none.
    virtual bool patchCacheTable(int port, uint8_t *table, size_t size) = 0;
    // Clears the engine's last error.
    virtual void clearLastError() = 0;
};

// A list control that shows patch names (a list box in the dialogs).
class PatchList {
public:
    virtual ~PatchList() = default;
    virtual void setRedraw(bool on) = 0;
    virtual void clear() = 0;
    // Adds in alphabetical order (case ignored), as a sorted list box does.
    virtual void addSorted(const std::string &text) = 0;
    virtual void append(const std::string &text) = 0;
    virtual int count() const = 0;
    virtual std::string text(int index) const = 0;
    virtual void setCurrent(int index) = 0; // -1: nothing selected
    virtual int current() const = 0;
};

// A PatchList over a vector of texts, for headless use and tests.
class TextPatchList : public PatchList {
public:
    void setRedraw(bool on) override { redraw = on; }
    void clear() override { items.clear(), selected = -1; }
    void addSorted(const std::string &text) override;
    void append(const std::string &text) override { items.push_back(text); }
    int count() const override { return static_cast<int>(items.size()); }
    std::string text(int index) const override { return items.at(static_cast<size_t>(index)); }
    void setCurrent(int index) override { selected = index; }
    int current() const override { return selected; }

    std::vector<std::string> items;
    int selected = -1;
    bool redraw = true;
};

// Parses one set resource (name, entries of program, bank and name, 0xFF at the end).
// False when the bytes end before the set does.
bool ParsePatchNameSet(const uint8_t *bytes, size_t size, PatchNameSet &out);

// Loads the sets on the first call (resources kFirstPatchSet upwards until one is
// missing, at most 64), then assigns a set to every channel of every output port from the
// sections "<device name> Patches" of the settings file, keys Chan1 ... Chan16: a set's
// name, "Numbers" for none, anything else (or nothing) for the first set. Without output
// ports, port 0 gets the first set on all channels. Called at start and after the MIDI
// devices were configured again.
void LoadPatchNames(const PatchSetLookup &lookup, PatchEngine &engine);
// Forgets the loaded sets and assignments (tests).
void ResetPatchNames();

const std::vector<PatchNameSet> &LoadedPatchSets();
// The set serving a port's channel (0-15 each), or null: numbers only.
const PatchNameSet *PatchSetFor(int port, int channel);

// The text of a patch value: with number "n:" first (program + PatchBse). Copies the name
// cut to the buffer and returns 1 when the set has the program and bank; otherwise gives
// "n" with number or "Patch #n" without, and returns 0.
int PatchNameText(int port, int channel, uint16_t patch, char *buffer, int size, bool withNumber);
std::string PatchNameString(int port, int channel, uint16_t patch, bool withNumber);

// Fills a list with the names of the port's channel's set (sorted when SortPatch is on,
// else in the set's order) and selects the patch.
void FillPatchList(PatchList &list, int port, int channel, uint16_t patch);
// Selects the item named as the patch; clears the selection when there is none.
void SelectPatchInList(PatchList &list, int port, int channel, uint16_t patch);
// The patch value of the selected name, or -1 when nothing is selected or it is unknown.
int ReadSelectedPatch(const PatchList &list, int port, int channel);

// The report text for one port's cache table: "Couldn't load the following patches:"
// and " n" for every program whose loaded word differs from the requested one; empty
// when none does.
std::string PatchCacheReportText(const uint8_t *table, size_t size, int patchBase);
// When WarnCache is on, shows the report of every output port that has a cache table and
// missed patches; then clears the engine's last error.
void ReportPatchCache(PatchEngine &engine);

} // namespace sequencer
