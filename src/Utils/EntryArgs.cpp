/*
 * Checks and converts the positional arguments of one mode, printing a line when something does
 * not fit. CountIn compares the number given with the list of names, and Read turns one argument
 * into a typed value or an empty optional. Refuse and Missing word the message and return false,
 * so a caller can return their result directly; both print through Line. Indexes are zero-based in
 * the calls and one-based in the messages.
 */
#include "Utils/EntryArgs.h"

#include <limits>
#include <ostream>
#include <stdexcept>
#include <type_traits>

#include "Utils/NumberRule.h"

#include "ESS/EssAssertElse.h"
#include "Utils/ArgStringList.h"
#include "Utils/LexicalCast.h"

namespace Utils
{
    namespace
    {
        const char* const c_boolean = "is not a boolean (1, 0, true, false, T, F)";

        // The one number rule (NumberRule.h) for T's range; its refusal says why.
        template<class T>
        T Number(const std::string& text)
        {
            // The branch is chosen at compile time because only signed types need a lower limit
            // passed; the limits are those of T itself, so the value fits the cast back.
            if constexpr (std::is_signed_v<T>)
                return static_cast<T>(Utils::SignedWholeNumber(text, std::numeric_limits<T>::min(),
                                                                    std::numeric_limits<T>::max()));
            else
                return static_cast<T>(Utils::WholeNumber(text, std::numeric_limits<T>::max()));
        }
    }

    EntryArgs::EntryArgs(const std::string& mode, const ArgStringList& args, std::ostream& out)
        : m_mode(mode), m_args(args), m_out(out)
    {
    }

    std::size_t EntryArgs::Size() const { return m_args.size(); }

    // min must not exceed names.size(), since the first missing argument is looked up by name.
    // With min 2, the names count and memName, and one argument given, at(1) yields memName and
    // the line says that argument 2 (memName) is missing.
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
        // An expected refusal: no stack trace for it.
        const ESS::ExceptionStackTraceScopedDisabler noStackTrace;
        // bool has to be split off first: it counts as an unsigned type and would otherwise be
        // read as a number from 0 to 1, refusing true and T.
        if constexpr (std::is_same_v<T, bool>)
        {
            try
            {
                return LexicalCast<bool>(m_args[index]);
            }
            catch (const BadLexicalCast&)
            {
                Refuse(index, name, c_boolean);
                return boost::none;
            }
        }
        else
        {
            try
            {
                return Number<T>(m_args[index]);
            }
            catch (const std::invalid_argument& e)
            {
                Refuse(index, name, e.what(), false);
                return boost::none;
            }
        }
    }

    // The template's body is in this source file, so other source files can link only against the
    // types instantiated here; a new type needs its own line.
    template boost::optional<bool> EntryArgs::Read<bool>(std::size_t, const std::string&) const;
    template boost::optional<int> EntryArgs::Read<int>(std::size_t, const std::string&) const;
    template boost::optional<unsigned int> EntryArgs::Read<unsigned int>(std::size_t, const std::string&) const;
    template boost::optional<unsigned long> EntryArgs::Read<unsigned long>(std::size_t, const std::string&) const;

    bool EntryArgs::Refuse(std::size_t index, const std::string& name, const std::string& why, bool quote) const
    {
        const std::string text = index < m_args.size() ? m_args[index] : std::string();
        Line("argument " + std::to_string(index + 1) + " (" + name + ") " + (quote ? "'" + text + "' " : "") + why);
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
