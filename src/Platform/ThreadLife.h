#pragma once
// Whether a thread can still run code, asked from another thread. A host's thread ends when its
// owner decides, its Platform::Thread::ThreadID may already be another thread's, and the kernel
// gives a thread number out again once its numbers have wrapped round: the mark is the kernel's
// number for the thread together with the kernel's start time of it, so a later thread with the
// same number is told apart. A thread stops running the moment it begins to exit, before a join
// of it returns: after a join the answer is false at once. Any thread (Linux: /proc/self/task).

namespace Platform
{
    struct ThreadMark
    {
        long tid = 0;
        unsigned long long start = 0;  // clock ticks since boot; 0: not known (nothing compared)
    };

    ThreadMark CurrentThreadMark();
    // False once the marked thread has begun to exit (or is gone, or its number is another
    // thread's); true while it can run code (and when that cannot be told).
    bool ThreadRunning(const ThreadMark& mark);
}
