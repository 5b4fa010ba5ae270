// Loopback devices for tests and for watching the engine: N outputs "Loopback Out 1" ...
// "Loopback Out N", one input "Loopback In", and a loopback standing in for the mapper.
// Output messages go to the TONEWIRE_LOG file; lines of hex bytes written to the file or
// FIFO named by TONEWIRE_INPUT arrive at "Loopback In". For tests of failures, one output
// can be made to refuse to open as if in use.
#pragma once

#include "backend.h"

namespace tonewire {

class LoopbackBackend : public Backend {
public:
    explicit LoopbackBackend(int outputCount);
    const char *name() const override { return "loopback"; }
    std::vector<DeviceCaps> outputs() override;
    std::vector<DeviceCaps> inputs() override;
    int openOutput(size_t index, std::unique_ptr<OutputDevice> &out) override;
    int openInput(size_t index, InputSink *sink, std::unique_ptr<InputDevice> &out) override;

    // The mapper loopback (its own backend object so the registry can list it apart).
    static std::unique_ptr<Backend> makeMapper();

private:
    int m_outputCount;
};

// Parses TONEWIRE_DEVICES: "loopback:N" gives N (0..64); otherwise -1.
int loopbackCountFromEnvironment();
// "loopback:N,busy:K": output K (1..N) refuses to open as if another program held it.
int loopbackBusyFromEnvironment();

} // namespace tonewire
