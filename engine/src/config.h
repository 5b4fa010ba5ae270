// Device tables, the DeviceChecksum and the configuration string "D<in>,<p0>,<p1>...".
// Plain functions over plain tables; no devices are touched here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tonewire {

constexpr int kMaxPorts = 16;
constexpr int kMaxDevices = 16;
constexpr uint16_t kMapperChecksum = 65535;
constexpr uint16_t kMapperDeviceId = 1;

// One listed device. deviceId is the platform index + 2 (1 = the mapper, 0 = none).
struct DeviceEntry {
    uint16_t deviceId = 0;
    char name[32] = {};
    int16_t portSlot = -1; // output table: port assigned in the dialog, -1 none
    uint16_t cacheFlag = 0;
    uint16_t checksum = 0;
};

struct DeviceTables {
    std::vector<DeviceEntry> outputs;
    std::vector<DeviceEntry> inputs;
};

// Sum of the name's characters taken as signed bytes, wrapping at 16 bits.
uint16_t deviceChecksum(const char *name);

// Builds the tables from what the platform reports. More than 16 devices of a kind:
// the first 15 are listed. Listing stops at the first device without readable caps
// (caps == null). The mapper is appended when fewer than 16 outputs were listed.
struct ListedDevice {
    const char *name; // null: capabilities cannot be read
    bool caches;
};
DeviceTables buildTables(const std::vector<ListedDevice> &outputs, const std::vector<ListedDevice> &inputs,
                         bool mapperReadable, const char *mapperName, bool mapperCaches);

// Which device sits on each port and which is the input.
struct Assignment {
    uint16_t portDevice[kMaxPorts] = {};
    uint16_t portChecksum[kMaxPorts] = {};
    uint16_t portCache[kMaxPorts] = {};
    uint16_t inputDevice = 0;
    uint16_t inputChecksum = 0;
    // Ports 0, 1, 2 ... with a device, counted up to the first empty slot.
    int configuredCount() const;
};

// Restores an assignment from a configuration string. Returns 0, or 10 for a string that
// is malformed, names a missing input device or more ports than there are devices. A
// port whose device is missing stays empty (and so do, in effect, the ports after it).
int parseConfiguration(const char *config, const DeviceTables &tables, Assignment &out);
// "D<input checksum>" then ",<checksum>" for each configured port.
std::string formatConfiguration(const Assignment &a);

} // namespace tonewire
