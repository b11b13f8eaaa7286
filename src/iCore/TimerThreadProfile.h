#pragma once
// Settings of the timer thread: the backward clock jump that counts as a date change, and the hook
// told about it.

#include <string>

#include "Utils/MethodBindArg.h"

namespace iCore
{
    // The default date-change hook: does nothing.
    void OnDateChange(std::string text);

    struct TimerThreadProfile
    {
        int m_spareValue = 5;
        // A tick going back by more than this many ms between two passes is a date change;
        // 0 or less turns the check off.
        int m_dateJumpMs = 5000;
        Utils::MethodBindArg<std::string> m_onDateChange{&OnDateChange};
    };
}
