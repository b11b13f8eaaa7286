// Boost's assertion handlers and the hook every bad_function_call throw goes through.

#include <boost/assert.hpp>
#include <boost/function/function_base.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"

namespace boost
{
    // Passes on the file and line of the failed Boost assertion, so the report points there and
    // not to this handler.
    void assertion_failed(const char* expr, const char* function, const char* file, long line)
    {
        ESS::DoAssert(Utils::LocaleStringToUnicode(expr),
                      ESS::CppLocation{file, function, static_cast<int>(line)}, true);
    }

    // Assertions with a message are ignored.
    void assertion_failed_msg(const char*, const char*, const char*, const char*, long)
    {
    }

    void throw_exception_hook(const std::exception& e)
    {
        if (dynamic_cast<const bad_function_call*>(&e) != nullptr)
            ESS_HALT("boost::bad_function_call");
    }

    // The hook recognises this type and ESS_HALT does not return, so the throw below is not
    // reached. Other exception types would pass through the hook untouched.
    template<> void throw_exception<bad_function_call>(const bad_function_call& e)
    {
        throw_exception_hook(e);
        throw wrapexcept<bad_function_call>(e);
    }
}
