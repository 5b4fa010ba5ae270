/*
 * Moves System Exclusive data between one block of global memory and the engine, files and
 * hexadecimal text. The block stays locked, with m_bytes pointing into it, except while a receive
 * runs, when it is unlocked and m_bytes is null. Receiving and sending share one frame: reopen the
 * session for this window, set the port with X22, start with X44, and later end with X25 and a
 * second reopen. Sending runs on window messages, one System Exclusive message per kSendNext, with
 * a timer for the pause between them. m_transferActive keeps a second transfer, and changes to the
 * contents through filter, paste or load, out while one runs.
 */
#include "sysex/librarian.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "platform/global_memory.h"
#include "platform/hex_text.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "tonewire.h"

namespace sysex {

namespace {

// The dialog's own commands, posted to the librarian's window: send the next message,
// and stop sending (the "S&top" button's id).
constexpr uint32_t kCommandMessage = 0x0111;
constexpr uint32_t kSendNext = 4;
constexpr uint32_t kStopSending = 1030;
// The engine's option: the port that X42 sends System Exclusive messages on.
constexpr int16_t kSysExPortOption = 23;

// Texts where the message table has none.
constexpr const char *kEmptyFileText = "Sysex file %s is empty.  The buffer was left as it was.";
constexpr const char *kNoSysExFileText =
    "Sysex file %s holds no System Exclusive message (it has no F0 byte).  The buffer was left as it was.";
constexpr const char *kPortNotConfiguredText =
    "The System Exclusive port %d is not one of the %d configured output ports.  Choose another port with the "
    "MIDI System Exclusive Customize command.";
constexpr const char *kSendFailedText = "The System Exclusive data could not be sent (%s).  %u of %u bytes were sent.";
constexpr const char *kRequestFailedText = "The request could not be sent (%s).  Receiving goes on.";

// The array starts zeroed, so the result is an empty string if the engine writes no text.
std::string engineErrorText()
{
    char text[256] = {};
    X13(text, int16_t(sizeof text));
    return text;
}

// A format with a single %u simply ignores b. The longest text used here, two ten-digit numbers in
// "%u of %u bytes sent", takes 35 characters and so fits.
std::string countText(const char *format, uint32_t a, uint32_t b = 0)
{
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

// Compacts the bytes in place and returns the new count. This works because kept never passes i,
// so a write cannot reach a byte that is still to be read. For example F0 41 F8 10 F7 20 90 3C
// becomes F0 41 10 F7 and returns 4: F8 is dropped without ending the message, and 20, 90 and 3C
// lie outside it.
uint32_t FilterSysEx(uint8_t *bytes, uint32_t count)
{
    uint32_t kept = 0;
    bool inside = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        if (b == 0xF0) {
            inside = true;
            bytes[kept++] = b;
        } else if (b == 0xF7) {
            inside = false;
            bytes[kept++] = b;
        } else if (b >= 0xF8) {
            // Real-time bytes may come between any two bytes, even inside a message.
        } else if (b & 0x80) {
            // Another status byte ends the message, so the data bytes after it are dropped until
            // the next F0. No F7 is put in its place.
            inside = false;
        } else if (inside) {
            bytes[kept++] = b;
        }
    }
    return kept;
}

// Returns the offset just past the next F7, or count if none follows, so an unterminated tail goes
// out as one last piece. With F0 41 F7 F0 42 F7, from 0 gives 3 and from 3 gives 6.
uint32_t MessageEnd(const uint8_t *bytes, uint32_t from, uint32_t count)
{
    const void *f7 = from < count ? std::memchr(bytes + from, 0xF7, count - from) : nullptr;
    return f7 ? uint32_t(static_cast<const uint8_t *>(f7) - bytes) + 1 : count;
}

std::string ClipboardText(const uint8_t *bytes, uint32_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Two digits and a separator make three characters per byte, and each line end needs one more
    // because it is two characters long. For 17 bytes this reserves 55 and the text takes 53.
    text.reserve(size_t(count) * 3 + count / 16 + 3);
    for (uint32_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
        if (i % 16 == 15 || i + 1 == count)
            text += "\r\n";
        else
            text += ' ';
    }
    return text;
}

Librarian::Librarian(LibrarianSession &session, LibrarianView &view) : m_session(session), m_view(view)
{
    m_window = platform::CreateWindowHandle(this);
}

Librarian::~Librarian()
{
    // The engine must stop before the block is freed, since a running receive still writes into
    // it.
    if (m_transferActive) {
        X25();
        m_session.setTransferBusy(false);
        m_session.reopen(0, false);
    }
    platform::DestroyWindowHandle(m_window);
    if (m_buffer) {
        // After a receive was cut short the block is already unlocked, and m_bytes is null to show
        // it.
        if (m_bytes)
            GlobalUnlock(m_buffer);
        GlobalFree(m_buffer);
    }
}

// On failure m_buffer is left at 0, which startReceive and startSend test before they do anything.
// A negative size counts as 0.
bool Librarian::open(const LibrarianSettings &settings)
{
    m_settings = settings;
    const uint32_t size = uint32_t(std::max(settings.sizeKb, 0)) * 1024u;
    m_buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, size);
    m_bytes = m_buffer ? static_cast<uint8_t *>(GlobalLock(m_buffer)) : nullptr;
    if (!m_bytes) {
        if (m_buffer)
            GlobalFree(m_buffer);
        m_buffer = 0;
        platform::ShowMessage(8082, settings.sizeKb);
        return false;
    }
    // GlobalSize may report more than was asked for, so the limit is taken from the block itself
    // and not from the setting.
    m_capacity = GlobalSize(m_buffer);
    m_count = 0;
    return true;
}

void Librarian::showCount() { m_view.setStatus(countText("%u bytes in buffer", m_count)); }

// Each step that fails undoes the ones before it: timer, session, then the lock on the block. The
// old contents and m_count survive until X44 has succeeded.
void Librarian::startReceive(const std::vector<uint8_t> &request)
{
    if (m_transferActive || !m_buffer)
        return;
    if (!m_view.startDisplayTimer()) {
        platform::ShowMessage(8073);
        return;
    }
    if (!m_session.reopen(m_window, true)) {
        m_view.stopDisplayTimer();
        return;
    }
    // The engine writes into the buffer from its input thread: it is ours again only
    // after the receive has ended.
    GlobalUnlock(m_buffer);
    m_bytes = nullptr;
    X22(kSysExPortOption, int16_t(m_settings.port));
    if (!X44(m_buffer)) {
        const int error = X13(nullptr, 0);
        if (error == TW_ERR_NEEDS_INPUT)
            platform::ShowMessage(8074);
        else
            platform::ShowMessage(8075, error);
        m_bytes = static_cast<uint8_t *>(GlobalLock(m_buffer));
        m_view.stopDisplayTimer();
        m_session.reopen(0, false);
        return;
    }
    // What was in the buffer is given up only now that the receive runs.
    m_sendPointer = 0;
    m_count = 0;
    m_transferActive = true;
    m_receiving = true;
    m_session.setTransferBusy(true);
    m_view.transferChanged();
    showCount();
    // The request goes out only once the receive is running, so that the reply finds the buffer
    // ready. If it fails, the user is told but the receive stays active.
    if (!request.empty() && !X42(request.data(), int32_t(request.size()))) {
        std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, kRequestFailedText,
                      engineErrorText().c_str());
        platform::ShowMessage(platform::TextBuffer());
    }
}

void Librarian::displayTick()
{
    if (!m_receiving)
        return;
    // Clamping keeps the count within the block: a negative reading becomes 0, and one above the
    // capacity shows as full.
    m_count = uint32_t(std::clamp<int32_t>(X37(0), 0, int32_t(m_capacity)));
    if (m_count >= m_capacity)
        m_view.setStatus("Buffer Full!");
    else
        showCount();
}

void Librarian::stopReceive()
{
    if (!m_receiving)
        return;
    if (!m_view.stopDisplayTimer())
        platform::ShowMessage(8076);
    // X25 comes before the final count and the new lock, because bytes may have arrived since the
    // last tick and the engine must be done with the block before m_bytes is used again.
    X25();
    m_transferActive = false;
    m_session.setTransferBusy(false);
    m_count = uint32_t(std::clamp<int32_t>(X37(0), 0, int32_t(m_capacity)));
    showCount();
    X13(nullptr, 0);
    m_session.reopen(0, false);
    m_bytes = static_cast<uint8_t *>(GlobalLock(m_buffer));
    m_receiving = false;
    m_view.transferChanged();
}

void Librarian::startSend()
{
    if (m_transferActive || !m_buffer)
        return;
    if (m_count == 0) {
        platform::ShowMessage(8078);
        return;
    }
    const int ports = m_session.outputPorts();
    // Ports count from 0 here but from 1 in the message: with two outputs, port 2 is refused and
    // reported as port 3.
    if (m_settings.port >= ports) {
        platform::ShowMessage(kPortNotConfiguredText, m_settings.port + 1, ports);
        return;
    }
    if (!m_session.reopen(m_window, true))
        return;
    X22(kSysExPortOption, int16_t(m_settings.port));
    // Raw mode without a buffer: the engine leaves the devices to the librarian.
    if (!X44(0)) {
        platform::ShowMessage(8075, X13(nullptr, 0));
        m_session.reopen(0, false);
        return;
    }
    m_transferActive = true;
    m_session.setTransferBusy(true);
    m_sendPointer = 0;
    m_sending = true;
    m_view.transferChanged();
    m_view.setStatus("0 bytes sent");
    // The first message is posted as well, so every send starts from receive() and startSend
    // returns before any data goes out.
    PostMessage(m_window, kCommandMessage, kSendNext, 0);
}

// A kSendNext still queued when the sending ends is ignored by the first test.
void Librarian::sendNext()
{
    if (!m_transferActive || !m_sending)
        return;
    const uint32_t end = MessageEnd(m_bytes, m_sendPointer, m_count);
    if (!X42(m_bytes + m_sendPointer, int32_t(end - m_sendPointer))) {
        // A device that refuses the data ends the sending: saying "sent" would be untrue.
        const std::string error = engineErrorText();
        const uint32_t sent = m_sendPointer;
        // The error text is fetched before this call, since stopSend makes engine calls of its
        // own.
        stopSend();
        m_view.setStatus(countText("%u of %u bytes sent", sent, m_count));
        std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, kSendFailedText, error.c_str(), sent, m_count);
        platform::ShowMessage(platform::TextBuffer());
        return;
    }
    // Advances only after the engine has accepted the piece, so the pointer doubles as the count
    // of bytes sent. With 10 bytes and the first F7 at offset 3, the status reads "4 of 10 bytes
    // sent".
    m_sendPointer = end;
    m_view.setStatus(countText("%u of %u bytes sent", m_sendPointer, m_count));
    if (m_sendPointer < m_count) {
        // The pause lets the receiving instrument store one message before the next.
        if (!X35(m_window, int16_t(m_settings.delayMs), 1)) {
            // Without the timer nothing would trigger the next message, so the sending is ended
            // instead of left waiting.
            platform::ShowMessage(8077);
            PostMessage(m_window, kCommandMessage, kStopSending, 0);
        }
    } else {
        PostMessage(m_window, kCommandMessage, kStopSending, 0);
    }
}

// May be called twice: the second call finds m_sending false and returns. If X25 fails, the error
// is shown and the session is still handed back.
void Librarian::stopSend()
{
    if (!m_sending)
        return;
    if (!X25()) {
        std::snprintf(platform::TextBuffer(), platform::kTextBufferSize, "%s", engineErrorText().c_str());
        platform::ShowMessage(platform::TextBuffer());
    }
    m_transferActive = false;
    m_session.setTransferBusy(false);
    m_session.reopen(0, false);
    m_sending = false;
    m_view.transferChanged();
}

intptr_t Librarian::receive(HWND, uint32_t message, uint32_t wParam, intptr_t)
{
    switch (message) {
    case TW_MSG_TIMER:
        // The timer only queues the next send, and a tick that arrives after the sending has
        // stopped is dropped.
        if (m_sending)
            PostMessage(m_window, kCommandMessage, kSendNext, 0);
        break;
    case kCommandMessage:
        if (wParam == kSendNext)
            sendNext();
        else if (wParam == kStopSending)
            stopSend();
        break;
    default:
        break;
    }
    return 0;
}

void Librarian::filter()
{
    if (m_transferActive)
        return;
    m_count = FilterSysEx(m_bytes, m_count);
    showCount();
}

std::string Librarian::copyText()
{
    if (m_count == 0) {
        platform::ShowMessage(8078);
        return {};
    }
    try {
        // The text needs about three times the memory of the data, so running out of memory is
        // reported and gives an empty string.
        return ClipboardText(m_bytes, m_count);
    } catch (const std::bad_alloc &) {
        platform::ShowMessage(8079);
        return {};
    }
}

void Librarian::paste(bool hasText, std::string_view text)
{
    if (m_transferActive)
        return;
    if (!hasText) {
        platform::ShowMessage(8080);
        return;
    }
    // Read into a scratch area first: a text that turns out to be invalid, or holds no
    // bytes at all, leaves the buffer as it was.
    std::vector<uint8_t> scratch(std::min<size_t>(m_capacity, text.size()));
    const platform::HexTextResult r = platform::ParseHexTextEx(text, scratch.data(), uint32_t(scratch.size()));
    if (r.invalid) {
        platform::ShowMessage(8081);
        return;
    }
    // Text without a single byte gets the same message as a clipboard without text.
    if (r.count == 0) {
        platform::ShowMessage(8080);
        return;
    }
    std::memcpy(m_bytes, scratch.data(), r.count);
    m_count = r.count;
    showCount();
}

// The file is opened at its end so that tellg gives the length. Every check, and the read itself,
// comes before the copy, so a refused file leaves the buffer untouched. A file of exactly
// m_capacity bytes is accepted.
void Librarian::load(const std::string &path)
{
    if (m_transferActive)
        return;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        platform::ShowMessage(8070, path);
        return;
    }
    const std::streamoff length = in.tellg();
    if (length < 0) {
        platform::ShowMessage(8099);
        return;
    }
    if (uint64_t(length) > m_capacity) {
        platform::ShowMessage(8071, path);
        return;
    }
    if (length == 0) {
        platform::ShowMessage(kEmptyFileText, path);
        return;
    }
    std::vector<uint8_t> data(static_cast<size_t>(length));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char *>(data.data()), length)) {
        platform::ShowMessage(8099);
        return;
    }
    // One F0 anywhere is enough. Bytes before it are loaded too, and filter can remove them later.
    if (std::find(data.begin(), data.end(), uint8_t(0xF0)) == data.end()) {
        platform::ShowMessage(kNoSysExFileText, path);
        return;
    }
    std::memcpy(m_bytes, data.data(), data.size());
    m_count = uint32_t(data.size());
    showCount();
}

// Writes the first m_count bytes unchanged, the raw form that load reads back.
void Librarian::save(const std::string &path)
{
    if (m_transferActive)
        return;
    // Written beside and renamed into place: a full disk never leaves half a file where a
    // good one was.
    if (!platform::WriteFileSafely(path, std::string_view(reinterpret_cast<const char *>(m_bytes), m_count), 0644))
        platform::ShowMessage(8072, path);
}

} // namespace sysex
