/*
 * Runs an executor and turns an escaping exception into a record of its type name and text.
 * OsTryCatch works out and caches whether the system permits unguarded runs, then passes the
 * decision to TryCatchShared.
 */
#include "Platform/OsTryCatch.h"

#include <exception>
#include <typeinfo>

#include "Platform/OsVersion.h"
#include "Utils/AtomicInt.h"
#include "Utils/StringUtils.h"

Utils::AtomicInt Platform::g_osxDetected(0);
Utils::AtomicInt Platform::g_osxAllowMaxDiagnostic(0);

std::unique_ptr<Utils::ExceptionInfo> Platform::OsTryCatch(Utils::IExecutor& executor, OsTryCatchType type)
{
    if (g_osxDetected.AtomicLoad() == 0)
    {
        // Two first callers may both get here; they store the same answer. Version 10.15.7 has
        // minor 15, so the flag becomes 1.
        const OsVersion version;
        // Only the minor number is compared, as the platform always did.
        if (version.IsOSX() && version.m_minor >= 9)
            g_osxAllowMaxDiagnostic.AtomicStore(1);
        // Set last, or another thread could skip detection and read the answer too early.
        g_osxDetected.AtomicStore(1);
    }
    const bool noCatch = type == OsTryCatchUnlessMaxDiag && g_osxAllowMaxDiagnostic.AtomicLoad() != 0;
    return TryCatchShared(executor, noCatch);
}

std::unique_ptr<Utils::ExceptionInfo> Platform::TryCatchShared(Utils::IExecutor& executor, bool noCatch)
{
    if (noCatch)
    {
        // An exception passes straight to the caller here.
        executor.Execute();
        return nullptr;
    }
    try
    {
        executor.Execute();
        return nullptr;
    }
    catch (const ESS::BaseException& e)
    {
        return std::make_unique<Utils::ExceptionInfo>(typeid(e).name(), e.WhatMsg());
    }
    catch (const std::exception& e)
    {
        return std::make_unique<Utils::ExceptionInfo>(typeid(e).name(), Utils::LocaleStringToUnicode(e.what()));
    }
    catch (...)
    {
        // Other types offer no text to record, so the process ends.
        std::terminate();
    }
}
