#pragma once
// TestSupport::ForkedProcess: a QProcess that starts its program through the C library's fork().
// A plain QProcess starts it with a raw clone system call, which skips the fork handlers of the C
// library and of the sanitizers' runtimes: in a ThreadSanitizer test process whose other threads
// are busy, the child can then hang before it runs its program (a launcher that never started, seen
// in CI). Qt forks instead for any subclass. Use it wherever a test starts a program.

#include <QProcess>

namespace TestSupport
{
    class ForkedProcess : public QProcess
    {
    public:
        using QProcess::QProcess;
    };
}
