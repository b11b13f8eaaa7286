#pragma once
// A reader of XML property lists (the form the system's own lists and application bundles use)
// into a small tree. Nesting deeper than c_maxDepth is refused like any malformed list.
// Stateless; any thread.

#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

namespace PlatformNative
{
    struct PlistValue
    {
        enum Kind { String, Integer, Real, Bool, Date, Data, Dict, Array };

        Kind kind = String;
        std::wstring text;  // the element's text for scalars; "true"/"false" for Bool
        std::vector<std::pair<std::wstring, PlistValue>> members;  // Dict, in file order
        std::vector<PlistValue> items;                             // Array

        // A member of a dictionary (the first of that key); null otherwise.
        const PlistValue* Find(const std::wstring& key) const;
        // Members along a "."-separated key path.
        const PlistValue* FindPath(const std::wstring& keyPath) const;
        // String, Integer or Real text as a whole number (fraction cut); 0 otherwise.
        long LongValue() const;
    };

    constexpr int c_maxPlistDepth = 64;

    // The root value of the list; none when the file cannot be read or is not a property list.
    boost::optional<PlistValue> ReadPlist(const std::string& path);
    boost::optional<PlistValue> ParsePlist(const std::string& xml);
}
