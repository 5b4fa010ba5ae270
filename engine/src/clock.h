// Where the engine's time comes from. The real clock is the monotonic one; tests use a
// virtual clock that they step by hand.
#pragma once

#include <cstdint>

namespace tonewire {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t nowUs() = 0;
};

class MonotonicClock : public Clock {
public:
    uint64_t nowUs() override;
};

class VirtualClock : public Clock {
public:
    uint64_t nowUs() override { return m_now; }
    void advanceUs(uint64_t us) { m_now += us; }

private:
    uint64_t m_now = 0;
};

} // namespace tonewire
