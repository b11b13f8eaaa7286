#pragma once
// The line cleaner of the INI model and the line parser, for narrow and wide text.
//
// The line is trimmed and one blank appended (so that a block-comment end at the very end is
// seen), then walked with a quote count that starts at 0 on every line: between a pair of quote
// characters the markers are plain text; block comments nest and 'depth' carries their nesting
// from line to line; a line comment ends the line (also inside a block comment); a block-comment
// end outside any block comment fails (the answer is then empty and 'failed' true). Marker
// characters are never copied. The result is trimmed. Stateless.

#include <string>

#include "Utils/StringHelpers.h"

namespace Utils
{
    template<class TString>
    struct CommentMarkers
    {
        TString m_lineComment;
        TString m_blockCommentBegin;
        TString m_blockCommentEnd;
        typename TString::value_type m_quote;
    };

    namespace CommentCutterDetail
    {
        template<class TString>
        bool StartsAt(const TString& line, std::size_t pos, const TString& marker)
        {
            return !marker.empty() && line.compare(pos, marker.size(), marker) == 0;
        }

        // The marker's last character is the one just before 'pos'.
        template<class TString>
        bool EndsBefore(const TString& line, std::size_t pos, const TString& marker)
        {
            return !marker.empty() && pos >= marker.size() &&
                   line.compare(pos - marker.size(), marker.size(), marker) == 0;
        }
    }

    template<class TString>
    TString CutComments(const TString& rawLine, const CommentMarkers<TString>& markers, int& depth, bool& failed)
    {
        using namespace CommentCutterDetail;
        failed = false;
        const TString line = TrimBlanks(rawLine) + typename TString::value_type(' ');
        int quotes = 0;
        TString result;
        for (std::size_t i = 0; i < line.size(); ++i)
        {
            // A block-comment end is seen one character after its last one; whether it stood
            // outside quotes is decided at that last character, before a quote here is counted
            // (so "*/" followed at once by a quote closes the comment).
            const bool endOutside = quotes % 2 == 0;
            if (line[i] == markers.m_quote)
                ++quotes;
            if (quotes % 2 == 0 && StartsAt(line, i, markers.m_blockCommentBegin))
                ++depth;
            if (endOutside && EndsBefore(line, i, markers.m_blockCommentEnd))
            {
                if (depth < 1)
                {
                    failed = true;
                    return {};
                }
                --depth;
            }
            if (quotes % 2 == 0 && StartsAt(line, i, markers.m_lineComment))
                return TrimBlanks(result);
            if (depth < 1)
                result += line[i];
        }
        return TrimBlanks(result);
    }
}
