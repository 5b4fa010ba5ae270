// ALSA sequencer and JACK ports through RtMidi. Port names drop the client and port
// numbers ("Synth:Synth MIDI 1 128:0" becomes "Synth:Synth MIDI 1"), because the
// numbers change from boot to boot and saved configurations identify devices by name.
#include <jack/jack.h>
#include <RtMidi.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <mutex>

#include "system_backends.h"

namespace tonewire {
namespace {

std::string stableName(std::string name)
{
    // Trailing " <client>:<port>" as the ALSA back end appends it.
    size_t sp = name.rfind(' ');
    if (sp != std::string::npos) {
        std::string tail = name.substr(sp + 1);
        size_t colon = tail.find(':');
        bool numeric = colon != std::string::npos && colon > 0 && colon + 1 < tail.size();
        for (size_t i = 0; numeric && i < tail.size(); ++i)
            if (i != colon && !std::isdigit(static_cast<unsigned char>(tail[i])))
                numeric = false;
        if (numeric)
            name.erase(sp);
    }
    if (name.size() > 31)
        name.resize(31);
    return name;
}

class RtOutput : public OutputDevice {
public:
    explicit RtOutput(std::unique_ptr<RtMidiOut> out) : m_out(std::move(out)) {}
    int shortMsg(uint32_t message) override
    {
        unsigned char b[3] = {static_cast<unsigned char>(message), static_cast<unsigned char>(message >> 8),
                              static_cast<unsigned char>(message >> 16)};
        size_t len = (b[0] & 0xF0) == 0xC0 || (b[0] & 0xF0) == 0xD0 || b[0] == 0xF1 || b[0] == 0xF3 ? 2
                     : b[0] >= 0xF4                                                                ? 1
                                                                                                   : 3;
        return send(b, len);
    }
    int longMsg(const uint8_t *data, size_t size) override { return send(data, size); }

private:
    int send(const unsigned char *data, size_t size)
    {
        try {
            m_out->sendMessage(data, size);
            return kDriverOk;
        } catch (const RtMidiError &) {
            return kDriverError;
        }
    }
    std::unique_ptr<RtMidiOut> m_out;
};

class RtInput : public InputDevice {
public:
    RtInput(std::unique_ptr<RtMidiIn> in, InputSink *sink) : m_in(std::move(in)), m_sink(sink)
    {
        // SysEx, MIDI clock and time code are wanted (recording and following another
        // device); active sensing is not.
        m_in->ignoreTypes(false, false, true);
        m_in->setErrorCallback(&RtInput::error, this);
        m_in->setCallback(&RtInput::callback, this);
    }
    ~RtInput() override
    {
        try {
            m_in->cancelCallback();
            m_in->closePort();
        } catch (const RtMidiError &) {
        }
    }

private:
    static void callback(double delta, std::vector<unsigned char> *message, void *self)
    {
        auto *me = static_cast<RtInput *>(self);
        me->m_elapsed += delta;
        if (message && !message->empty())
            me->m_sink->received(message->data(), message->size(), static_cast<uint32_t>(me->m_elapsed * 1000.0));
    }
    // The driver's warnings while receiving (garbled or overflowing input).
    static void error(RtMidiError::Type, const std::string &, void *self)
    {
        auto *me = static_cast<RtInput *>(self);
        me->m_sink->invalid(static_cast<uint32_t>(me->m_elapsed * 1000.0));
    }
    std::unique_ptr<RtMidiIn> m_in;
    InputSink *m_sink;
    double m_elapsed = 0;
};

class RtBackend : public Backend {
public:
    explicit RtBackend(RtMidi::Api api) : m_api(api) {}
    const char *name() const override { return m_api == RtMidi::UNIX_JACK ? "jack" : "alsa"; }
    std::vector<DeviceCaps> outputs() override { return list<RtMidiOut>(); }
    std::vector<DeviceCaps> inputs() override { return list<RtMidiIn>(); }

    int openOutput(size_t index, std::unique_ptr<OutputDevice> &out) override
    {
        try {
            auto o = std::make_unique<RtMidiOut>(m_api, "Tonewire");
            if (index >= o->getPortCount())
                return kDriverBadDevice;
            o->openPort(static_cast<unsigned>(index), "Tonewire Out");
            out = std::make_unique<RtOutput>(std::move(o));
            return kDriverOk;
        } catch (const RtMidiError &) {
            return kDriverError;
        }
    }
    int openInput(size_t index, InputSink *sink, std::unique_ptr<InputDevice> &out) override
    {
        try {
            auto i = std::make_unique<RtMidiIn>(m_api, "Tonewire");
            if (index >= i->getPortCount())
                return kDriverBadDevice;
            i->openPort(static_cast<unsigned>(index), "Tonewire In");
            out = std::make_unique<RtInput>(std::move(i), sink);
            return kDriverOk;
        } catch (const RtMidiError &) {
            return kDriverError;
        }
    }

private:
    template <typename T> std::vector<DeviceCaps> list()
    {
        std::vector<DeviceCaps> caps;
        try {
            T port(m_api, "Tonewire");
            unsigned n = port.getPortCount();
            for (unsigned i = 0; i < n; ++i)
                caps.push_back(DeviceCaps{stableName(port.getPortName(i)), false, 0xFFFF});
        } catch (const RtMidiError &) {
            caps.clear();
        }
        return caps;
    }
    RtMidi::Api m_api;
};

// RtMidi's own error printing would go to stderr on every failed probe.
void quietErrors(RtMidiError::Type, const std::string &, void *) {}

bool alsaSequencerAnswers()
{
    // Without the sequencer device RtMidi would only print an error and throw.
    if (::access("/dev/snd/seq", R_OK | W_OK) != 0)
        return false;
    try {
        RtMidiOut probe(RtMidi::LINUX_ALSA, "Tonewire probe");
        probe.setErrorCallback(&quietErrors, nullptr);
        (void)probe.getPortCount();
        return true;
    } catch (const RtMidiError &) {
        return false;
    }
}

// RtMidi's JACK back end crashes when it opens a port without a server, so ask libjack
// first, never letting it start a server of its own.
bool jackServerAnswers()
{
    jack_status_t status;
    jack_client_t *client = jack_client_open("tonewire-probe", JackNoStartServer, &status);
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

void silentJackError(const char *) {}

} // namespace

std::vector<std::unique_ptr<Backend>> makeRtMidiBackends()
{
    std::vector<std::unique_ptr<Backend>> list;
    if (alsaSequencerAnswers())
        list.push_back(std::make_unique<RtBackend>(RtMidi::LINUX_ALSA));
    jack_set_error_function(&silentJackError);
    jack_set_info_function(&silentJackError);
    if (jackServerAnswers())
        list.push_back(std::make_unique<RtBackend>(RtMidi::UNIX_JACK));
    return list;
}

} // namespace tonewire
