/*
 * Carries command-line arguments from argc/argv into a deque and from there to JSON text and back.
 * Serialize and the ByteArray constructor only wrap ToUtf8Json and FromUtf8Json, which must agree
 * on the names ArgName builds. Elements stay in the locale encoding and are converted to wide text
 * at the JSON border.
 */
#include "Utils/ArgStringList.h"

#include "Utils/ByteArray.h"

#include <boost/algorithm/string/predicate.hpp>

#include "Platform/OsVersion.h"
#include "Utils/JsonNode.h"
#include "Utils/JsonWriter.h"
#include "Utils/StringUtils.h"

namespace Utils
{
    namespace
    {
        const std::wstring c_argPrefix = L"arg";

        std::wstring ArgName(std::size_t index)
        {
            return c_argPrefix + std::to_wstring(index);
        }
    }

    ArgStringList::ArgStringList(int argc, char** argv)
    {
        // The platform is asked once, before the loop. With argc at 0 or below, argv is not
        // touched.
        const bool filter = Platform::OsVersion().IsOSX();
        for (int i = 0; i < argc; ++i)
        {
            const std::string arg(argv[i]);
            if (filter && FilterSpecialArg(arg)) continue;
            push_back(arg);
        }
    }

    bool ArgStringList::FilterSpecialArg(const std::string& arg)
    {
        return boost::algorithm::istarts_with(arg, "-psn_") ||
               boost::algorithm::istarts_with(arg, "-qmljsdebugger");
    }

    // Reads arg0, arg1 and so on until a name is missing, so text holding arg0 and arg2 yields one
    // element. FilterSpecialArg is not applied here.
    ArgStringList ArgStringList::FromUtf8Json(const std::string& utf8)
    {
        ArgStringList list;
        if (utf8.empty()) return list;

        const JsonNode root(Utf8ToWstring(utf8));
        for (std::size_t i = 0; root.NodeExists(ArgName(i)); ++i)
        {
            list.push_back(UnicodeToLocaleString(root[ArgName(i)].AsString()));
        }
        return list;
    }

    std::string ArgStringList::ToUtf8Json() const
    {
        JsonObject json;
        for (std::size_t i = 0; i < size(); ++i)
        {
            json.Add(ArgName(i), LocaleStringToUnicode((*this)[i]));
        }
        return WstringToUtf8(json.ToString(JsonWriteFormatOption::None));
    }

    std::vector<std::wstring> ArgStringList::ToLocale() const
    {
        std::vector<std::wstring> result;
        result.reserve(size());
        for (const std::string& arg : *this) result.push_back(LocaleStringToUnicode(arg));
        return result;
    }
}

Utils::ArgStringList::ArgStringList(const ByteArray& data) : ArgStringList(FromUtf8Json(ByteArrayToString(data)))
{
}

Utils::ByteArray Utils::ArgStringList::Serialize() const
{
    return ByteArray(ToUtf8Json());
}
