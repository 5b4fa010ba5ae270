// The machine's own MIDI ports (ALSA sequencer and JACK through RtMidi) and the built-in
// FluidSynth synthesizer that stands in as the MIDI Mapper.
#pragma once

#include <memory>
#include <vector>

#include "backend.h"

namespace tonewire {

// One backend per RtMidi API that runs here; none when neither ALSA's sequencer nor a
// JACK server is there.
std::vector<std::unique_ptr<Backend>> makeRtMidiBackends();
// The built-in synth; null when no General MIDI soundfont can be found.
std::unique_ptr<Backend> makeSynthBackend();

} // namespace tonewire
