#pragma once
// The options-map text of configuration values: "k1 = v1; k2=v2;" — items cut at every ";",
// each trimmed (the locale's white space), empty items skipped, then cut at the first "=" into
// a trimmed key and a trimmed value (both may be empty). Stateless; any thread.
//
// Bad text raises ESS::Exception: an item without "=" gives "Can't find '=' in <item>", a key
// seen before gives "Duplicate key '<key>'". Nothing is returned then.

#include <map>
#include <string>

#include <boost/optional.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

namespace Utils
{
    // Instantiated for std::map<std::string, std::string> (ordered by the keys' bytes).
    template<class TCont>
    TCont ParseOptionsMapCont(const std::string& text);

    using OptionsMap = std::map<std::string, std::string>;
    extern template OptionsMap ParseOptionsMapCont<OptionsMap>(const std::string& text);

    // The value of 'name' converted with LexicalCast; empty when the name is absent. A value that
    // does not convert gives "Exception for value '<name>' <the conversion's message>": a fatal
    // assertion with assertOnError, else an empty result.
    template<class T>
    boost::optional<T> Extract(const OptionsMap& options, const std::string& name, bool assertOnError)
    {
        const auto it = options.find(name);
        if (it == options.end())
            return boost::none;
        try
        {
            return LexicalCast<T>(it->second);
        }
        catch (const BadLexicalCast& e)
        {
            if (assertOnError)
                ESS_HALT("Exception for value '" + name + "' " + WstringToUtf8(e.getTextMessage()));
        }
        return boost::none;
    }
}
