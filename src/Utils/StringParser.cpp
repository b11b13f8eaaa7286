/*
 * Hands narrow and wide texts to StringParserGeneric, which does all the splitting, so a change to
 * its rules reaches both overloads.
 */
#include "Utils/StringParser.h"

namespace Utils
{
    void StringParser(const std::string& source, const std::string& separator,
                      ManagedList<std::string>& out, bool skipEmpty)
    {
        StringParserGeneric(source, separator, out, skipEmpty);
    }

    void StringParser(const std::wstring& source, const std::wstring& separator,
                      ManagedList<std::wstring>& out, bool skipEmpty)
    {
        StringParserGeneric(source, separator, out, skipEmpty);
    }
}
