#pragma once
// The record of the build the program runs from, compiled in (BuildInfo.cpp, with the values the
// build step writes into BuildInfoValues.h). Constant data; any thread.

#include <cstdint>
#include <string>

namespace AppUtils
{
    struct BuildInfo
    {
        std::string m_fullProductName;  // "Brivalto for Mac"
        std::string m_appName;          // "Brivalto Phone"
        std::string m_userVersion;      // "24.3.0"
        std::string m_brand;            // "Brivalto"
        std::string m_ciJobName;        // "<job folder>/<job name>"
        std::string m_buildHost;
        std::string m_commit;           // 40 hexadecimal digits
        std::string m_branch;           // "release/24.3.0"
        std::string m_further;          // empty
        std::uint64_t m_revision = 0;       // 47527
        std::uint64_t m_ciBuildNumber = 0;  // 0 for a build made outside CI
        std::string m_date;             // of compilation: "Jul 15 2024"
        std::string m_time;             // "21:32:43"
    };

    // This program's record.
    const BuildInfo& CompiledBuildInfo();
}
