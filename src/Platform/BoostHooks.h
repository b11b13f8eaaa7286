// Force-included into every translation unit of the project (see cmake/Project.cmake).
//
// Calling an empty boost::function must be a fatal assertion ("boost::bad_function_call"),
// not an exception. Boost throws it through boost::throw_exception<bad_function_call>; the explicit
// specialisation declared here is seen before any use, so every call site in our code reaches
// our definition (src/ESS/BoostHandlers.cpp), which ends the process through ESS::DoAssert.
#pragma once
#ifdef __cplusplus
#include <boost/throw_exception.hpp>

namespace boost
{
    class bad_function_call;

    // Called at the start of every throw we route through it; asserts on bad_function_call.
    void throw_exception_hook(const std::exception& e);

    template<> BOOST_NORETURN void throw_exception<bad_function_call>(const bad_function_call& e);
}
#endif
