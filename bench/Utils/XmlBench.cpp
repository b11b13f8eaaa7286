// Reading a 2 MB XML document given as wide text through Utils::XmlParser (element records out),
// beside pugixml used directly on the same wide text: loading it (pugixml converts the wide
// characters itself) and visiting every element's name, text and attributes.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "Utils/XmlParser.h"

namespace
{
    const std::string& Utf8Doc()
    {
        static const std::string doc = []() {
            std::string s = "<?xml version='1.0' encoding='UTF-8'?>\n<plist version='1.0'><array>\n";
            for (int i = 0; s.size() < 2 * 1024 * 1024; ++i)
            {
                const std::string n = std::to_string(i);
                s += "<dict id='" + n + "' kind='app'>\n  <key>_name</key><string>Application " + n +
                     "</string>\n  <key>path</key><string>/Applications/App" + n +
                     ".app</string>\n  <key>version</key><string>1." + n +
                     "</string>\n  <info lang='en' size='" + n + "'>Some text &amp; more</info>\n</dict>\n";
            }
            return s + "</array></plist>\n";
        }();
        return doc;
    }

    const std::wstring& WideDoc()
    {
        static const std::wstring doc = pugi::as_wide(Utf8Doc());
        return doc;
    }

    std::size_t Visit(const pugi::xml_document& doc)
    {
        std::size_t total = 0;
        pugi::xml_node node = doc.first_child();
        while (node)
        {
            if (node.type() == pugi::node_element)
            {
                total += std::char_traits<char>::length(node.name());
                total += std::char_traits<char>::length(node.child_value());
                for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
                    total += std::char_traits<char>::length(a.value());
            }
            if (node.first_child())
            {
                node = node.first_child();
                continue;
            }
            while (node && !node.next_sibling())
                node = node.parent();
            if (node)
                node = node.next_sibling();
        }
        return total;
    }

    void BM_XmlParser(benchmark::State& state)
    {
        for (auto _ : state)
        {
            Utils::XmlParser xml(WideDoc());
            benchmark::DoNotOptimize(xml.ParseOk());
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Utf8Doc().size()));
    }
    BENCHMARK(BM_XmlParser)->Unit(benchmark::kMillisecond);

    void BM_XmlPugixmlDirect(benchmark::State& state)
    {
        for (auto _ : state)
        {
            pugi::xml_document doc;
            doc.load_buffer(WideDoc().data(), WideDoc().size() * sizeof(wchar_t), pugi::parse_default,
                            pugi::encoding_wchar);
            benchmark::DoNotOptimize(Visit(doc));
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Utf8Doc().size()));
    }
    BENCHMARK(BM_XmlPugixmlDirect)->Unit(benchmark::kMillisecond);
}
