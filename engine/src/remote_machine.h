// The machine kept by the device server, reached over its local socket.
#pragma once

#include <memory>

#include "machine.h"

namespace tonewire {

// Connects to the user's device server, starting it first when it does not run. Null
// when the server cannot be found or started (the engine then works in-process).
std::unique_ptr<Machine> connectToServer();

} // namespace tonewire
