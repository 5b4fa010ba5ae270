// The machine-wide side of the engine: the configuration, the open devices, the owner
// and the shared options. One per user session: kept by the device server and reached
// over its socket, or (when the server cannot run) kept in this process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "config.h"
#include "devices/backend.h"

namespace tonewire {

// Who calls: the process (a program using the engine).
using Task = int32_t;
Task currentTask();
void setTaskForTesting(Task task); // 0 = the process again
bool taskAlive(Task t);

// Settings shared by every program, made when the engine starts; a claim keeps them.
struct MachineOptions {
    bool thru = false;
    int syncMode = 0; // 0 internal, 1 MIDI clock, 2 time code
    bool followStartStop = true;
    bool sendStartStop = true;
    bool sendClock = true;
    uint16_t systemMask = 0xE3FF;
    int inputBufferCount = 5;
    int inputBufferSize = 4096;
    int outputBufferCount = 5;
    int outputBufferSize = 4096;
    bool chaseSet[128] = {};
    int minTimerPeriodMs = 1;
    MachineOptions();
};

// What went wrong opening the devices, for the message box.
struct OpenFailure {
    bool failed = false;
    int driverResult = 0;
    bool input = false;
    bool mapper = false;
    bool capsReadable = true;
    std::string deviceName;
};

struct MachineSnapshot {
    Assignment assignment;
    int configured = 0;
    int openPorts = 0;
    char portNames[kMaxPorts][32] = {};
    char inputName[32] = {};
    bool inputOpen = false;
    bool thru = false;
};

// Told when the device server is lost: it died, or it stopped answering and was ended.
// Called on the thread that read the server's replies, which never waits for a window.
class ServerEvents {
public:
    virtual ~ServerEvents() = default;
    virtual void serverLost() = 0;
};

class Machine {
public:
    virtual ~Machine() = default;
    // The X04 algorithm: returns 0 configured, 1 already configured (a success), or the
    // error (10, 2) with failure filled when opening failed.
    virtual int configure(const char *config, OpenFailure &failure) = 0;
    // Closes, applies a new assignment (from the dialog) and opens. 0 or an error.
    virtual int reassign(const Assignment &a, OpenFailure &failure) = 0;
    virtual DeviceTables listDevices() = 0;
    virtual MachineSnapshot snapshot() = 0;
    // Opens (1) or closes (2) the configured devices; returns 1 or 0 with *error set.
    virtual int openClose(int action, int &error, OpenFailure &failure) = 0;

    // Claims the engine for task: 0, or 3 while another live task owns it.
    virtual int claim(Task task) = 0;
    virtual void release(Task task) = 0;
    virtual Task owner() = 0;
    // Blocks claims while the configure dialog runs; false if an owner exists.
    virtual bool holdForDialog(bool on) = 0;

    // Driver results (kDriver*). Port indexes count open ports.
    virtual int sendShort(int port, uint32_t message) = 0;
    // Sends messages in order until a device is busy and returns how many went out;
    // refused is set when a device refused one (it counts as gone). Never waits for the
    // device server's answer, so the timer tick can call it.
    struct PortMessage {
        int32_t port;
        uint32_t message;
        uint64_t dueUs = 0; // monotonic microseconds it is due at; 0 (or past): at once
    };
    // A due time for live messages (input echoed to the thru port, a program's direct
    // sends): at once, ahead of the song's messages that wait for their time.
    static constexpr uint64_t kLive = 1;
    // The most messages one batch carries (through the device server: one frame).
    static constexpr int kBatchSize = 64;
    virtual int sendShorts(const PortMessage *messages, int count, bool &refused)
    {
        int sent = 0;
        for (; sent < count; ++sent) {
            int r = sendShort(messages[sent].port, messages[sent].message);
            if (r == kDriverNotReady)
                break;
            if (r != kDriverOk)
                refused = true;
        }
        return sent;
    }
    virtual int sendLong(int port, const uint8_t *data, size_t size) = 0;
    // The same for the timer tick, which must not wait for the device server's answer:
    // the bytes are copied (the caller may reuse its buffer at once) and go out at dueUs
    // (monotonic microseconds; 0 or a time past: at once), after every message given
    // before, like the short messages. kDriverNotReady when they could not be handed
    // over now (the caller tries again later); a device that is busy for a moment is
    // waited for on the devices' side, so a message taken is never dropped for that.
    virtual int sendLongOneWay(int port, const uint8_t *data, size_t size, uint64_t dueUs)
    {
        (void)dueUs;
        return sendLong(port, data, size);
    }
    // The playback tick's one-way messages (sendShorts, sendLongOneWay) given on this
    // thread between gatherOneWay() and sendGathered() are written to the device server
    // together, in one system call, rather than each as it is given; they keep their
    // order with everything sent before and after. sendGathered() is false when the
    // server's socket had no room for them: they wait, and go first with the next call.
    virtual void gatherOneWay() {}
    virtual bool sendGathered() { return true; }
    // Returns once every message given before (some wait for their time) has reached
    // its device.
    virtual void settle() {}
    virtual int cachePatches(int port, bool drums, uint16_t masks[128]) = 0;
    virtual uint16_t channelMask(int port) = 0;

    // The owner's receiver of input (null: input is dropped). Called on an input thread.
    virtual void setInputSink(InputSink *sink) = 0;
    virtual MachineOptions options() = 0;
    virtual void setOptions(const MachineOptions &options) = 0;

    // X34: this client leaves. Closes devices and ends the server when it was the last.
    virtual void clientLeaving() = 0;
    virtual bool serverRunning() = 0;

    // Losing the device server (only a machine reached through one can lose it).
    virtual void setServerEvents(ServerEvents *events) { (void)events; }
    // True once after a lost server was replaced by a new one, which got the
    // configuration, the options and this program's ownership as they were.
    virtual bool takeRestart() { return false; }
};

// The machine kept in this process (also what the device server runs).
std::unique_ptr<Machine> makeLocalMachine();

} // namespace tonewire
