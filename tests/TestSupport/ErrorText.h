#pragma once
// The text of what a piece of code raises, for table tests of refusals.

#include <string>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"

namespace TestSupport
{
    // The message (UTF-8) of the exception of type T (an ESS exception class) that fn raises,
    // "<none>" when it raises nothing; an exception of another type passes on.
    template<class T = ESS::BaseException, class Fn>
    std::string ErrorOf(Fn fn)
    {
        try
        {
            fn();
        }
        catch (const T& e)
        {
            return Utils::WstringToUtf8(e.getTextMessage());
        }
        return "<none>";
    }
}
