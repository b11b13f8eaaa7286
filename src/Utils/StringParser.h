#pragma once
// Splits a text at every occurrence of a whole separator string (left to right, occurrences not
// overlapping) into an owning list of heap strings. The output list is emptied first.

#include <string>

#include "Utils/ManagedList.h"

namespace Utils
{
    template<class TStr>
    void StringParserGeneric(const TStr& source, const TStr& separator, ManagedList<TStr>& out,
                             bool skipEmpty)
    {
        out.Resize(0);

        if (separator.empty())
        {
            if (!(source.empty() && skipEmpty))
                out.Add(new TStr(source));
            return;
        }

        typename TStr::size_type start = 0;
        while (true)
        {
            const typename TStr::size_type pos = source.find(separator, start);
            const typename TStr::size_type end = (pos == TStr::npos) ? source.size() : pos;
            if (!(skipEmpty && end == start))
                out.Add(new TStr(source, start, end - start));
            if (pos == TStr::npos)
                return;
            start = pos + separator.size();
        }
    }

    void StringParser(const std::string& source, const std::string& separator,
                      ManagedList<std::string>& out, bool skipEmpty);
    void StringParser(const std::wstring& source, const std::wstring& separator,
                      ManagedList<std::wstring>& out, bool skipEmpty);
}
