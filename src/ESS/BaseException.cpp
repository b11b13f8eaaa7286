/*
 * Builds the texts that an exception reports about itself. what() caches the UTF-8 form of
 * WhatMsg(), which joins the message, type, thread, location and stack trace and leaves out an
 * empty message, location or trace. The thread is looked up when the text is built, so it is the
 * one asking, not necessarily the one that raised.
 */
#include <exception>
#include <typeinfo>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformStackTrace.h"
#include "Platform/PlatformThread.h"
#include "Utils/StringUtils.h"

namespace
{
    std::wstring ReadableTypeName(const std::type_info& type)
    {
        const char* raw = type.name();
        std::string name = raw;
        if (!name.empty())
        {
            try
            {
                // An empty result or an exception here leaves the raw name from type.name() in
                // use.
                std::string readable = Platform::FormatTypeidName(raw);
                if (!readable.empty())
                    name = readable;
            }
            catch (...)
            {
                // the compiler's name stands
            }
        }
        return Utils::LocaleStringToUnicode(name);
    }
}

ESS::BaseException::BaseException(const std::wstring& message, const CppLocation& location,
                                  const boost::any& payload)
    : m_location(location), m_message(message), m_payload(payload)
{
}

const char* ESS::BaseException::what() const noexcept
{
    try
    {
        if (m_whatCache.empty())
            m_whatCache = Utils::WstringToUtf8(WhatMsg());
        return m_whatCache.c_str();
    }
    catch (...)
    {
        // what() is noexcept, so a failure while building the text cannot be passed on to the
        // caller.
        std::terminate();
    }
}

std::wstring ESS::BaseException::WhatMsg() const
{
    std::wstring s = L"Exception ";
    if (!m_message.empty())
        s += L"\n>>>\n" + m_message + L"\n<<<\n";
    // typeid sees the dynamic type, so a derived exception is reported under its own name.
    s += ReadableTypeName(typeid(*this));
    s += L" in thread ";
    s += Utils::LocaleStringToUnicode(CurrentThreadInfo());
    const std::string location = m_location.ToString();
    if (!location.empty())
        s += L" @ " + Utils::LocaleStringToUnicode(location);
    if (!m_stackTrace.empty())
        s += L"\n* Stack trace *\n" + Utils::LocaleStringToUnicode(m_stackTrace);
    return s;
}

void ESS::BaseException::SetStackTrace(const std::string& trace)
{
    m_stackTrace = trace;
    // Without this, a what() called earlier would keep returning the text without the new trace.
    // Pointers it returned before must not be used afterwards.
    m_whatCache.clear();
}

std::wstring ESS::BaseException::UserMsgAndLocation(bool newLines) const
{
    std::wstring s = L"\"" + m_message + L"\"";
    s += newLines ? L"\n\n" : L" @ ";
    s += Utils::LocaleStringToUnicode(m_location.ToString());
    return s;
}

std::string ESS::BaseException::GetStack(bool)
{
    return Platform::GetStackTrace();
}

std::string ESS::CurrentThreadInfo()
{
    const std::string id = Platform::Thread::ThreadIdToStr(Platform::GetCurrentThreadID());
    const std::string name = Platform::Thread::GetCurrentThreadName();
    if (name.empty())
        return id;
    return name + " (" + id + ")";
}
