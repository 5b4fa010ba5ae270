// What the Audition Patches window decides, without a screen: which port and channel it
// shows, the patch list and number it shows for them from the table of last programs,
// what a chosen patch and the Test chord send, and which engine reports concern it.
// Sequencer thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "patch_names/patch_names.h"
#include "transport/program_table.h"

namespace song {
class Song;
}

namespace windows::audition {

// Control ids of the window's template.
enum : int {
    ID_PATCH_LIST = 1035,
    ID_CHANNEL = 1068,
    ID_CHANNEL_SPIN = 1067,
    ID_PORT = 1049,
    ID_PORT_SPIN = 1048,
    ID_SORT = 1034,
    ID_PATCH = 1135,
    ID_PATCH_SPIN = 1134,
    ID_IGNORE = 1009,
    ID_TEST = 1036,
};
constexpr unsigned kStatusBaseId = 7;

// The keys of the Test chord, sounded at velocity 100 and ended with velocity 0.
constexpr uint8_t kChordKeys[4] = {64, 68, 71, 86};
constexpr uint8_t kChordVelocity = 100;

// What sending needs of the transport.
class AuditionEngine {
public:
    virtual ~AuditionEngine() = default;
    // A pass is playing or recording.
    virtual bool running() const = 0;
    // Opens the engine session when needed, makes port the direct-send port and sends the
    // channel message. False when no session could be opened (nothing is sent then).
    virtual bool sendChannelMessage(int port, uint8_t status, uint8_t data1, uint8_t data2) = 0;
};

class AuditionLogic {
public:
    AuditionLogic(transport::ProgramTable &programs, AuditionEngine &engine, const song::Song &song)
        : m_programs(programs), m_engine(engine), m_song(song)
    {
    }

    int channel() const { return m_channel; }
    int port() const { return m_port; }
    bool chordSounding() const { return m_chordSounding; }
    // Output ports to choose from: at least one.
    static int PortCount(int outputPorts) { return outputPorts > 0 ? outputPorts : 1; }

    // Refills the list for the chosen port and channel and selects the patch last played
    // there. Returns the patch number to show, or nothing (an empty field) when the
    // channel's program is unknown.
    std::optional<int> refresh(sequencer::PatchList &list);
    // The channel or port spin moved (1-based values); the list follows.
    std::optional<int> setChannel(int oneBased, sequencer::PatchList &list);
    std::optional<int> setPort(int oneBased, sequencer::PatchList &list);

    // A name was chosen in the list: it becomes the channel's program and sounds. Returns
    // the number to show, or nothing when the selection names no patch.
    std::optional<int> listChosen(const sequencer::PatchList &list);
    // A patch number was typed or stepped (shown numbers start at PatchBse): the program
    // without bank becomes the channel's, is selected in the list and sounds.
    void numberChosen(int shownNumber, sequencer::PatchList &list);
    // "Sort by Name": toggles the setting and refills the list keeping its selection.
    void toggleSort(sequencer::PatchList &list);

    // The Test button held (on) or let go (off). A chord starts only while no pass plays;
    // it ends only if it sounds.
    void chord(bool on);

    // An engine report passed on by the transport (1127 played, 1129 echoed; the table has
    // taken it already): the number to show when it is a program change of the chosen port
    // and channel, after selecting it in the list.
    std::optional<int> tracked(unsigned message, int32_t displayRecord, int outputPorts, sequencer::PatchList &list);

private:
    void send(uint16_t patch);
    std::optional<int> shownNumber(uint16_t patch) const;

    transport::ProgramTable &m_programs;
    AuditionEngine &m_engine;
    const song::Song &m_song;
    int m_channel = 0;
    int m_port = 0;
    bool m_chordSounding = false;
};

} // namespace windows::audition
