#pragma once
// The log's trimming modes: texts of new records are shortened (LogMsgTrimmer.h) only in
// llRestricted.

#include "BvMeta/SmartEnum.h"

namespace AppUtils
{
    BV_SMART_ENUM_SEQ(HLLogLevel, llDisabled, llRestricted, llNoLim);
}
