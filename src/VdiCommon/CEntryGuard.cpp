/*
 * Turns the exception being handled into one error line on the root log; when building or logging
 * that line throws too, a shorter line goes to stderr instead.
 */
#include "VdiCommon/CEntryGuard.h"

#include <cstdio>
#include <exception>
#include <string>
#include <typeinfo>

#include <boost/core/demangle.hpp>

#include "BvLogV2/LogInstance.h"
#include "BvLogV2/Log.h"
#include "ESS/ErrorsSubsystem.h"

namespace VdiCommon::detail
{
    namespace
    {
        std::wstring CurrentExceptionText()
        {
            try
            {
                // Rethrows the current exception so the handlers below can sort it by type; with
                // none being handled, this would end the process.
                throw;
            }
            catch (const ESS::BaseException& e)
            {
                return e.WhatMsg();
            }
            catch (const std::exception& e)
            {
                // The dynamic type is named: a std::runtime_error("x") gives "std::runtime_error:
                // x".
                const std::string text = boost::core::demangle(typeid(e).name()) + ": " + e.what();
                return std::wstring(text.begin(), text.end());
            }
            catch (...)
            {
                return L"unknown exception";
            }
        }
    }

    void ReportCurrentException(const char* where) noexcept
    {
        try
        {
            BvLogV2::RootNode().Add(*BvLogV2::g_error, L"{}: exception: {}", where, CurrentExceptionText());
        }
        catch (...)
        {
            std::fprintf(stderr, "%s: exception, and logging it failed\n", where);
        }
    }
}
