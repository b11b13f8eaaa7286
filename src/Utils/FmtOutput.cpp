/*
 * Narrow text is widened first, so both kinds of line leave through the one wide overload, flushed
 * each time.
 */
#include "Utils/FmtOutput.h"

#include <iostream>

#include "Utils/StringUtils.h"

namespace Utils
{
    FmtCout g_fmtCout;

    void FmtCout::Output(const std::string& text)
    {
        static_cast<FmtOutput&>(*this).Output(LocaleStringToUnicode(text));
    }

    void FmtCout::Output(const std::wstring& text)
    {
        std::cout << WstringToUtf8(text) << '\n';
        std::cout.flush();
    }
}
