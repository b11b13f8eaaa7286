#include "Utils/ArgStringList.h"

#include "Platform/OsVersion.h"
#include "Utils/StringHelpers.h"

namespace Utils
{
    ArgStringList::ArgStringList(int argc, char** argv)
    {
        const bool filter = Platform::OsVersion().IsOSX();
        for (int i = 0; i < argc; ++i)
        {
            const std::string arg(argv[i]);
            if (filter && FilterSpecialArg(arg))
                continue;
            push_back(arg);
        }
    }

    bool ArgStringList::FilterSpecialArg(const std::string& arg)
    {
        return StartedWithNoCase(arg, "-psn_") || StartedWithNoCase(arg, "-qmljsdebugger");
    }
}
