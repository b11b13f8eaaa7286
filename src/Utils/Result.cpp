#include "Utils/Result.h"

#include "Platform/PlatformStackTrace.h"

const Utils::ResultBase::IError& Utils::ResultBase::Err() const
{
    ESS_ASSERT(m_error);
    return *m_error;
}

std::wstring Utils::detail::ResultWiden(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::wstring Utils::detail::ResultTypeName(const std::type_info& type)
{
    return ResultWiden(Platform::FormatTypeidName(type.name()));
}

std::wstring Utils::detail::ResultFailedMessage(const std::wstring& info, const std::wstring& errorText)
{
    std::wstring text = L"Failed result";
    if (!info.empty())
        text += L" '" + info + L"'";
    return text + L"\n" + errorText;
}

std::wstring Utils::detail::ResultErrorText(const std::wstring& typeName, const std::wstring& value,
                                            const std::wstring& info, const ESS::CppLocation& location,
                                            const std::wstring& stackTrace)
{
    std::wstring text = L"UResult<" + typeName + L">: " + value;
    if (!info.empty())
        text += L" '" + info + L"'";
    if (location.file != nullptr)
        text += L" @ " + ResultWiden(location.ToString());
    if (!stackTrace.empty())
        text += L"\n*Stack trace*\n" + stackTrace;
    return text;
}
