/*
 * Turns a caught exception into a type name and a text, and joins these with the public prefix and
 * stack trace into one message.
 */
#include "Utils/ExceptionInfo.h"

#include <typeinfo>

#include "ESS/EssAssertElse.h"
#include "Platform/PlatformStackTrace.h"
#include "Utils/StringUtils.h"

Utils::ExceptionInfo::ExceptionInfo(std::string typeName, const std::wstring& info)
    : m_typeName(std::move(typeName)), m_info(info)
{
}

// typeid on a reference gives the object's dynamic class; its raw name is stored and formatted
// only in ToString.
Utils::ExceptionInfo::ExceptionInfo(const std::exception& exception)
    : m_typeName(typeid(exception).name())
{
    if (const auto* e = dynamic_cast<const ESS::BaseException*>(&exception))
        m_info = e->WhatMsg();
    else
        m_info = LocaleStringToUnicode(exception.what());
}

std::wstring Utils::ExceptionInfo::ToString() const
{
    std::wstring s;
    if (!m_prefix.empty())
        s += m_prefix + L"; ";
    // With one of the two empty, a bracketed placeholder stands in; with both empty the whole
    // sentence is left out.
    if (!m_typeName.empty() || !m_info.empty())
    {
        s += L"Exception type ";
        s += m_typeName.empty() ? std::wstring(L"[no type information]")
                                : ESS::AssertElse::ToStr("'" + Platform::FormatTypeidName(m_typeName.c_str()) + "'");
        s += L" info ";
        s += m_info.empty() ? std::wstring(L"[no info]") : L"'" + m_info + L"'";
    }
    if (!m_stackTrace.empty())
        s += L"\n * stack trace * \n" + ESS::AssertElse::ToStr(m_stackTrace);
    return s;
}
