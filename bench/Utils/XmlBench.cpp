// Reading a 2 MB XML document given as wide text through Utils::XmlParser (element records out),
// beside pugixml used directly on the same wide text: loading it (pugixml converts the wide
// characters itself) and visiting every element's name, text and attributes. The same pair on a
// hostile document (a root with a name of 20,000 characters and 5,000 differently named empty
// children, 79 KB), with the growth of the peak resident memory of the first run as a counter.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <malloc.h>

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

    const std::wstring& HostileDoc()
    {
        static const std::wstring doc = []() {
            const std::wstring name(20000, L'n');
            std::wstring s = L"<" + name + L">";
            for (int i = 0; i < 5000; ++i)
                s += L"<c" + std::to_wstring(i) + L"/>";
            return s + L"</" + name + L">";
        }();
        return doc;
    }

    long HighWaterKb()
    {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line))
        {
            if (line.compare(0, 6, "VmHWM:") == 0)
                return std::atol(line.c_str() + 6);
        }
        return -1;
    }

    // Resets the peak resident memory to the current size (after handing freed heap memory back,
    // so that a repetition measures what it takes anew); false when the system does not let it.
    bool ResetHighWater()
    {
        ::malloc_trim(0);
        std::ofstream out("/proc/self/clear_refs");
        out << "5";
        out.flush();
        return static_cast<bool>(out);
    }

    // Runs the benchmark's loop over 'once', with the peak growth of a first, separate run.
    template<class F>
    void RunWithPeak(benchmark::State& state, F once, std::size_t bytes)
    {
        const bool reset = ResetHighWater();
        const long before = HighWaterKb();
        once();
        const long growth = reset ? (HighWaterKb() - before) * 1024 : -1;
        for (auto _ : state)
            once();
        state.counters["peak_growth_bytes"] = static_cast<double>(growth);
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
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

namespace
{
    void BM_XmlParserHostile(benchmark::State& state)
    {
        RunWithPeak(
            state, []() { benchmark::DoNotOptimize(Utils::XmlParser(HostileDoc()).ParseOk()); },
            HostileDoc().size());
    }
    BENCHMARK(BM_XmlParserHostile)->Unit(benchmark::kMillisecond);

    void BM_XmlPugixmlDirectHostile(benchmark::State& state)
    {
        RunWithPeak(
            state,
            []() {
                pugi::xml_document doc;
                doc.load_buffer(HostileDoc().data(), HostileDoc().size() * sizeof(wchar_t), pugi::parse_default,
                                pugi::encoding_wchar);
                benchmark::DoNotOptimize(Visit(doc));
            },
            HostileDoc().size());
    }
    BENCHMARK(BM_XmlPugixmlDirectHostile)->Unit(benchmark::kMillisecond);
}
