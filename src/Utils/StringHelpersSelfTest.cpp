/*
 * Checks the case converters and the splitter on fixed texts, through function pointers. The forms
 * without arguments pass the real functions to the forms that hold the checks. A conversion is
 * judged by its text and by its result flag, a split by its piece count and then its pieces.
 */
#include "Utils/StringHelpersSelfTest.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringHelpers.h"

namespace
{
    // The output goes in as long as the input and full of spaces, so a character left unwritten
    // shows in the compare.
    std::string Convert(Utils::CaseConvFn fn, const std::string& in, bool& ok)
    {
        std::string out(in.size(), ' ');
        ok = fn(in, out);
        return out;
    }
}

void Utils::StringCaseConvTest()
{
    StringCaseConvTest(&StringUpCase, &StringLowerCase);
}

// The middle word of the second text is Windows-1251 bytes (0x80 and above): they stay as they
// are and make the result false.
void Utils::StringCaseConvTest(CaseConvFn upCase, CaseConvFn lowerCase)
{
    bool ok = false;
    ESS_TUT_CHECK_TEXT(Convert(upCase, "~1@ DooM", ok) == "~1@ DOOM", "StringUpCase(\"~1@ DooM\", &ok) == \"~1@ DOOM\"");
    // Reads the flag set by the Convert call just above, so each pair of checks must keep its
    // order.
    ESS_TUT_CHECK(ok);
    ESS_TUT_CHECK_TEXT(Convert(upCase, "DooM \xF0\xE0\xEF\xE0 Zzz", ok) == "DOOM \xF0\xE0\xEF\xE0 ZZZ",
                       "StringUpCase(\"DooM \\xF0\\xE0\\xEF\\xE0 Zzz\", &ok) == \"DOOM \\xF0\\xE0\\xEF\\xE0 ZZZ\"");
    ESS_TUT_CHECK(!ok);

    // '@' (0x40) is just below 'A' (0x41): a range one too wide would turn it into '`'.
    ESS_TUT_CHECK_TEXT(Convert(lowerCase, "~1@ DooM", ok) == "~1@ doom",
                       "StringLowerCase(\"~1@ DooM\", &ok) == \"~1@ doom\"");
    ESS_TUT_CHECK(ok);
    ESS_TUT_CHECK_TEXT(Convert(lowerCase, "DooM \xF0\xE0\xEF\xE0 Zzz", ok) == "doom \xF0\xE0\xEF\xE0 zzz",
                       "StringLowerCase(\"DooM \\xF0\\xE0\\xEF\\xE0 Zzz\", &ok) == \"doom \\xF0\\xE0\\xEF\\xE0 zzz\"");
    ESS_TUT_CHECK(!ok);
}

void Utils::SplitTest()
{
    SplitTest(&Split<std::vector<std::string>, std::string>, &Split<std::deque<std::wstring>, std::wstring>);
}

void Utils::SplitTest(NarrowSplitFn narrowSplit, WideSplitFn wideSplit)
{
    {
        std::vector<std::string> result;
        ESS_TUT_CHECK_TEXT(narrowSplit(result, "mother north ", " ", false) == 2,
                           "Split(result, string(\"mother north \"), string(\" \"), false) == 2");
        ESS_TUT_CHECK(result.at(0) == "mother");
        ESS_TUT_CHECK(result.at(1) == "north");
    }
    {
        std::deque<std::wstring> result;
        // Four separators make five pieces: empty ones come before the first, between the adjacent
        // two and after the last.
        ESS_TUT_CHECK_TEXT(wideSplit(result, L"<>mother<><>north<>", L"<>", true) == 5,
                           "Split(result, wstring(L\"<>mother<><>north<>\"), wstring(L\"<>\"), true) == 5");
        ESS_TUT_CHECK(result.at(0) == L"");
        ESS_TUT_CHECK(result.at(1) == L"mother");
        ESS_TUT_CHECK(result.at(2) == L"");
        ESS_TUT_CHECK(result.at(3) == L"north");
        ESS_TUT_CHECK(result.at(4) == L"");
    }
}
