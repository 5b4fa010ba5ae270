/*
 * Carries notifications from engine threads to the owner's window. In direct mode notify sends or
 * posts each one; in queued mode it stores them in a ring and gives the window a single wake-up,
 * after which the owner calls take repeatedly. take first performs deferred work, then hands out
 * one ring entry per call, and reports a held follow or beat once the ring is empty. The ring is
 * guarded by its spin lock, while the notifier's own settings and flags are atomics.
 */
#include "notify_queue.h"

#include <mutex>

#include "errors.h"
#include "platform/window.h"

namespace tonewire {

namespace {
// Set per thread and not cleared again here, so a marked thread stays marked.
thread_local bool t_neverWaits = false;
} // namespace

void markThreadNeverWaits() { t_neverWaits = true; }
bool threadNeverWaits() { return t_neverWaits; }

bool NotifyQueue::store(const Notification &n)
{
    std::lock_guard<SpinLock> guard(m_lock);
    // One slot stays unused so that equal indexes can only mean empty: with the head at 0 and the
    // tail at 127, the ring is full.
    if (next(m_tail) != m_head) {
        m_slots[m_tail] = Slot{n, false};
        m_tail = next(m_tail);
        return true;
    }
    if (n.message != TW_MSG_DEFERRED)
        return false;
    // Deferred work must not be lost (it frees buffers): reuse a consumed slot, else
    // overwrite the oldest ordinary notification.
    for (unsigned i = m_head; i != m_tail; i = next(i)) {
        // The new work takes over a place in the middle of the ring. Its position does not matter,
        // because takeDeferred searches every queued slot.
        if (m_slots[i].consumed) {
            m_slots[i] = Slot{n, false};
            return true;
        }
    }
    for (unsigned i = m_head; i != m_tail; i = next(i)) {
        if (m_slots[i].n.message != TW_MSG_DEFERRED) {
            m_slots[i] = Slot{n, false};
            return true;
        }
    }
    // Reached only when all 127 entries are deferred work still to be done.
    return false;
}

// Entries are discarded without being performed, deferred work included.
void NotifyQueue::clear()
{
    std::lock_guard<SpinLock> guard(m_lock);
    m_head = m_tail = 0;
}

bool NotifyQueue::empty()
{
    std::lock_guard<SpinLock> guard(m_lock);
    skipConsumedLocked();
    return m_head == m_tail;
}

unsigned NotifyQueue::count()
{
    std::lock_guard<SpinLock> guard(m_lock);
    // Adding kSlots keeps the difference positive after the tail wraps: head 126 and tail 2 give
    // 4. Consumed slots count until the head passes them.
    return (m_tail + kSlots - m_head) % kSlots;
}

unsigned NotifyQueue::takeDeferred(Notification *work)
{
    std::lock_guard<SpinLock> guard(m_lock);
    unsigned n = 0;
    for (unsigned i = m_head; i != m_tail; i = next(i)) {
        Slot &s = m_slots[i];
        if (!s.consumed && s.n.message == TW_MSG_DEFERRED) {
            // Only marked, since the slot may lie between live entries; it is freed when the head
            // reaches it.
            s.consumed = true;
            work[n++] = s.n;
        }
    }
    return n;
}

// The caller must hold m_lock.
void NotifyQueue::skipConsumedLocked()
{
    while (m_head != m_tail && m_slots[m_head].consumed)
        m_head = next(m_head);
}

bool NotifyQueue::pop(Notification &out)
{
    std::lock_guard<SpinLock> guard(m_lock);
    skipConsumedLocked();
    if (m_head == m_tail)
        return false;
    out = m_slots[m_head].n;
    m_head = next(m_head);
    return true;
}

void Notifier::reset(HWND window, bool owned)
{
    m_window.store(window);
    m_owned.store(owned);
    m_queued.store(false);
    m_coalesce.store(false);
    m_outstanding.store(false);
    m_followPending.store(false);
    m_beatHeld.store(false);
    m_wakeMessage = TW_MSG_WAKEUP;
    m_wakeWParam = 0;
    m_wakeLParam = 0;
    m_queue.clear();
}

// The ring is emptied only on the change from direct to queued mode, so switching on twice keeps
// what is waiting.
void Notifier::setQueued(bool on)
{
    if (on && !m_queued.load())
        m_queue.clear();
    m_queued.store(on);
}

int Notifier::setWakeup(uint16_t message, uint16_t wParam, int32_t lParam)
{
    if (m_queued.load())
        return TW_ERR_NOT_AVAILABLE;
    // The wake-up is stored before m_queued turns on, so a thread that sees queued mode also finds
    // the new message.
    m_wakeMessage = message;
    m_wakeWParam = wParam;
    m_wakeLParam = lParam;
    m_queue.clear();
    m_queued.store(true);
    return 0;
}

bool Notifier::notify(uint16_t message, uint32_t wParam, int32_t lParam, bool sent)
{
    if (!m_owned.load())
        return false;
    if (threadNeverWaits())
        sent = false; // the window's thread may be waiting for this one
    HWND w = m_window.load();
    if (!m_queued.load()) {
        if (!IsWindow(w)) {
            setLastError(TW_ERR_NO_WINDOW);
            return false;
        }
        if (sent)
            SendMessage(w, message, wParam, lParam);
        else if (!PostMessage(w, message, wParam, lParam)) {
            setLastError(TW_ERR_POST_FAILED);
            return false;
        }
        return true;
    }
    // Held beats overwrite each other: positions 480, 960 and 1440 given before the next report
    // yield only 1440. They use no ring slot, so they cannot fail for lack of room.
    if (message == TW_MSG_BEAT && m_coalesce.load()) {
        m_beatPosition.store(lParam);
        m_beatHeld.store(true);
    } else if (message == TW_MSG_FOLLOW) {
        m_followIndex.store(wParam);
        m_followPending.store(true);
    } else if (!m_queue.store(Notification{message, wParam, lParam})) {
        setLastError(TW_ERR_QUEUE_FULL);
        return false;
    }
    if (!m_outstanding.load() && IsWindow(w)) {
        // Set before the wake-up goes out: a sent message runs the window procedure at once, and a
        // take there may clear the flag. Setting it afterwards would leave it on and suppress
        // later wake-ups.
        m_outstanding.store(true);
        if (sent)
            SendMessage(w, m_wakeMessage, m_wakeWParam, m_wakeLParam);
        else
            PostMessage(w, m_wakeMessage, m_wakeWParam, m_wakeLParam);
    }
    return true;
}

int Notifier::take(EngineMsg &out, bool callerHasMessages, void (*performDeferred)(uint16_t, int32_t))
{
    out = EngineMsg{};
    Notification work[NotifyQueue::kSlots];
    unsigned n = m_queue.takeDeferred(work);
    for (unsigned i = 0; i < n; ++i)
        performDeferred(static_cast<uint16_t>(work[i].wParam), work[i].lParam);
    Notification head;
    if (!m_queue.pop(head)) {
        // With the ring empty, the next notification must wake the window again.
        m_outstanding.store(false);
        // Pending reports wait until the client has worked through its own messages.
        if (callerHasMessages)
            return 0;
        out.hwnd = m_window.load();
        out.lParam = 0;
        out.wParam = 0;
        // Follow goes before beat, one per call. Clearing the flag before reading the value means
        // an update arriving in between is reported again, not lost.
        if (m_followPending.exchange(false)) {
            out.message = TW_MSG_FOLLOW;
            out.wParam = m_followIndex.load();
            return 1;
        }
        if (m_beatHeld.exchange(false)) {
            out.message = TW_MSG_BEAT;
            out.lParam = m_beatPosition.load();
            return 1;
        }
        return 0;
    }
    out.hwnd = m_window.load();
    out.message = head.message;
    out.wParam = head.wParam;
    out.lParam = head.lParam;
    return 1;
}

// Other entries keep their places and order.
void Notifier::performQueuedDeferred(void (*performDeferred)(uint16_t, int32_t))
{
    Notification work[NotifyQueue::kSlots];
    unsigned n = m_queue.takeDeferred(work);
    for (unsigned i = 0; i < n; ++i)
        performDeferred(work[i].wParam, work[i].lParam);
}

void Notifier::drain(void (*performDeferred)(uint16_t, int32_t))
{
    Notification work[NotifyQueue::kSlots];
    // Taken before the clear below, which would discard the work unperformed.
    unsigned n = m_queue.takeDeferred(work);
    for (unsigned i = 0; i < n; ++i)
        performDeferred(work[i].wParam, work[i].lParam);
    m_queue.clear();
}

} // namespace tonewire
