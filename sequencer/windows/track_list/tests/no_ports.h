// The engine as the patch names see it when it has no output ports: port 0 gets the
// first patch set.
#pragma once

#include <string>

#include "sequencer/patch_names/patch_names.h"

namespace tracklisttest {

class NoPorts : public sequencer::PatchEngine {
public:
    int outputPortCount() override { return 0; }
    std::string outputDeviceName(int) override { return {}; }
    bool patchCacheTable(int, uint8_t *, size_t) override { return false; }
    void clearLastError() override {}
};

} // namespace tracklisttest
