#include "Utils/EntryArgs.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <type_traits>

#include "ESS/EssAssertElse.h"
#include "Utils/ArgStringList.h"
#include "Utils/LexicalCast.h"

namespace Utils
{
    namespace
    {
        template<class T>
        std::string Takes()
        {
            if constexpr (std::is_same_v<T, bool>)
                return "a boolean (1, 0, true, false, T, F)";
            else
                return "a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
                       std::to_string(std::numeric_limits<T>::max());
        }

        // The project's rule for numbers: decimal digits only, leading zeros ignored; no '+', no
        // spaces, no hexadecimal. A minus sign in front only where the type has negative numbers
        // (LexicalCast would wrap one into an unsigned number).
        bool DecimalDigits(const std::string& text, bool minusAllowed)
        {
            const std::size_t first = minusAllowed && !text.empty() && text[0] == '-' ? 1 : 0;
            return text.size() > first &&
                   std::all_of(text.begin() + first, text.end(), [](char c) { return c >= '0' && c <= '9'; });
        }
    }

    EntryArgs::EntryArgs(const std::string& mode, const ArgStringList& args, std::ostream& out)
        : m_mode(mode), m_args(args), m_out(out)
    {
    }

    std::size_t EntryArgs::Size() const { return m_args.size(); }

    bool EntryArgs::CountIn(std::size_t min, const std::vector<std::string>& names) const
    {
        if (m_args.size() < min)
            return Missing(m_args.size(), names.at(m_args.size()));
        if (m_args.size() <= names.size())
            return true;
        if (names.empty())
        {
            Line("takes no arguments, " + std::to_string(m_args.size()) + " given");
            return false;
        }
        std::string list;
        for (const std::string& name : names)
            list += (list.empty() ? "" : " ") + name;
        Line(std::to_string(m_args.size()) + " arguments given, at most " + std::to_string(names.size()) + " (" +
             list + ")");
        return false;
    }

    template<class T>
    boost::optional<T> EntryArgs::Read(std::size_t index, const std::string& name) const
    {
        if (index >= m_args.size())
        {
            Missing(index, name);
            return boost::none;
        }
        if (!std::is_same_v<T, bool> && !DecimalDigits(m_args[index], std::is_signed_v<T>))
        {
            Refuse(index, name, "is not " + Takes<T>());
            return boost::none;
        }
        try
        {
            // An expected refusal: no stack trace for it.
            const ESS::ExceptionStackTraceScopedDisabler noStackTrace;
            return LexicalCast<T>(m_args[index]);
        }
        catch (const BadLexicalCast&)
        {
            Refuse(index, name, "is not " + Takes<T>());
            return boost::none;
        }
    }

    template boost::optional<bool> EntryArgs::Read<bool>(std::size_t, const std::string&) const;
    template boost::optional<int> EntryArgs::Read<int>(std::size_t, const std::string&) const;
    template boost::optional<unsigned int> EntryArgs::Read<unsigned int>(std::size_t, const std::string&) const;
    template boost::optional<unsigned long> EntryArgs::Read<unsigned long>(std::size_t, const std::string&) const;

    bool EntryArgs::Refuse(std::size_t index, const std::string& name, const std::string& why) const
    {
        const std::string text = index < m_args.size() ? m_args[index] : std::string();
        Line("argument " + std::to_string(index + 1) + " (" + name + ") '" + text + "' " + why);
        return false;
    }

    bool EntryArgs::Missing(std::size_t index, const std::string& name) const
    {
        Line("argument " + std::to_string(index + 1) + " (" + name + ") is missing");
        return false;
    }

    void EntryArgs::Line(const std::string& text) const
    {
        m_out << m_mode << ": " << text << std::endl;
    }
}
