#include "remote_machine.h"

namespace tonewire {

std::unique_ptr<Machine> connectToServer() { return nullptr; }

} // namespace tonewire
