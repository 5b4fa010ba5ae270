/*
 * Checks that a window's messages are handled on the thread that created it, whichever thread they
 * come from. A recorder notes each message and the thread it ran on while the tests post, send,
 * peek and pump. The tests compare exact queue lengths, so each one has to leave the queue empty
 * for the next.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Recorder : platform::MessageReceiver {
    std::vector<uint32_t> messages;
    std::thread::id lastThread;
    intptr_t receive(HWND, uint32_t message, uint32_t wParam, intptr_t lParam) override
    {
        messages.push_back(message);
        lastThread = std::this_thread::get_id();
        // The sum lets a sender see that both arguments arrived and that the result came back.
        return static_cast<intptr_t>(wParam) + lParam;
    }
};

TEST(Window, PostFromAnotherThreadArrivesOnOwnerThreadInOrder)
{
    Recorder r;
    HWND w = platform::CreateWindowHandle(&r);
    std::thread poster([w] {
        for (uint32_t i = 0; i < 100; ++i)
            ASSERT_EQ(PostMessage(w, WM_USER + i, 0, 0), 1);
    });
    // Joining first makes sure that all hundred posts are queued before they are counted.
    poster.join();
    EXPECT_TRUE(r.messages.empty()); // nothing runs until the owner pumps
    EXPECT_EQ(platform::QueuedMessageCount(), 100);
    EXPECT_EQ(platform::PumpMessages(), 100);
    ASSERT_EQ(r.messages.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(r.messages[i], WM_USER + i);
    EXPECT_EQ(r.lastThread, std::this_thread::get_id());
    platform::DestroyWindowHandle(w);
}

TEST(Window, SendRunsAtOnceOnOwnerAndWaitsForPumpFromElsewhere)
{
    Recorder r;
    HWND w = platform::CreateWindowHandle(&r);
    // On the owner's thread the receiver is called directly, without a pump: 2 + 40 = 42.
    EXPECT_EQ(SendMessage(w, 1224, 2, 40), 42);
    EXPECT_EQ(r.messages.size(), 1u);

    // The real answer will be 5 + 5 = 10, so -1 means the sender is still waiting.
    std::atomic<intptr_t> result{-1};
    std::thread sender([&] { result = SendMessage(w, 1225, 5, 5); });
    // The sender can only finish once this thread pumps: wait for its message to arrive.
    while (platform::QueuedMessageCount() == 0)
        platform::WaitForMessage(10);
    EXPECT_EQ(result.load(), -1);
    // This has to come before the join: the sender waits for its answer, and joining first would
    // block both threads for good.
    platform::PumpMessages();
    sender.join();
    EXPECT_EQ(result.load(), 10);
    EXPECT_EQ(r.lastThread, std::this_thread::get_id());
    platform::DestroyWindowHandle(w);
}

TEST(Window, PeekFiltersAndDestroyedWindowsRefuse)
{
    Recorder a, b;
    HWND wa = platform::CreateWindowHandle(&a);
    HWND wb = platform::CreateWindowHandle(&b);
    PostMessage(wa, 1135, 0, 0);
    PostMessage(wb, 1132, 3, 7);
    PostMessage(wa, 1132, 1, 9);
    MSG m;
    // The first post has the wrong number and the second the wrong window, so the filter must
    // reach past both and take the third.
    ASSERT_EQ(PeekMessage(&m, wa, 1132, 1132, PM_REMOVE), 1);
    EXPECT_EQ(m.hwnd, wa);
    EXPECT_EQ(m.lParam, 9);
    EXPECT_EQ(PeekMessage(&m, wa, 1132, 1132, PM_NOREMOVE), 0);
    EXPECT_EQ(platform::QueuedMessageCount(), 2);

    platform::DestroyWindowHandle(wb); // its waiting message goes with it
    EXPECT_EQ(IsWindow(wb), 0);
    EXPECT_EQ(IsWindow(0), 0);
    EXPECT_EQ(PostMessage(wb, 1, 0, 0), 0);
    EXPECT_EQ(SendMessage(wb, 1, 0, 0), 0);
    EXPECT_EQ(platform::QueuedMessageCount(), 1);
    EXPECT_EQ(platform::PumpMessages(), 1);
    // The message taken by PeekMessage was never dispatched, so the receiver saw only the other
    // one.
    EXPECT_EQ(a.messages, std::vector<uint32_t>{1135});
    platform::DestroyWindowHandle(wa);
}

TEST(Window, GetMessageReturnsZeroForQuit)
{
    PostQuitMessage(3);
    MSG m;
    // Zero is the value that ends a message loop; the exit code travels in wParam.
    EXPECT_EQ(GetMessage(&m, 0, 0, 0), 0);
    EXPECT_EQ(m.wParam, 3u);
}

} // namespace
