/*
 * Holds the parts of results that do not depend on the error type: access to the stored error,
 * raising it, and building its texts. The templates in the header collect the type name, value,
 * location and trace, and these helpers join them into one message.
 */
#include "Utils/Result.h"

#include "ESS/EssAssertElse.h"
#include "Platform/PlatformStackTrace.h"

namespace Utils
{
    const ResultBase::IError& ResultBase::Err() const
    {
        ESS_ASSERT(m_error);
        return *m_error;
    }

    void ResultBase::ThrowOnFail(const ESS::CppLocation& location, const std::wstring& info) const
    {
        // Passes the result itself along so that the raised exception can share ownership of the
        // error.
        if (m_error)
            m_error->ThrowOnFail(location, info, *this);
    }

    namespace ResultDetail
    {
        std::wstring TypeName(const std::type_info& type)
        {
            return Widen(Platform::FormatTypeidName(type.name()));
        }

        std::wstring ValueText(const std::wstring& value) { return value; }

        std::wstring Widen(const std::string& text) { return ESS::AssertElse::ToStr(text); }

        std::string CaptureStackTrace()
        {
            // The probe is never thrown; it only serves as a carrier that the error subsystem
            // fills with the current trace.
            ResultException probe(L"", ESS::CppLocation(), nullptr);
            ESS::SetExceptionStackTrace(probe);
            return probe.StackTrace();
        }

        std::wstring ErrorText(const std::wstring& typeName, const std::wstring& value, const std::wstring& info,
                               const ESS::CppLocation& location, const std::wstring& stackTrace)
        {
            std::wstring text = L"UResult<" + typeName + L">: " + value;
            if (!info.empty())
                text += L" '" + info + L"'";
            // A default location has no file, as when location capture is switched off, and then
            // the whole part is left out.
            if (location.file != nullptr)
                text += L" @ " + Widen(location.ToString());
            if (!stackTrace.empty())
                text += L"\n*Stack trace*\n" + stackTrace;
            return text;
        }

        // This info comes from the place that raises or asserts; the text given when the error was
        // made is already inside errorText.
        std::wstring FailMessage(const std::wstring& info, const std::wstring& errorText)
        {
            std::wstring text = L"Failed result";
            if (!info.empty())
                text += L" '" + info + L"'";
            return text + L"\n" + errorText;
        }
    }
}
