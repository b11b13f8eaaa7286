// The log-level option text: parsing fails with its exceptions or gives a lookup, which must
// answer every path (taken from the nodes named in the text) without throwing.
#include <string>

#include <boost/make_shared.hpp>

#include "BvLogV2/BvLogPath.h"
#include "BvLogV2/LogLevelOptions.h"
#include "ESS/ErrorsSubsystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    BvLogV2::LevelParseResult res;
    try
    {
        res = BvLogV2::ParseLogLevelOptions(text);
    }
    catch (const ESS::Exception&)
    {
        return 0;
    }
    // Paths of plain names: "R", "R.<a>", "R.<a>.<b>" from the letters of the text.
    std::string name;
    boost::shared_ptr<const BvLogV2::Path> path = boost::make_shared<const BvLogV2::Path>(nullptr, "R");
    (void)res.m_fn(*path);
    for (char c : text)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        {
            name.push_back(c);
            continue;
        }
        if (name.empty())
            continue;
        path = boost::make_shared<const BvLogV2::Path>(path, name);
        (void)res.m_fn(*path);
        name.clear();
    }
    return 0;
}
