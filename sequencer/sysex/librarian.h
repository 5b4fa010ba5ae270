// The System Exclusive librarian without its window: a byte buffer of bulk dumps that is
// filled from the MIDI input (after an optional request), sent to an output one message at
// a time with a pause between messages, loaded from and saved to raw .syx files, copied to
// and pasted from hexadecimal text, and filtered down to its System Exclusive messages.
//
// Runs on the program's one thread. The engine paces sending with its one-shot timer,
// whose message reaches this object's window handle; received bytes are written into the
// buffer by the engine's input thread while a receive runs, and the librarian touches
// them only after the receive has ended.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handles.h"
#include "platform/window.h"

namespace sysex {

// Bytes kept by the filter: System Exclusive messages only (F0, its data bytes, F7).
// Real-time bytes (F8-FF) inside a message are dropped without ending it; any other status
// byte ends it and is dropped. Works in place; returns the number of bytes kept.
uint32_t FilterSysEx(uint8_t *bytes, uint32_t count);

// The end of the message that starts at `from`: one past the first F7 at or after it, or
// `count` when there is none.
uint32_t MessageEnd(const uint8_t *bytes, uint32_t from, uint32_t count);

// The bytes as clipboard text: two upper-case digits each, 16 to a line, separated by a
// space, each line (the last one too) ended by CR LF.
std::string ClipboardText(const uint8_t *bytes, uint32_t count);

// The engine session that a transfer needs (the transport's): opened again with the
// librarian's window as the target of the engine's notifications, and the flag that the
// devices are held.
class LibrarianSession {
public:
    virtual ~LibrarianSession() = default;
    // Opens the session again, notifications going to target (0 = back to the toolbar).
    // With report, a failure is shown. True when a session is open.
    virtual bool reopen(HWND target, bool report) = 0;
    // A transfer holds the devices: commands that need them are refused meanwhile.
    virtual void setTransferBusy(bool busy) = 0;
    // Number of configured output ports.
    virtual int outputPorts() = 0;
};

// What the dialog shows.
class LibrarianView {
public:
    virtual ~LibrarianView() = default;
    virtual void setStatus(const std::string &text) = 0;
    // Receiving or sending started or ended: the button's caption ("S&top"), the focus and
    // which controls are enabled follow.
    virtual void transferChanged() = 0;
    // The display refresh while receiving (every 500 ms). False when no timer is left.
    virtual bool startDisplayTimer() = 0;
    virtual bool stopDisplayTimer() = 0;
};

struct LibrarianSettings {
    int sizeKb = 64;     // SysExSize
    int port = 0;        // SysXPort, 0-based
    int delayMs = 100;   // SXDelay
};

class Librarian : public platform::MessageReceiver {
public:
    Librarian(LibrarianSession &session, LibrarianView &view);
    ~Librarian() override;
    Librarian(const Librarian &) = delete;
    Librarian &operator=(const Librarian &) = delete;

    // Allocates the buffer of settings.sizeKb kilobytes. False (message 8082 shown) when
    // there is not enough memory: the dialog does not open.
    bool open(const LibrarianSettings &settings);

    // "&Receive": sends the request (if not empty) and collects what arrives at the input.
    void startReceive(const std::vector<uint8_t> &request);
    void stopReceive();
    // The 500 ms display refresh while receiving.
    void displayTick();
    // "&Send": sends the buffer's messages one at a time, `delayMs` apart.
    void startSend();
    void stopSend();
    // "&Filter".
    void filter();
    // "&Copy": the clipboard text, or empty with message 8078 shown for an empty buffer.
    std::string copyText();
    // "&Paste": hasText false when the clipboard holds no text. The buffer is replaced only
    // by a valid text that gives bytes.
    void paste(bool hasText, std::string_view text);
    // "&Load..." of a chosen file; the buffer changes only when the file is loaded whole.
    void load(const std::string &path);
    // "Sa&ve..." to a chosen file.
    void save(const std::string &path);

    bool receiving() const { return m_receiving; }
    bool sending() const { return m_sending; }
    bool transferActive() const { return m_transferActive; }
    uint32_t count() const { return m_count; }
    uint32_t sendPointer() const { return m_sendPointer; }
    uint32_t capacity() const { return m_capacity; }
    const uint8_t *bytes() const { return m_bytes; }
    HWND window() const { return m_window; }

    intptr_t receive(HWND hwnd, uint32_t message, uint32_t wParam, intptr_t lParam) override;

private:
    void sendNext();
    void showCount();
    void endTransfer();

    LibrarianSession &m_session;
    LibrarianView &m_view;
    LibrarianSettings m_settings;
    HWND m_window = 0;
    HGLOBAL m_buffer = 0;
    uint8_t *m_bytes = nullptr; // while the buffer is locked (no receive running)
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_sendPointer = 0;
    bool m_receiving = false;
    bool m_sending = false;
    bool m_transferActive = false;
};

} // namespace sysex
