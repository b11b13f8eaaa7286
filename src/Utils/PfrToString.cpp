/*
 * Builds the rendered text by appending to one string, in the order in which the header's
 * templates walk the structure. Each opening brace, value and closing brace is one call, and the
 * caller's 'last' flag decides whether a separator follows. The Conv and IntText functions turn
 * single values into text before they reach ValueAdd.
 */
#include "Utils/PfrToString.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCastImpl.h"
#include "Utils/StringUtils.h"

namespace Utils
{
    namespace Pfr
    {
        void Context::Indent()
        {
            // The level grows only in the multi-line layout, so on a single line this appends
            // nothing.
            m_text.append(4 * m_indentLevel, L' ');
        }

        void Context::ScopeBegin(wchar_t brace)
        {
            Indent();
            m_text += brace;
            if (!MultiLine())
            {
                m_text += L' ';
                return;
            }
            m_text += L'\n';
            ++m_indentLevel;
        }

        void Context::ValueAdd(const std::wstring& value, bool last)
        {
            Indent();
            m_text += value;
            // In the multi-line layout the comma and its space stand before the line end.
            if (!last)
                m_text += L", ";
            if (MultiLine())
                m_text += L'\n';
        }

        void Context::ScopeEnd(wchar_t brace, bool last)
        {
            if (MultiLine())
            {
                ESS_ASSERT(m_indentLevel > 0);
                // The level drops before Indent, so the closing brace lines up with its opening
                // one.
                --m_indentLevel;
            }
            else
            {
                // An empty vector on a single line therefore gives "[  ]", with one space from
                // each brace.
                m_text += L' ';
            }
            Indent();
            m_text += brace;
            if (!last)
                m_text += L", ";
            if (MultiLine())
                m_text += L'\n';
        }

        namespace details
        {
            std::wstring Conv(const std::string& value, const Options&)
            {
                return L"'" + LocaleStringToUnicode(value) + L"'";
            }

            std::wstring Conv(const std::wstring& value, const Options&)
            {
                return L"'" + value + L"'";
            }

            std::wstring Conv(const double& value, const Options& options)
            {
                if (options.m_doubleFormat.empty())
                    return LexicalCast<std::wstring>(value);
                // The pattern is known only at run time, hence fmt::runtime. ":.1f" becomes
                // "{:.1f}", which renders 0.01 as "0.0"; a malformed specification makes fmt
                // raise.
                return fmt::format(fmt::runtime(L"{" + options.m_doubleFormat + L"}"), value);
            }

            std::wstring IntText(int value) { return LexicalCast<std::wstring>(value); }
            std::wstring IntText(long long value) { return LexicalCast<std::wstring>(value); }
            std::wstring IntText(unsigned long long value) { return LexicalCast<std::wstring>(value); }
        }
    }
}
