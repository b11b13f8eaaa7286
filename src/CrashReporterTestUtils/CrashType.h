#pragma once
// The ten ways the crash trigger (Crasher.h) makes the process fail; names matched exactly.

#include "BvMeta/SmartEnum.h"

namespace CrashReporterTestUtils
{
    BV_SMART_ENUM_SEQ(CrashType,
                      Assert,          // fatal assertion
                      AV,              // hardware fault (trap instruction)
                      std,             // a standard exception escapes
                      ESS,             // an exception of the system, hooks run, escapes
                      UDT,             // an object of an empty user type is thrown
                      InsideQt,        // a fault inside Qt's delivery of a queued signal
                      StackOverflow,   // endless recursion with large frames
                      LogAlive,        // a write to a destroyed log node
                      OutOfMem,        // allocation until memory runs out
                      DoubleOutOfMem); // g_pDoubleOutOfMem when set, else as OutOfMem
}
