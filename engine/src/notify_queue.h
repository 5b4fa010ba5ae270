// Notifications to the owner: straight to its window (direct mode) or kept in the
// NotifyQueue with one wake-up message (queued mode), fetched by X48.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "platform/handles.h"
#include "spin_lock.h"
#include "tonewire.h"

namespace tonewire {

// Threads that must never wait for the owner's window: the one that reads the device
// server's replies (the window may be waiting for one of them), input threads and the
// playback timer. A notification meant to be sent (the window procedure runs before the
// call returns) is posted instead when such a thread gives it.
void markThreadNeverWaits();
bool threadNeverWaits();

struct Notification {
    uint16_t message;
    uint32_t wParam; // whole: it may carry a handle
    int32_t lParam;
};
static_assert(std::is_trivially_copyable_v<Notification>);

// A ring of 128 slots of which 127 can hold notifications. Producers: any engine thread
// (they hold the spin lock for a few instructions and never allocate); consumer: the
// owner's thread through take().
class NotifyQueue {
public:
    static constexpr unsigned kSlots = 128;

    // Stores n. When the ring is full a deferred-work notification (1132) takes a slot
    // already consumed out of order or, failing that, the oldest entry that is not a
    // 1132; anything else is dropped and false returned.
    bool store(const Notification &n);
    void clear();
    bool empty();
    unsigned count();

    // Marks every queued 1132 consumed and copies them to work (room for kSlots);
    // returns how many. The caller performs them outside the lock.
    unsigned takeDeferred(Notification *work);
    // Skips consumed entries at the head, then pops the head into out; false if empty.
    bool pop(Notification &out);

private:
    struct Slot {
        Notification n;
        bool consumed;
    };
    unsigned next(unsigned i) const { return (i + 1) % kSlots; }
    void skipConsumedLocked();

    SpinLock m_lock;
    Slot m_slots[kSlots] = {};
    unsigned m_head = 0; // oldest entry
    unsigned m_tail = 0; // next free slot
};

// Delivery of the engine's notifications to the owner. Any thread may notify; the
// settings change on the owner's thread under the engine lock.
class Notifier {
public:
    // Owner claimed or released: direct mode, default wake-up, queue emptied.
    void reset(HWND window, bool owned);
    void setWindow(HWND window) { m_window.store(window); }
    HWND window() const { return m_window.load(); }
    bool owned() const { return m_owned.load(); }
    bool queued() const { return m_queued.load(); }
    void setQueued(bool on);
    // X54: error code (24 when queued already) or 0.
    int setWakeup(uint16_t message, uint16_t wParam, int32_t lParam);
    void setBeatCoalescing(bool on) { m_coalesce.store(on); }
    bool beatCoalescing() const { return m_coalesce.load(); }

    // Delivers one notification; sent = the window procedure runs before this returns.
    // Failures set the last error (26, 27, 17), drop the notification and return false.
    bool notify(uint16_t message, uint32_t wParam, int32_t lParam, bool sent = false);

    // X48. performDeferred runs the work of each queued 1132; callerHasMessages tells
    // whether the caller's own message queue holds anything. Returns 1 with out filled,
    // or 0.
    int take(EngineMsg &out, bool callerHasMessages, void (*performDeferred)(uint16_t kind, int32_t object));
    // Performs the work of every queued 1132 (used while waiting for a SysEx to go out).
    void performQueuedDeferred(void (*performDeferred)(uint16_t kind, int32_t object));
    // X10 in queued mode: the queue is emptied (its 1132 work performed first).
    void drain(void (*performDeferred)(uint16_t kind, int32_t object));

    bool followPending() const { return m_followPending.load(); }
    void setFollowIndex(uint16_t index) { m_followIndex.store(index); }
    bool wakeupOutstanding() const { return m_outstanding.load(); }
    uint16_t wakeupMessage() const { return m_wakeMessage; }

private:
    std::atomic<HWND> m_window{0};
    std::atomic<bool> m_owned{false};
    std::atomic<bool> m_queued{false};
    std::atomic<bool> m_coalesce{false};
    std::atomic<bool> m_outstanding{false};
    std::atomic<bool> m_followPending{false};
    std::atomic<uint16_t> m_followIndex{0};
    std::atomic<bool> m_beatHeld{false};
    std::atomic<int32_t> m_beatPosition{0};
    std::atomic<uint16_t> m_wakeMessage{TW_MSG_WAKEUP};
    std::atomic<uint16_t> m_wakeWParam{0};
    std::atomic<int32_t> m_wakeLParam{0};
    NotifyQueue m_queue;
};

} // namespace tonewire
