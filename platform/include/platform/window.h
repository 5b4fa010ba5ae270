/* Window handles and messages. A window is a handle registered with a receiver; it
   belongs to the thread that created it. PostMessage may be called from any thread: the
   message waits in the owner thread's queue until that thread pumps it (GetMessage,
   PeekMessage + DispatchMessage, or PumpMessages). SendMessage from the owner thread calls
   the receiver at once; from another thread it queues the message and waits until the
   owner thread has pumped it. A Qt widget becomes a window by implementing
   MessageReceiver and calling PumpMessages when the queue's wake hook fires. */
#ifndef QV_PLATFORM_WINDOW_H
#define QV_PLATFORM_WINDOW_H
#include <stdint.h>
#include "platform/export.h"
#include "platform/handles.h"

#ifdef __cplusplus
extern "C" {
#endif

/* First message number free for programs; the engine's notifications are 1124..1138. */
enum { WM_USER = 0x0400, WM_CLOSE = 0x0010, WM_QUIT = 0x0012 };
enum { PM_NOREMOVE = 0, PM_REMOVE = 1 };

typedef struct MSG {
    HWND hwnd;
    uint32_t message;
    uint32_t wParam;
    intptr_t lParam;
    uint32_t time; /* timeGetTime() when it was posted */
} MSG;

/* Queues a message for the window's owner thread. Any thread. Returns 0 when hwnd is not
   a window. */
QV_PLATFORM_API int PostMessage(HWND hwnd, uint32_t message, uint32_t wParam, intptr_t lParam);
/* Runs the window's receiver and returns its result (0 when hwnd is not a window). On the
   owner thread the receiver runs at once; from another thread the caller waits until the
   owner thread pumps its queue. */
QV_PLATFORM_API intptr_t SendMessage(HWND hwnd, uint32_t message, uint32_t wParam, intptr_t lParam);
/* Nonzero while hwnd names a registered window. Any thread. */
QV_PLATFORM_API int IsWindow(HWND hwnd);
/* Looks at the calling thread's queue for a message to hwnd (0 = any window of the
   thread) with a number in min..max (both 0 = any). With PM_REMOVE it is taken out.
   Messages sent from other threads found on the way are run first. Returns 0 when none. */
QV_PLATFORM_API int PeekMessage(MSG *msg, HWND hwnd, uint32_t min, uint32_t max, uint32_t remove);
/* Waits for a matching message and takes it; returns 0 for WM_QUIT, else nonzero. */
QV_PLATFORM_API int GetMessage(MSG *msg, HWND hwnd, uint32_t min, uint32_t max);
/* Calls the receiver of msg->hwnd; 0 when the window is gone. */
QV_PLATFORM_API intptr_t DispatchMessage(const MSG *msg);
/* Posts WM_QUIT with the exit code to the calling thread's queue. */
QV_PLATFORM_API void PostQuitMessage(int code);
/* Milliseconds on the monotonic clock (wraps after 49 days). Any thread. */
QV_PLATFORM_API uint32_t timeGetTime(void);

#ifdef __cplusplus
}

namespace platform {

/* What a window does with its messages. Called on the window's owner thread. */
class QV_PLATFORM_API MessageReceiver {
public:
    virtual ~MessageReceiver() = default;
    virtual intptr_t receive(HWND hwnd, uint32_t message, uint32_t wParam, intptr_t lParam) = 0;
};

/* Registers a window owned by the calling thread. Returns its handle (never 0). */
QV_PLATFORM_API HWND CreateWindowHandle(MessageReceiver *receiver);
/* Unregisters the window; its queued messages are dropped. Any thread. */
QV_PLATFORM_API void DestroyWindowHandle(HWND hwnd);
/* Dispatches every message waiting for the calling thread; returns how many ran. */
QV_PLATFORM_API int PumpMessages();
/* Waits up to timeoutMs for a message in the calling thread's queue; true if one waits. */
QV_PLATFORM_API bool WaitForMessage(uint32_t timeoutMs);
/* Number of messages waiting in the calling thread's queue. */
QV_PLATFORM_API int QueuedMessageCount();
/* Called (on the posting thread) whenever a message is queued for the calling thread, so
   that a toolkit event loop can be woken to pump. Null removes it. */
QV_PLATFORM_API void SetQueueWakeHook(void (*hook)(void *context), void *context);

} // namespace platform
#endif

#endif
