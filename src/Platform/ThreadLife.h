#pragma once
// Whether a thread is still running, asked from another thread. A host's thread ends when its
// owner decides, and its Platform::Thread::ThreadID may already be another thread's: the mark is
// the kernel's number for the thread, which the kernel hands out in order and does not give
// again while numbers are left. Any thread.

namespace Platform
{
    using ThreadMark = long;

    ThreadMark CurrentThreadMark();
    // False once the marked thread has ended; true while it runs (and when it cannot be told).
    bool ThreadRunning(ThreadMark mark);
}
