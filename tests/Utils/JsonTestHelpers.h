#pragma once
// Small helpers shared by the JSON tests.

#include <string>

#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"

namespace JsonTest
{
    // The message of the exception of type E that 'f' raises; a test failure when none.
    template<class E, class F>
    std::wstring ErrorText(F f)
    {
        try
        {
            f();
        }
        catch (const E& e)
        {
            return e.getTextMessage();
        }
        ADD_FAILURE() << "no exception raised";
        return std::wstring();
    }
}
