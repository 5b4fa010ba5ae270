// MIDI devices behind one interface. A backend lists its output and input devices by
// stable names (saved configurations identify devices by a checksum of the name) and
// opens them. The device classes' methods may be called from any thread but not from
// two at once; the engine serialises calls per device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tonewire {

// Driver results, numbered as the classic multimedia system numbers them, because the
// engine turns them into its own error codes and messages.
enum DriverResult : int {
    kDriverOk = 0,
    kDriverError = 1,
    kDriverBadDevice = 2,
    kDriverAllocated = 4,   // in use by another program
    kDriverNoMap = 66,      // the mapper has no map
    kDriverNotReady = 67,   // busy: try again
    kDriverNoDevice = 68,   // the mapped device is missing
};

struct DeviceCaps {
    std::string name;          // product name, at most 31 characters are used
    bool cachesPatches = false;
    uint16_t channelMask = 0xFFFF;
};

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    // A channel or system message packed as status | data1 << 8 | data2 << 16. The
    // device may hold what it was given until flush(), which the machine calls after
    // each message or batch of messages.
    virtual int shortMsg(uint32_t message) = 0;
    // The same message, due at dueUs (monotonic microseconds; a time already past means
    // at once). The engine hands it over at that time, or a little late when a thread
    // wakes late. A device that renders its output ahead of the clock (the built-in
    // synth) plays it at its own time within that output instead of when it arrives;
    // the others play it now.
    virtual int shortMsgAt(uint32_t message, uint64_t dueUs)
    {
        (void)dueUs;
        return shortMsg(message);
    }
    virtual void flush() {}
    // A whole System Exclusive message (F0 ... F7) or a continuation; returns once the
    // device has taken the bytes.
    virtual int longMsg(const uint8_t *data, size_t size) = 0;
    // The same, due at dueUs, as shortMsgAt() has it: handed over at that time, and a
    // device that renders ahead of the clock places it at its own time.
    virtual int longMsgAt(const uint8_t *data, size_t size, uint64_t dueUs)
    {
        (void)dueUs;
        return longMsg(data, size);
    }
    // Loads the programs (bank) or drum keys (drums) marked in 128 16-bit channel masks
    // and writes back what was loaded. Only for devices whose caps say they cache.
    virtual int cachePatches(bool drums, uint16_t masks[128])
    {
        (void)drums;
        (void)masks;
        return kDriverError;
    }
};

// Receives the bytes of an input device: one complete message per call (a short message
// or a whole SysEx), time-stamped in milliseconds since the input was started. Called on
// the backend's own thread; must not block.
class InputSink {
public:
    virtual ~InputSink() = default;
    virtual void received(const uint8_t *data, size_t size, uint32_t timeMs) = 0;
    // The device delivered something that is no MIDI message (a data byte without a
    // status, a message cut short, a driver error); it is dropped.
    virtual void invalid(uint32_t timeMs) { (void)timeMs; }
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char *name() const = 0;
    virtual std::vector<DeviceCaps> outputs() = 0;
    virtual std::vector<DeviceCaps> inputs() = 0;
    virtual int openOutput(size_t index, std::unique_ptr<OutputDevice> &out) = 0;
    virtual int openInput(size_t index, InputSink *sink, std::unique_ptr<InputDevice> &out) = 0;
};

// One device of the machine as the engine lists it.
struct PlatformDevice {
    Backend *backend = nullptr;
    size_t index = 0;
    DeviceCaps caps;
};

// The devices of this machine: the hardware and software ports of every backend, and the
// route to the default synthesizer (the MIDI Mapper). With TONEWIRE_DEVICES=loopback:N
// only loopback devices are listed. Built once per process, on first use.
class DeviceRegistry {
public:
    static DeviceRegistry &instance();
    std::vector<PlatformDevice> outputs();
    std::vector<PlatformDevice> inputs();
    // The mapper, if one can be opened here.
    bool mapper(PlatformDevice &out);

private:
    DeviceRegistry();
    std::vector<std::unique_ptr<Backend>> m_backends;
    Backend *m_mapperBackend = nullptr;
};

} // namespace tonewire
