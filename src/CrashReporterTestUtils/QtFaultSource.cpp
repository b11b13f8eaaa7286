/*
 * Raises SIGSEGV from a copy constructor and registers that type so that Qt can queue it.
 */
#include "CrashReporterTestUtils/QtFaultSource.h"

#include <csignal>

namespace CrashReporterTestUtils
{
    FaultOnCopy::FaultOnCopy(const FaultOnCopy&)
    {
        std::raise(SIGSEGV);
    }

    QtFaultSource::QtFaultSource()
    {
        static const int g_type = qRegisterMetaType<FaultOnCopy>("CrashReporterTestUtils::FaultOnCopy");
        (void)g_type;
    }
}
