/*
 * Opens and drives the MIDI devices within the calling process. An assignment says which device
 * serves each port; openLocked turns it into open devices, and sends then find them by port
 * number. Short and long messages pass through m_timed, which calls back into deliver and
 * deliverLong when they are due, while input goes from the device straight to the current sink.
 * Two mutexes share the work: m_lock for configuration and ownership, m_sendLock for the open
 * devices. Where both are needed, m_lock is taken first.
 */
#include "machine.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/hex_log.h"
#include "timed_output.h"

namespace tonewire {

namespace {
// Zero means no override, so currentTask falls back to the process id.
std::atomic<Task> g_taskOverride{0};
}

void setTaskForTesting(Task task) { g_taskOverride.store(task); }

Task currentTask()
{
    Task t = g_taskOverride.load();
    return t ? t : static_cast<Task>(::getpid());
}

bool taskAlive(Task t)
{
    // kill gives 0 and negative ids a special meaning, addressing process groups, so they must not
    // reach it.
    if (t <= 0)
        return false;
    // Signal 0 delivers nothing and only tests for existence. EPERM means that the process exists
    // but belongs to another user, so it counts as alive.
    return ::kill(static_cast<pid_t>(t), 0) == 0 || errno == EPERM;
}

namespace {

// It passes itself to the input device as sink and forwards to m_sink, so the receiver can be
// changed while the input stays open.
class LocalMachine : public Machine, public InputSink {
public:
    ~LocalMachine() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        closeLocked();
    }

    int configure(const char *config, OpenFailure &failure) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A second configuration is refused with 1; changing a live one is the job of reassign.
        if (m_assignment.configuredCount() > 0)
            return 1;
        refreshTables();
        Assignment a;
        if (parseConfiguration(config, m_tables, a) != 0)
            return 10;
        m_assignment = a;
        int error = 0;
        if (!openLocked(error, failure)) {
            // Cleared so that a later configure is not turned away as already configured. The
            // cause is left in failure.
            m_assignment = Assignment{};
            return 2;
        }
        return 0;
    }

    // The old devices are closed first, since the new assignment may use the same ones. If opening
    // fails, the old assignment does not come back and the machine ends up unconfigured.
    int reassign(const Assignment &a, OpenFailure &failure) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        closeLocked();
        m_assignment = a;
        int error = 0;
        if (!openLocked(error, failure)) {
            m_assignment = Assignment{};
            return error ? error : 2;
        }
        return 0;
    }

    DeviceTables listDevices() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        refreshTables();
        return m_tables;
    }

    MachineSnapshot snapshot() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        MachineSnapshot s;
        s.assignment = m_assignment;
        s.configured = m_assignment.configuredCount();
        // Can be lower than configured: openClose with action 2 closes the devices but keeps the
        // assignment. Reading m_open under m_lock alone is enough because it changes only with
        // both locks held.
        s.openPorts = static_cast<int>(m_open.size());
        for (int i = 0; i < s.configured; ++i)
            if (const DeviceEntry *e = findOutput(m_assignment.portDevice[i]))
                std::memcpy(s.portNames[i], e->name, 32);
        if (m_assignment.inputDevice)
            for (const auto &e : m_tables.inputs)
                if (e.deviceId == m_assignment.inputDevice)
                    std::memcpy(s.inputName, e.name, 32);
        s.inputOpen = m_input != nullptr;
        s.thru = m_options.thru;
        return s;
    }

    // Action 1 opens and 2 closes, returning 1 on success; any other action sets error to 10.
    // Opening when already open closes everything and starts again.
    int openClose(int action, int &error, OpenFailure &failure) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        error = 0;
        if (action == 1)
            return openLocked(error, failure) ? 1 : 0;
        if (action == 2) {
            closeLocked();
            return 1;
        }
        error = 10;
        return 0;
    }

    // Returns 0 when granted and 3 when refused. The present owner may claim again, but during a
    // dialog hold even its claim is refused.
    int claim(Task task) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_dialogHold)
            return 3;
        if (m_owner && m_owner != task && taskAlive(m_owner))
            return 3;
        m_owner = task; // a dead owner's claim is discarded
        return 0;
    }
    void release(Task task) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A release from a task that is not the owner changes nothing, so a late call cannot take
        // the claim from its successor.
        if (m_owner == task)
            m_owner = 0;
    }
    Task owner() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_owner;
    }
    bool holdForDialog(bool on) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only a living owner blocks the hold. Ending a hold always succeeds.
        if (on && m_owner && taskAlive(m_owner))
            return false;
        m_dialogHold = on;
        return true;
    }

    int sendShort(int port, uint32_t message) override
    {
        // Behind the messages that still wait for their time, if any.
        return m_timed.inOrder([&] {
            std::lock_guard<std::mutex> guard(m_sendLock);
            OutputDevice *device = openPort(port);
            if (!device)
                return int(kDriverBadDevice);
            int r = device->shortMsg(message);
            device->flush();
            return r;
        });
    }
    void settle() override
    {
        // An empty job takes its place behind the messages given before, so its completion shows
        // that their turn has passed.
        m_timed.inOrder([] { return 0; });
    }
    // Messages with a due time wait for it; the others go at once, in order.
    int sendShorts(const PortMessage *messages, int count, bool &refused) override
    {
        (void)refused; // a device that refuses a timed message has no one to tell
        return m_timed.submit(messages, count);
    }
    // A batch goes to the devices in one go: each device hears of its end once. Each
    // message goes with its due time. A message for a port that is not open is dropped.
    void deliver(const PortMessage *messages, int count)
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        const size_t ports = m_open.size();
        uint64_t touched = 0;
        for (int i = 0; i < count; ++i) {
            if (OutputDevice *device = openPort(messages[i].port)) {
                device->shortMsgAt(messages[i].message, messages[i].dueUs);
                // One bit per touched port, so ports 1 and 3 give binary 1010 and only those two
                // are flushed. Ports 64 apart share a bit, which costs at most a needless flush.
                touched |= uint64_t(1) << (messages[i].port & 63);
            }
        }
        for (size_t port = 0; port < ports; ++port)
            if (touched & (uint64_t(1) << (port & 63)))
                m_open[port]->flush();
    }
    // A SysEx of a playing song waits for its time in line with the short messages.
    int sendLongOneWay(int port, const uint8_t *data, size_t size, uint64_t dueUs) override
    {
        // A message too big for the queue goes through sendLong instead: it still follows what was
        // queued, but its due time is not used.
        if (size > TimedOutput::kLongBytes)
            return sendLong(port, data, size);
        return m_timed.submitLong(port, data, size, dueUs) ? int(kDriverOk) : int(kDriverNotReady);
    }
    // Called by the delivery thread at the message's time. A device busy for a moment is
    // waited for (up to a second) rather than the message dropped.
    void deliverLong(int port, const uint8_t *data, size_t size, uint64_t dueUs)
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        // m_sendLock stays held through the retries, so no other message can slip in between;
        // other senders wait meanwhile. Any result but kDriverNotReady ends the loop, and after
        // the last attempt the message is dropped.
        for (int tries = 0; tries < 1000; ++tries) {
            if (tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            OutputDevice *device = openPort(port);
            if (!device || device->longMsgAt(data, size, dueUs) != kDriverNotReady)
                break;
        }
    }
    int sendLong(int port, const uint8_t *data, size_t size) override
    {
        // What was sent before it goes before it.
        return m_timed.inOrder([&] {
            std::lock_guard<std::mutex> guard(m_sendLock);
            OutputDevice *device = openPort(port);
            return device ? device->longMsg(data, size) : int(kDriverBadDevice);
        });
    }
    // Goes directly to the device under m_sendLock, without queueing behind timed messages.
    int cachePatches(int port, bool drums, uint16_t masks[128]) override
    {
        std::lock_guard<std::mutex> guard(m_sendLock);
        OutputDevice *device = openPort(port);
        return device ? device->cachePatches(drums, masks) : int(kDriverBadDevice);
    }
    uint16_t channelMask(int port) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (port < 0 || port >= m_assignment.configuredCount())
            return 0xFFFF;
        // Read from the device list rather than from an open device, so it also answers while the
        // ports are closed.
        const PlatformDevice *d = platformOutput(m_assignment.portDevice[port]);
        return d ? d->caps.channelMask : 0xFFFF; // unreadable caps: all channels
    }

    void setInputSink(InputSink *sink) override { m_sink.store(sink); }
    MachineOptions options() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_options;
    }
    void setOptions(const MachineOptions &options) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_options = options;
    }

    // Takes no lock, so an input callback never waits for m_lock, which closeLocked's callers hold
    // while the input device is being destroyed.
    void received(const uint8_t *data, size_t size, uint32_t timeMs) override
    {
        if (InputSink *s = m_sink.load())
            s->received(data, size, timeMs);
    }
    void invalid(uint32_t timeMs) override
    {
        if (InputSink *s = m_sink.load())
            s->invalid(timeMs);
    }

    void clientLeaving() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        closeLocked();
        m_assignment = Assignment{};
        m_owner = 0;
    }
    bool serverRunning() override { return false; }

private:
    const DeviceEntry *findOutput(uint16_t id) const
    {
        for (const auto &e : m_tables.outputs)
            if (e.deviceId == id)
                return &e;
        return nullptr;
    }

    // Called with m_lock held. The platform lists and m_tables are renewed together because ids
    // found in the tables are turned back into positions in those lists.
    void refreshTables()
    {
        DeviceRegistry &reg = DeviceRegistry::instance();
        m_outputs = reg.outputs();
        m_inputs = reg.inputs();
        m_haveMapper = reg.mapper(m_mapper);
        std::vector<ListedDevice> outs, ins;
        // The entries hold pointers into the names in m_outputs and m_inputs, so those lists must
        // stay unchanged until buildTables returns.
        for (auto &d : m_outputs)
            outs.push_back(ListedDevice{d.caps.name.c_str(), d.caps.cachesPatches});
        for (auto &d : m_inputs)
            ins.push_back(ListedDevice{d.caps.name.c_str(), false});
        m_tables = buildTables(outs, ins, m_haveMapper, m_haveMapper ? m_mapper.caps.name.c_str() : "",
                               m_haveMapper && m_mapper.caps.cachesPatches);
    }

    const PlatformDevice *platformOutput(uint16_t id) const
    {
        if (id == kMapperDeviceId)
            return m_haveMapper ? &m_mapper : nullptr;
        // Ids of ordinary devices start at 2: id 2 is entry 0 and id 5 is entry 3. Ids 0 and 1
        // wrap round to huge values and fail the bounds check.
        size_t i = static_cast<size_t>(id) - 2;
        return i < m_outputs.size() ? &m_outputs[i] : nullptr;
    }

    // All or nothing, with m_lock held by the caller. Devices gather in a local vector and reach
    // m_open only when every output and the input, if one is assigned, have opened. Until then
    // senders find no open port.
    bool openLocked(int &error, OpenFailure &failure)
    {
        closeLocked();
        if (m_tables.outputs.empty() && m_tables.inputs.empty())
            refreshTables();
        int n = m_assignment.configuredCount();
        int result = kDriverOk;
        std::vector<std::unique_ptr<OutputDevice>> opened;
        for (int i = 0; i < n; ++i) {
            uint16_t id = m_assignment.portDevice[i];
            const PlatformDevice *d = platformOutput(id);
            std::unique_ptr<OutputDevice> dev;
            result = d ? d->backend->openOutput(d->index, dev) : kDriverBadDevice;
            // The first failure stops the loop. A null d means that the id matches no listed
            // device, so there are no caps and the name stays empty.
            if (result != kDriverOk) {
                failure = OpenFailure{true, result, false, id == kMapperDeviceId, d != nullptr,
                                      d ? d->caps.name : std::string()};
                break;
            }
            opened.push_back(std::move(dev));
        }
        if (result == kDriverOk && m_assignment.inputDevice) {
            size_t i = static_cast<size_t>(m_assignment.inputDevice) - 2;
            const PlatformDevice *d = i < m_inputs.size() ? &m_inputs[i] : nullptr;
            result = d ? d->backend->openInput(d->index, this, m_input) : kDriverBadDevice;
            if (result != kDriverOk)
                failure = OpenFailure{true, result, true, false, d != nullptr, d ? d->caps.name : std::string()};
        }
        if (result != kDriverOk) {
            // Closes the outputs that did open before the failure, so that none stays occupied.
            opened.clear();
            m_input.reset();
            // Driver results become the engine's error numbers: 3 for a device already in use, 19
            // for no map or no device, 2 for the rest.
            error = result == kDriverAllocated ? 3 : (result == kDriverNoMap || result == kDriverNoDevice) ? 19 : 2;
            return false;
        }
        // Held just for the handover, since sends look up m_open under this lock alone.
        std::lock_guard<std::mutex> guard(m_sendLock);
        m_open = std::move(opened);
        return true;
    }

    // The open device of a port, or null; with m_sendLock held.
    OutputDevice *openPort(int port)
    {
        return port >= 0 && port < static_cast<int>(m_open.size()) ? m_open[static_cast<size_t>(port)].get() : nullptr;
    }

    // The caller holds m_lock. The queue is drained before m_sendLock is taken, because deliver
    // and deliverLong need that lock and could not finish while it was held here. Calling it with
    // nothing open is harmless.
    void closeLocked()
    {
        m_timed.drain();
        m_input.reset();
        std::lock_guard<std::mutex> guard(m_sendLock);
        m_open.clear();
    }

    std::mutex m_lock;     // configuration, owner, tables
    std::mutex m_sendLock; // the open devices, one message at a time
    Assignment m_assignment;
    DeviceTables m_tables;
    std::vector<PlatformDevice> m_outputs, m_inputs;
    PlatformDevice m_mapper;
    bool m_haveMapper = false;
    // The position is the port number, so the order of m_assignment.portDevice must be kept.
    std::vector<std::unique_ptr<OutputDevice>> m_open;
    std::unique_ptr<InputDevice> m_input;
    // Not owned. It is atomic because input arrives without m_lock.
    std::atomic<InputSink *> m_sink{nullptr};
    MachineOptions m_options;
    // Zero means nobody has claimed the machine.
    Task m_owner = 0;
    bool m_dialogHold = false;
    // Last, so that it is gone (its messages sent) before the devices are.
    TimedOutput m_timed{[this](const PortMessage *m, int n) { deliver(m, n); }, &monotonicMicroseconds,
                        [this](int port, const uint8_t *data, size_t size, uint64_t dueUs) {
                            deliverLong(port, data, size, dueUs);
                        }};
};

} // namespace

std::unique_ptr<Machine> makeLocalMachine() { return std::make_unique<LocalMachine>(); }

} // namespace tonewire
