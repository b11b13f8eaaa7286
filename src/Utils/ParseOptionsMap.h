#pragma once
// The options-map text of configuration values: "k1 = v1; k2=v2;" — items cut at every ";",
// each trimmed (the locale's white space), empty items skipped, then cut at the first "=" into
// a trimmed key and a trimmed value (both may be empty). Stateless; any thread.
//
// Bad text raises ESS::Exception: an item without "=" gives "Can't find '=' in <item>", a key
// seen before gives "Duplicate key '<key>'". Nothing is returned then.

#include <map>
#include <string>

namespace Utils
{
    // Instantiated for std::map<std::string, std::string> (ordered by the keys' bytes).
    template<class TCont>
    TCont ParseOptionsMapCont(const std::string& text);

    using OptionsMap = std::map<std::string, std::string>;
    extern template OptionsMap ParseOptionsMapCont<OptionsMap>(const std::string& text);
}
