#include "BvLogV2/BvLogStreamV2.h"

#include <sstream>

#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <QString>
#include <QVector>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/OsTryCatch.h"
#include "Utils/StringUtils.h"

namespace BvLogV2
{
    // Every locale encoding this system meets is ASCII-compatible: plain ASCII is widened
    // directly, anything else goes through the locale's codec.
    std::wstring StringToWString(const std::string& text)
    {
        std::wstring wide;
        AppendWString(wide, text);
        return wide;
    }

    void AppendWString(std::wstring& out, std::string_view text)
    {
        // Widened in place, checked in the same loop (an append of a narrow range would build a
        // temporary wide string); taken back when a byte was not ASCII.
        const std::size_t at = out.size();
        out.resize(at + text.size());
        if (WidenAscii(text, &out[at]))
            return;
        out.resize(at);
        out += Utils::LocaleStringToUnicode(std::string(text));
    }

    class Stream::Body
    {
    public:
        explicit Body(const PutFn& fn) : m_putFn(fn)
        {
            if (!m_putFn)
                ESS_HALT("fn");
        }

        PutFn m_putFn;
        std::wostringstream m_wstream;
    };

    Stream::Stream(const PutFn& fn)
    {
        if (fn)
            m_body = boost::make_shared<Body>(fn);
    }

    Stream::~Stream()
    {
        if (!m_body || m_body.use_count() > 1)
            return;
        Body& body = *m_body;
        Platform::RunGuarded([&body]() { body.m_putFn(body.m_wstream.str()); }, L"BvLogV2::Stream");
    }

    std::wostream& Stream::Out()
    {
        return m_body->m_wstream;
    }

    Stream& Stream::operator<<(const char* text)
    {
        if (text == nullptr)
            ESS_HALT("p != 0");
        if (m_body)
            Out() << StringToWString(text);
        return *this;
    }

    Stream& Stream::operator<<(const std::string& text)
    {
        if (m_body)
            Out() << StringToWString(text);
        return *this;
    }

    Stream& Stream::operator<<(const QString& text)
    {
        if (!m_body)
            return *this;
        const QVector<uint> ucs4 = text.toUcs4();
        Out() << std::wstring(ucs4.begin(), ucs4.end());
        return *this;
    }

    Stream& Stream::operator<<(
        const boost::basic_format<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t>>& f)
    {
        if (m_body)
            Out() << f.str();
        return *this;
    }
}
