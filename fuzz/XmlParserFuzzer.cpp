// The XML reader on arbitrary text: every lookup and rendering of what it built, and the distinct
// element paths it keeps within their budget (long names under many children must not multiply).
#include <cstdlib>
#include <set>
#include <string>

#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"
#include "Utils/XmlParser.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Init();
    const std::wstring text = Utils::Utf8ToWstring(std::string(reinterpret_cast<const char*>(data), size));
    const Utils::XmlParser xml(text);
    const std::vector<std::wstring> names = xml.ListNodes();
    std::size_t pathChars = 0;
    for (const std::wstring& name : std::set<std::wstring>(names.begin(), names.end()))
        pathChars += name.size();
    if (pathChars > Utils::XmlParser::PathBudget(text.size()))
        std::abort();
    xml.ToString();
    for (const std::wstring& name : xml.ListNodes())
    {
        const Utils::XmlParser::Node& node = xml[name];
        for (const std::wstring& attr : node.ListAttributes())
        {
            try
            {
                node[attr].AsInt();
            }
            catch (const BadLexicalCast&)
            {
            }
        }
        try
        {
            node.AsDouble();
        }
        catch (const BadLexicalCast&)
        {
        }
    }
    try
    {
        xml[L"no.such.node"];
    }
    catch (const Utils::XmlParser::XmlParserException&)
    {
    }
    Utils::EscapeXml(text, true);
    return 0;
}
