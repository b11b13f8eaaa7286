// The line parser: the input's lines (split at "\n", one wide character per byte) through comment
// cutting, splitting and unquoting, with the configuration the first byte selects. And the comment
// cutter itself: an empty block comment in front of a line leaves what the line alone leaves
// (unless the line begins with a marker character), whatever quote follows the comment.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Utils/CommentCutter.h"
#include "Utils/IniFileParser.h"

namespace
{
    void CheckEmptyBlockInFront(const Utils::IniFileParser::Config& config, const std::wstring& line)
    {
        const Utils::CommentMarkers<std::wstring> markers{config.m_lineComment, config.m_blockCommentBegin,
                                                          config.m_blockCommentEnd, config.m_quote};
        const std::wstring markerChars = markers.m_lineComment + markers.m_blockCommentBegin + markers.m_blockCommentEnd;
        if (!line.empty() && markerChars.find(line[0]) != std::wstring::npos)
            return;
        int depth = 0;
        bool failed = false;
        const std::wstring alone = Utils::CutComments(line, markers, depth, failed);
        int depthAfter = 0;
        bool failedAfter = false;
        const std::wstring after = Utils::CutComments(markers.m_blockCommentBegin + markers.m_blockCommentEnd + line,
                                                      markers, depthAfter, failedAfter);
        if (alone != after || depth != depthAfter || failed != failedAfter)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    Utils::IniFileParser::Config config;
    config.m_unquote = (data[0] & 1) != 0;
    if ((data[0] & 2) != 0)
        config.m_quote = L'\'';

    std::vector<std::wstring> lines(1);
    for (std::size_t i = 1; i < size; ++i)
    {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<wchar_t>(data[i]);
    }
    for (const std::wstring& line : lines)
        CheckEmptyBlockInFront(config, line);
    const Utils::IniFileParser::Res res = Utils::IniFileParser::Parse(config, lines);
    if (res)
        (void)res.Val().size();
    else
        (void)res.Err().size();
    return 0;
}
