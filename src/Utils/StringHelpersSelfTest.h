#pragma once
// Self-tests of the case conversions and the splitter of StringHelpers: exported for test runners,
// called by nothing in the system. Each returns when its checks hold and otherwise raises
// ESS::TutException whose text is the first failed check. The forms with arguments run the same
// checks on the given functions (tests pass broken ones).

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace Utils
{
    using CaseConvFn = bool (*)(const std::string& in, std::string& out);
    void StringCaseConvTest();
    void StringCaseConvTest(CaseConvFn upCase, CaseConvFn lowerCase);

    using NarrowSplitFn = std::size_t (*)(std::vector<std::string>&, const std::string&, const std::string&, bool);
    using WideSplitFn = std::size_t (*)(std::deque<std::wstring>&, const std::wstring&, const std::wstring&, bool);
    void SplitTest();
    void SplitTest(NarrowSplitFn narrowSplit, WideSplitFn wideSplit);
}
