// The command line as the process receives it: arguments separated by zero bytes (after argv[0],
// which the system gives and names a real file) go through the splitter, the executable record
// and the argument list with its serialised form.
#include <algorithm>
#include <cstdlib>

#include "FuzzInput.h"
#include "Utils/ArgStringList.h"
#include "Utils/ByteArray.h"
#include "Utils/ExeName.h"

namespace
{
    const char* const c_split = "--split";
    const char* const c_reverse = "--reverse";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args = FuzzInput::SplitAtZero(data, size);
    args.insert(args.begin(), "/proc/self/exe");
    const auto separators = static_cast<std::size_t>(std::count(args.begin() + 1, args.end(), c_split));
    // A separator given twice is a broken launch contract (fatal by design), not input to survive:
    // the split one, the reverse one and the raw line's own, which no launcher writes.
    if (separators > 1 || std::count(args.begin() + 1, args.end(), c_reverse) > 1 ||
        std::count(args.begin() + 1, args.end(), Utils::CmdLineSplitter::c_rawSplitValue) > 1)
        return -1;
    std::vector<char*> argv = FuzzInput::ArgvOf(args);
    const int argc = static_cast<int>(args.size());

    Utils::CmdLineSplitter splitter(argc, argv.data(), c_split);
    // argv[0] starts both sides; every other argument but the separator lands on one side.
    if (splitter.Left().size() + splitter.Right().size() != args.size() + 1 - separators)
        std::abort();
    Utils::ExeName exe(argc, argv.data(), c_split, c_reverse);
    (void)exe.Info();

    const Utils::ArgStringList list(argc, argv.data());
    const Utils::ArgStringList back(list.Serialize());
    // The serialised form is UTF-8: well-formed arguments come back unchanged.
    if (std::all_of(list.begin(), list.end(), FuzzInput::IsUtf8) && back != list)
        std::abort();
    return 0;
}
