// The shared library: the core's exports plus the Qt part, installed as it loads.
#include "../qt/engine_dialogs.h"

namespace {
const bool g_installed = [] {
    tonewire::installQtPart();
    return true;
}();
} // namespace
