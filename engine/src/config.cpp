/*
 * Builds the tables of MIDI devices and converts a port assignment to and from its configuration
 * string. Devices are named in that string by a checksum of their name, which parsing looks up in
 * the tables, so the tables must be built first. The first entry with a matching checksum wins,
 * which makes table order significant.
 */
#include "config.h"

#include <cstring>

namespace tonewire {

// Adds the bytes as signed values, wrapping at 16 bits: "AB" gives 65 + 66 = 131, while a byte
// 0xE9 counts as -23. The name must not be null.
uint16_t deviceChecksum(const char *name)
{
    uint16_t sum = 0;
    for (const char *p = name; *p; ++p)
        sum = static_cast<uint16_t>(sum + static_cast<int8_t>(*p));
    return sum;
}

namespace {

DeviceEntry makeEntry(uint16_t id, const char *name, bool caches)
{
    DeviceEntry e;
    e.deviceId = id;
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.cacheFlag = caches ? 1 : 0;
    // Taken from the stored name, so characters cut off by the copy do not count.
    e.checksum = deviceChecksum(e.name);
    return e;
}

std::vector<DeviceEntry> list(const std::vector<ListedDevice> &devices)
{
    std::vector<DeviceEntry> out;
    // A list that is too long is cut to one below the maximum, which leaves buildTables() a slot
    // for the mapper; a list of exactly kMaxDevices is kept whole.
    size_t limit = devices.size() > kMaxDevices ? kMaxDevices - 1 : devices.size();
    for (size_t i = 0; i < limit; ++i) {
        if (!devices[i].name)
            break;
        // Ids start at 2 for the first device; 0 has to stay unused because an Assignment reads it
        // as no device.
        out.push_back(makeEntry(static_cast<uint16_t>(i + 2), devices[i].name, devices[i].caches));
    }
    return out;
}

// Reads a decimal number (wrapping at 16 bits); false when no digit is there.
bool readNumber(const char *&p, uint16_t &value)
{
    if (*p < '0' || *p > '9')
        return false;
    value = 0;
    // Larger numbers wrap, so 65537 is read as 1.
    while (*p >= '0' && *p <= '9')
        value = static_cast<uint16_t>(value * 10 + (*p++ - '0'));
    return true;
}

} // namespace

DeviceTables buildTables(const std::vector<ListedDevice> &outputs, const std::vector<ListedDevice> &inputs,
                         bool mapperReadable, const char *mapperName, bool mapperCaches)
{
    DeviceTables t;
    t.outputs = list(outputs);
    t.inputs = list(inputs);
    if (t.outputs.size() < kMaxDevices && mapperReadable) {
        DeviceEntry m = makeEntry(kMapperDeviceId, mapperName, mapperCaches);
        m.checksum = kMapperChecksum;
        t.outputs.push_back(m);
    }
    return t;
}

// Counts up to the first port without a device: devices 5, 0, 7 give 1.
int Assignment::configuredCount() const
{
    int n = 0;
    while (n < kMaxPorts && portDevice[n])
        ++n;
    return n;
}

// Returns 0 or error code 10, and out is empty after any failure. An unknown input checksum is an
// error, but an unknown output checksum is kept with device 0.
int parseConfiguration(const char *config, const DeviceTables &tables, Assignment &out)
{
    out = Assignment{};
    const char *p = config ? config : "D0,65535";
    if (*p++ != 'D')
        return 10;
    uint16_t input;
    if (!readNumber(p, input) || *p != ',')
        return 10;
    ++p;
    if (input) {
        const DeviceEntry *found = nullptr;
        for (const auto &e : tables.inputs)
            if (e.checksum == input) {
                found = &e;
                break;
            }
        if (!found)
            return 10;
        out.inputDevice = found->deviceId;
        out.inputChecksum = input;
    }
    for (int port = 0;; ++port) {
        // Checked before each number, so a string with more ports than there are output devices is
        // refused.
        if (port >= kMaxPorts || port >= static_cast<int>(tables.outputs.size()))
            return out = Assignment{}, 10;
        uint16_t sum;
        if (!readNumber(p, sum))
            return out = Assignment{}, 10;
        out.portChecksum[port] = sum;
        for (const auto &e : tables.outputs)
            if (e.checksum == sum) {
                out.portDevice[port] = e.deviceId;
                out.portCache[port] = e.cacheFlag;
                break;
            }
        if (*p == 0)
            break;
        if (*p++ != ',')
            return out = Assignment{}, 10;
    }
    return 0;
}

// Input checksum 131 and one port with 65535 give "D131,65535". Ports after the first gap are left
// out.
std::string formatConfiguration(const Assignment &a)
{
    std::string s = "D" + std::to_string(a.inputDevice ? a.inputChecksum : 0);
    int n = a.configuredCount();
    for (int i = 0; i < n; ++i)
        s += "," + std::to_string(a.portChecksum[i]);
    return s;
}

} // namespace tonewire
