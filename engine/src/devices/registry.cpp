/*
 * Chooses the backends once, when the registry is first used, and gathers their devices into flat
 * lists. A loopback count of 0 or more selects the loopback backends; -1 selects the RtMidi
 * backends and the synth. The mapper's backend is owned with the others but left out of outputs()
 * and inputs(), and is reached through mapper() instead.
 */
#include "backend.h"
#include "loopback_backend.h"
#include "system_backends.h"

namespace tonewire {

DeviceRegistry &DeviceRegistry::instance()
{
    static DeviceRegistry registry;
    return registry;
}

DeviceRegistry::DeviceRegistry()
{
    int loopbacks = loopbackCountFromEnvironment();
    std::unique_ptr<Backend> mapper;
    if (loopbacks >= 0) {
        m_backends.push_back(std::make_unique<LoopbackBackend>(loopbacks));
        mapper = LoopbackBackend::makeMapper();
    } else {
        for (auto &b : makeRtMidiBackends())
            m_backends.push_back(std::move(b));
        mapper = makeSynthBackend();
    }
    if (mapper) {
        // Taken before the move empties the pointer; the backend itself stays at the same address.
        m_mapperBackend = mapper.get();
        m_backends.push_back(std::move(mapper));
    }
}

std::vector<PlatformDevice> DeviceRegistry::outputs()
{
    std::vector<PlatformDevice> list;
    for (auto &b : m_backends) {
        if (b.get() == m_mapperBackend)
            continue;
        auto caps = b->outputs();
        // The index counts within its own backend, as openOutput() expects, and not along the
        // combined list.
        for (size_t i = 0; i < caps.size(); ++i)
            list.push_back(PlatformDevice{b.get(), i, caps[i]});
    }
    return list;
}

std::vector<PlatformDevice> DeviceRegistry::inputs()
{
    std::vector<PlatformDevice> list;
    for (auto &b : m_backends) {
        if (b.get() == m_mapperBackend)
            continue;
        auto caps = b->inputs();
        for (size_t i = 0; i < caps.size(); ++i)
            list.push_back(PlatformDevice{b.get(), i, caps[i]});
    }
    return list;
}

bool DeviceRegistry::mapper(PlatformDevice &out)
{
    if (!m_mapperBackend)
        return false;
    // On failure out is left unchanged.
    auto caps = m_mapperBackend->outputs();
    if (caps.empty())
        return false;
    out = PlatformDevice{m_mapperBackend, 0, caps[0]};
    return true;
}

} // namespace tonewire
