/*
 * Builds the log form of a transport state: FatalError with the text "port taken" gives
 * "FatalError port taken".
 */
#include "RuvirIzedizControl/MbcTransport.h"

#include "Utils/StringUtils.h"

namespace RuvirIzedizControl
{
    std::wstring MbcTranspState::ToString() const
    {
        const std::wstring name = Utils::LocaleStringToUnicode(m_state.ToString());
        if (m_text.empty() || m_text == name)
            return name;
        return name + L" " + m_text;
    }
}
