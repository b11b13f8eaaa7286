#pragma once
// What the InsideQt crash kind emits: a signal whose argument faults when Qt copies it for a
// queued call, so the fault happens inside Qt's queued activation of the signal.

#include <QMetaType>
#include <QObject>

namespace CrashReporterTestUtils
{
    // Copying it raises SIGSEGV.
    struct FaultOnCopy
    {
        FaultOnCopy() = default;
        FaultOnCopy(const FaultOnCopy&);
        FaultOnCopy& operator=(const FaultOnCopy&) = default;
    };

    class QtFaultSource : public QObject
    {
        Q_OBJECT

    public:
        // Registers FaultOnCopy with Qt's meta types (once).
        QtFaultSource();

    Q_SIGNALS:
        void Fired(const CrashReporterTestUtils::FaultOnCopy& argument);
    };
}

Q_DECLARE_METATYPE(CrashReporterTestUtils::FaultOnCopy)
