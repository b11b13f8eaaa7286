// The comment cutter of config.ini, brand.ini and the line parser: combinations of comments and
// quotes, narrow and wide, line by line with the block depth carried over.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/CommentCutter.h"

namespace
{
    using Lines = std::vector<std::string>;

    struct Case
    {
        Lines lines;
        Lines expected;     // what each line leaves, up to the failing one
        int depth;          // the block depth after the last line read
        int failedLine;     // -1: no line fails
    };

    template<class TString>
    TString Text(const std::string& ascii)
    {
        return TString(ascii.begin(), ascii.end());
    }

    template<class TString>
    void Check(const Case& c)
    {
        const Utils::CommentMarkers<TString> markers{Text<TString>("//"), Text<TString>("/*"), Text<TString>("*/"), '"'};
        int depth = 0;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
        {
            bool failed = false;
            const TString out = Utils::CutComments(Text<TString>(c.lines[i]), markers, depth, failed);
            if (static_cast<int>(i) == c.failedLine)
            {
                EXPECT_TRUE(failed) << "line " << i;
                EXPECT_TRUE(out.empty());
                return;
            }
            EXPECT_FALSE(failed) << "line " << i;
            ASSERT_LT(i, c.expected.size());
            EXPECT_EQ(out, Text<TString>(c.expected[i])) << "line " << i;
        }
        EXPECT_EQ(depth, c.depth);
    }

    const Case c_cases[] = {
        // The format's own examples.
        {{"MaxLogsFiles = 30 // thirty"}, {"MaxLogsFiles = 30"}, 0, -1},
        {{"MaxLogsFiles = 30 /* thirty */"}, {"MaxLogsFiles = 30"}, 0, -1},
        {{"k = a//b"}, {"k = a"}, 0, -1},
        {{"k = \"a//b\""}, {"k = \"a//b\""}, 0, -1},
        {{"/* a // b */", "k = v"}, {"", ""}, 1, -1},  // "//" ends the line, the block stays open
        {{"x */"}, {}, 0, 0},
        {{"/* /* */", "*/", "*/"}, {"", ""}, 0, 2},
        // A block comment closed right before a quote.
        {{"MaxLogsFiles = /* note */\"30\""}, {"MaxLogsFiles = \"30\""}, 0, -1},
        {{"PlatformUser = /* c */\"u\"", "LogToCout = 1"}, {"PlatformUser = \"u\"", "LogToCout = 1"}, 0, -1},
        {{"a /* x */\"b // c"}, {"a \"b // c"}, 0, -1},  // the quote after the comment protects "//"
        {{"*/\""}, {}, 0, 0},                            // a close before a quote with nothing open
        // Markers inside quotes are text.
        {{"k = \"/*\"", "j = 2"}, {"k = \"/*\"", "j = 2"}, 0, -1},
        {{"k = \"*/\""}, {"k = \"*/\""}, 0, -1},
        {{"k = \"a /* b\" /* c */ d"}, {"k = \"a /* b\"  d"}, 0, -1},
        // Nesting, on one line and across lines.
        {{"/* a /* b */ c */ k = v"}, {"k = v"}, 0, -1},
        {{"/* a /* b", "*/ c", "*/k=v"}, {"", "", "k=v"}, 0, -1},
        {{"/* a /* b */\"q\"", "*/\"k\""}, {"", "\"k\""}, 0, -1},
        // Unterminated at the end of the text: no error, the rest is comment.
        {{"k = 1 /* open", "j = 2"}, {"k = 1", ""}, 1, -1},
        {{"k = \"/* open"}, {"k = \"/* open"}, 0, -1},
    };
}

TEST(CommentCutterTest, CommentAndQuoteCombinations)
{
    for (const Case& c : c_cases)
    {
        SCOPED_TRACE(c.lines.front());
        Check<std::string>(c);
        Check<std::wstring>(c);
    }
}
