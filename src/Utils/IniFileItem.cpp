/*
 * Splits a cleaned line into name and value and reads the value as a flag.
 */
#include "Utils/IniFileItem.h"

#include "Utils/StringHelpers.h"

Utils::IniFileItem::IniFileItem(const std::string& line, int lineNumber, char quote) : m_line(lineNumber)
{
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos)
    {
        m_name = TrimBlanks(line);
        return;
    }
    m_name = TrimBlanks(line.substr(0, eq));
    m_value = TrimBlanks(line.substr(eq + 1));
    // Quotes go after trimming, so blanks inside them survive: a = " x " gives " x " with its
    // blanks. The size test keeps a lone quote, which is both front and back, as an ordinary
    // value.
    if (m_value.size() >= 2 && m_value.front() == quote && m_value.back() == quote)
        m_value = m_value.substr(1, m_value.size() - 2);
}

bool Utils::IniFileItem::AsBool(bool* error) const
{
    // Cleared first, so a flag left set by an earlier call cannot be mistaken for a fault here.
    if (error != nullptr)
        *error = false;
    if (m_value == "0")
        return false;
    if (m_value == "1")
        return true;
    const std::string up = StringUpCase(m_value);
    if (up == "FALSE" || up == "F")
        return false;
    if (up == "TRUE" || up == "T")
        return true;
    if (error == nullptr)
        ThrowConvertException("bool");
    *error = true;
    return false;
}

void Utils::IniFileItem::ThrowConvertException(const std::string& typeName) const
{
    ESS_THROW(ConvertException, "Can't convert item's " + m_name + " value " + m_value + " to " + typeName +
                                    " in line " + std::to_string(m_line));
}
