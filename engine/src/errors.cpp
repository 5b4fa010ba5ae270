/*
 * Holds one last-error code and one command-error text for the whole program, and turns codes into
 * text for callers. The code is an atomic, so threads can set, read or take it without a lock. The
 * text sits in a buffer behind its own mutex, and copyErrorText uses it for code 30 in place of
 * the table entry. Code and text are stored separately, so setting one leaves the other as it was.
 */
#include "errors.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace tonewire {
namespace {

// The engine's own string table: ids 0..32 are the error codes.
const char *const kTexts[33] = {
    "No Error",
    "Tonewire has already been configured",
    "Tonewire has not been configured",
    "Another program is using the MIDI devices",
    "MIDI Devices have not been opened",
    "This program does not have the MIDI device",
    "UART mode is incompatible with playback",
    "Not Used",
    "Cannot stop when library is not running",
    "Not Used",
    "Invalid request to MIDI device",
    "MIDI Device is already playing or recording",
    "Already set up for recording",
    "Memory error occured",
    "Maximum number of tracks reached",
    "Not Used",
    "Too many timers running",
    "Too much MIDI data to be sent at the same time",
    "Track played contains illegal MIDI data",
    "MIDI Mapper error - reconfigure MIDI Mapper",
    "MME Error - Retry the operation",
    "The operation requires an input device.  Reconfigure.",
    "System Exclusive message is too long for buffers",
    "Not Used",
    "Requested service not available for this device",
    "Only some of the requested patches were loaded",
    "PostMessage Failed - information has been lost",
    "Cannot send message - no window is available",
    "Lost SMPTE lock - signal has disappeared",
    "Waiting to gain SMPTE lock",
    "An MCI Error has occurred",
    "One of the required files is missing.  Please reinstall.",
    "Invalid MIDI data was received and ignored.",
};

std::atomic<int> g_lastError{0};
std::mutex g_commandTextLock;
char g_commandText[257] = "";

} // namespace

const char *errorText(int code)
{
    return code >= 0 && code <= 32 ? kTexts[code] : nullptr;
}

void setLastError(int code) { g_lastError.store(code, std::memory_order_relaxed); }
int lastError() { return g_lastError.load(std::memory_order_relaxed); }
// The exchange reads and clears in one step, so an error set by another thread at the same moment
// is either returned or kept, not wiped unseen.
int takeLastError() { return g_lastError.exchange(0, std::memory_order_relaxed); }

void setCommandErrorText(const char *text)
{
    std::lock_guard<std::mutex> guard(g_commandTextLock);
    // strncpy fills the rest of the 256 bytes with zeros, so copyErrorText can copy a fixed length
    // without handing out remains of a longer, older text.
    std::strncpy(g_commandText, text ? text : "", 256);
    g_commandText[256] = 0;
}

void copyErrorText(int code, char *buf, int size)
{
    if (!buf || size <= 0)
        return;
    if (code == 30) {
        std::lock_guard<std::mutex> guard(g_commandTextLock);
        int n = size < 256 ? size : 256;
        std::memcpy(buf, g_commandText, static_cast<size_t>(n));
        buf[size - 1] = 0;
        if (n < size)
            buf[n] = 0;
        return;
    }
    const char *text = errorText(code);
    if (!text) {
        buf[0] = 0;
        return;
    }
    size_t n = std::strlen(text);
    // One byte is kept for the terminator: with size 5, "No Error" becomes "No E".
    if (n > static_cast<size_t>(size - 1))
        n = static_cast<size_t>(size - 1);
    std::memcpy(buf, text, n);
    buf[n] = 0;
}

} // namespace tonewire
