/*
 * Gives each thread a message queue and routes messages by window handle to the thread that
 * created the window. PostMessage queues and returns at once. SendMessage calls the receiver
 * directly on the owner's thread; from another thread it queues an entry and waits until the
 * owner's peek has run it. The owner therefore has to keep pumping or peeking for such senders to
 * go on. One lock guards the window table and each queue has its own; none of them is held while a
 * receiver or wake hook runs.
 */
#include "platform/window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {
namespace {

// A message sent from another thread: the sender waits on it until the owner ran it.
struct PendingSend {
    std::mutex lock;
    std::condition_variable done;
    // What the sender really waits for: it holds even if the owner finishes before the wait
    // begins.
    bool finished = false;
    // Stays 0 when the window is destroyed before the message is run.
    intptr_t result = 0;
};

struct Entry {
    MSG msg;
    std::shared_ptr<PendingSend> send; // set for cross-thread SendMessage
};

// The message queue of one thread. Posters lock it briefly; the owner thread takes.
struct ThreadQueue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Entry> entries;
    void (*wakeHook)(void *) = nullptr;
    void *wakeContext = nullptr;
};

struct Window {
    MessageReceiver *receiver;
    // Shared, so the queue lives on while a window refers to it, even after its thread has ended.
    std::shared_ptr<ThreadQueue> queue;
};

std::mutex g_windowsLock;
std::unordered_map<HWND, Window> g_windows;
// 0 is never handed out, as it stands for "no window" or "any window".
HWND g_nextHandle = 1;

std::shared_ptr<ThreadQueue> &ownQueue()
{
    // Created on a thread's first use, so any thread may call these functions without setting up.
    thread_local std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
    return queue;
}

bool lookUp(HWND hwnd, Window &out)
{
    std::lock_guard<std::mutex> guard(g_windowsLock);
    auto it = g_windows.find(hwnd);
    if (it == g_windows.end())
        return false;
    // A copy, so that the caller can use the receiver after the lock is released. The receiver
    // itself is not owned and must outlive its window.
    out = it->second;
    return true;
}

void enqueue(ThreadQueue &q, Entry entry)
{
    void (*hook)(void *);
    void *context;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.entries.push_back(std::move(entry));
        // Copied under the lock but called after it is released, so a hook may use the queue
        // functions without blocking itself. It runs on the posting thread, not the owner's.
        hook = q.wakeHook;
        context = q.wakeContext;
    }
    q.arrived.notify_all();
    if (hook)
        hook(context);
}

intptr_t runReceiver(const MSG &msg)
{
    Window w;
    if (!lookUp(msg.hwnd, w))
        return 0;
    return w.receiver->receive(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

void finishSend(const Entry &e)
{
    // The receiver runs before the send's lock is taken. If the window has gone meanwhile, the
    // sender gets 0.
    intptr_t result = runReceiver(e.msg);
    std::lock_guard<std::mutex> guard(e.send->lock);
    e.send->result = result;
    e.send->finished = true;
    e.send->done.notify_all();
}

bool matches(const MSG &m, HWND hwnd, uint32_t min, uint32_t max)
{
    // A zero handle accepts every window, and min and max both 0 switch the range check off.
    if (hwnd && m.hwnd != hwnd)
        return false;
    if ((min || max) && (m.message < min || m.message > max))
        return false;
    return true;
}

// Runs cross-thread sends waiting in the own queue, then looks for a posted match.
bool peek(MSG *out, HWND hwnd, uint32_t min, uint32_t max, bool remove)
{
    ThreadQueue &q = *ownQueue();
    for (;;) {
        Entry sent;
        bool haveSend = false;
        bool found = false;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            // Sends go ahead of posted messages, even older ones, and no filter holds them back,
            // because another thread is blocked on each.
            for (auto it = q.entries.begin(); it != q.entries.end(); ++it) {
                if (it->send) {
                    sent = std::move(*it);
                    q.entries.erase(it);
                    haveSend = true;
                    break;
                }
            }
            if (!haveSend) {
                for (auto it = q.entries.begin(); it != q.entries.end(); ++it) {
                    // WM_QUIT passes any filter, so a loop that waits for one window still gets to
                    // see it.
                    if (it->msg.message == WM_QUIT || matches(it->msg, hwnd, min, max)) {
                        if (out)
                            *out = it->msg;
                        if (remove)
                            q.entries.erase(it);
                        found = true;
                        break;
                    }
                }
            }
        }
        if (haveSend) {
            finishSend(sent);
            // Starts over, since the receiver may have changed the queue or another send may have
            // arrived.
            continue;
        }
        return found;
    }
}

} // namespace

HWND CreateWindowHandle(MessageReceiver *receiver)
{
    std::lock_guard<std::mutex> guard(g_windowsLock);
    HWND h = g_nextHandle++;
    // When the counter wraps around, 0 is skipped.
    if (g_nextHandle == 0)
        g_nextHandle = 1;
    // The calling thread becomes the owner: its queue gets the window's messages, and it must be
    // the one to fetch them.
    g_windows[h] = Window{receiver, ownQueue()};
    return h;
}

void DestroyWindowHandle(HWND hwnd)
{
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard<std::mutex> guard(g_windowsLock);
        auto it = g_windows.find(hwnd);
        if (it == g_windows.end())
            return;
        q = it->second.queue;
        // Leaving the table first makes new posts fail. A post that had already looked the window
        // up may still be queued later, and runReceiver then finds no window and returns 0.
        g_windows.erase(it);
    }
    std::deque<Entry> dropped;
    {
        std::lock_guard<std::mutex> guard(q->lock);
        for (auto it = q->entries.begin(); it != q->entries.end();) {
            if (it->msg.hwnd == hwnd) {
                dropped.push_back(std::move(*it));
                it = q->entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    // A sender waiting on a vanished window gets 0 rather than waiting for ever.
    for (auto &e : dropped) {
        if (e.send) {
            std::lock_guard<std::mutex> guard(e.send->lock);
            e.send->finished = true;
            e.send->done.notify_all();
        }
    }
}

int PumpMessages()
{
    int count = 0;
    MSG msg;
    while (peek(&msg, 0, 0, 0, true)) {
        if (msg.message == WM_QUIT) {
            // Leave the quit message for the loop that waits for it.
            enqueue(*ownQueue(), Entry{msg, nullptr});
            break;
        }
        DispatchMessage(&msg);
        ++count;
    }
    return count;
}

bool WaitForMessage(uint32_t timeoutMs)
{
    ThreadQueue &q = *ownQueue();
    std::unique_lock<std::mutex> guard(q.lock);
    // Returns at once if something is already queued. Checking the queue itself also covers
    // wake-ups without a new entry.
    return q.arrived.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !q.entries.empty(); });
}

int QueuedMessageCount()
{
    ThreadQueue &q = *ownQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    // Sends from other threads that have not run yet are counted too.
    return static_cast<int>(q.entries.size());
}

void SetQueueWakeHook(void (*hook)(void *), void *context)
{
    ThreadQueue &q = *ownQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.wakeHook = hook;
    q.wakeContext = context;
}

} // namespace platform

using namespace platform;

extern "C" {

int PostMessage(HWND hwnd, uint32_t message, uint32_t wParam, intptr_t lParam)
{
    Window w;
    if (!lookUp(hwnd, w))
        return 0;
    enqueue(*w.queue, Entry{MSG{hwnd, message, wParam, lParam, timeGetTime()}, nullptr});
    return 1;
}

intptr_t SendMessage(HWND hwnd, uint32_t message, uint32_t wParam, intptr_t lParam)
{
    Window w;
    if (!lookUp(hwnd, w))
        return 0;
    // The same queue means the same thread, which could never answer itself while waiting.
    if (w.queue == ownQueue())
        return w.receiver->receive(hwnd, message, wParam, lParam);
    // Shared by the queue entry and this call, so it lasts until both are done with it.
    auto pending = std::make_shared<PendingSend>();
    enqueue(*w.queue, Entry{MSG{hwnd, message, wParam, lParam, timeGetTime()}, pending});
    std::unique_lock<std::mutex> guard(pending->lock);
    pending->done.wait(guard, [&] { return pending->finished; });
    return pending->result;
}

int IsWindow(HWND hwnd)
{
    if (hwnd == 0)
        return 0;
    std::lock_guard<std::mutex> guard(g_windowsLock);
    return g_windows.count(hwnd) ? 1 : 0;
}

int PeekMessage(MSG *msg, HWND hwnd, uint32_t min, uint32_t max, uint32_t remove)
{
    // Without PM_REMOVE the message stays queued and the next call finds it again.
    return peek(msg, hwnd, min, max, remove & PM_REMOVE) ? 1 : 0;
}

int GetMessage(MSG *msg, HWND hwnd, uint32_t min, uint32_t max)
{
    for (;;) {
        // msg must not be null here, as it is read to recognise the quit message. The 0 returned
        // for that ends the caller's loop.
        if (peek(msg, hwnd, min, max, true))
            return msg->message == WM_QUIT ? 0 : 1;
        WaitForMessage(50);
    }
}

intptr_t DispatchMessage(const MSG *msg)
{
    return msg ? runReceiver(*msg) : 0;
}

void PostQuitMessage(int code)
{
    // Goes to the calling thread's own queue with no window, the exit code travelling in wParam.
    enqueue(*ownQueue(), Entry{MSG{0, WM_QUIT, static_cast<uint32_t>(code), 0, timeGetTime()}, nullptr});
}

uint32_t timeGetTime(void)
{
    using namespace std::chrono;
    // The steady clock is not moved by changes to the system time. Cut to 32 bits, the count wraps
    // after about 49.7 days, so compare times by unsigned subtraction.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // extern "C"
