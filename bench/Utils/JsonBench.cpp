// Reading and writing a JSON document of about 100 KB nested 20 levels deep: our tree and writer
// beside nlohmann-json used directly on the same text in the same run. And one string literal full
// of "\u" escapes read with the UTF-16 joining installed: escapes that cannot be decoded
// ("\uZZZZ") beside joined surrogate pairs and single escapes, at two lengths (the time per byte
// stays the same when the reading is linear).

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "Utils/JsonFixUtf16.h"
#include "Utils/JsonNode.h"
#include "Utils/JsonReader.h"
#include "Utils/JsonValue.h"
#include "Utils/JsonWriter.h"
#include "Utils/StringUtils.h"

namespace
{
    // Objects nested in each chain, levels 0 to 19.
    constexpr int c_depth = 20;
    // Compared with the length of the wide text in characters. The document is plain ASCII, so
    // this equals its UTF-8 size in bytes.
    constexpr std::size_t c_targetBytes = 100 * 1024;

    using Utils::JsonValue;
    using Opt = Utils::JsonWriteFormatOption;

    // One chain of objects, each holding a few scalars, a small array and the next level.
    JsonValue Chain(int chain, int level)
    {
        // Chain 2 at level 3 gets id 203, value 2.75 and flag false. Ids stay distinct because the
        // level is below 100.
        JsonValue node = JsonValue::MakeObject();
        node.Add(L"id", chain * 100 + level);
        // The quotes around q must be escaped by the writer and unescaped by the reader, so string
        // handling is not just plain copying.
        node.Add(L"name", L"node " + std::to_wstring(chain) + L"/" + std::to_wstring(level) + L" \"q\"");
        node.Add(L"value", level * 0.25 + chain);
        node.Add(L"flag", level % 2 == 0);
        // The reference into node is finished with before the next Add on node, so nothing here
        // relies on it staying valid after that.
        JsonValue& tags = node.Add(L"tags", JsonValue::MakeArray());
        tags.Push(L"alpha");
        tags.Push(L"beta");
        tags.Push(level);
        // The recursion ends at level 19, whose object has no child. Each child is complete before
        // it is added to its parent.
        if (level + 1 < c_depth) node.Add(L"child", Chain(chain, level + 1));
        return node;
    }

    // One document in the four forms the benchmarks need: our tree, its wide text, the same text
    // in UTF-8, and the nlohmann tree parsed from it. They are derived in that order, so a change
    // to the content belongs in the first step.
    struct Document
    {
        Utils::JsonObject object;
        std::wstring wide;
        std::string utf8;
        nlohmann::json parsed;

        Document()
        {
            JsonValue& items = object.Add(L"items", JsonValue::MakeArray());
            // The wide text starts empty, so at least one chain is added. The whole document is
            // written again after each chain to measure it, and the loop stops at the first length
            // of 102400 or more, overshooting by less than one chain's text.
            for (int chain = 0; wide.size() < c_targetBytes; ++chain)
            {
                items.Push(Chain(chain, 0));
                wide = object.ToString(Opt::None);
            }
            utf8 = Utils::WstringToUtf8(wide);
            parsed = nlohmann::json::parse(utf8);
        }
    };

    // Built on the first call and shared read-only. Callers fetch it before their timed loop, so
    // building it is not measured.
    const Document& Doc()
    {
        static const Document doc;
        return doc;
    }

    void ReadJsonNode(benchmark::State& state)
    {
        const Document& doc = Doc();
        for (auto _ : state)
        {
            Utils::JsonNode root(doc.wide);
            benchmark::DoNotOptimize(root.SubNodesCount());
        }
        // The UTF-8 size is the base for wide input too, so the rates of all readers of this
        // document can be compared directly.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.utf8.size()));
    }

    // The reading half alone: the value tree without the named nodes.
    void ReadJsonValue(benchmark::State& state)
    {
        const Document& doc = Doc();
        for (auto _ : state)
        {
            // Made afresh on each pass, so releasing the value tree is part of the measured time.
            JsonValue value;
            Utils::JsonReadError error;
            benchmark::DoNotOptimize(Utils::ReadJson(doc.wide, value, error));
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.utf8.size()));
    }

    void ReadNlohmannUtf8(benchmark::State& state)
    {
        const Document& doc = Doc();
        for (auto _ : state)
        {
            nlohmann::json root = nlohmann::json::parse(doc.utf8);
            benchmark::DoNotOptimize(root.size());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.utf8.size()));
    }

    void ReadNlohmannWide(benchmark::State& state)
    {
        const Document& doc = Doc();
        for (auto _ : state)
        {
            // Takes the same wide text as our readers; nlohmann-json converts it to UTF-8 while
            // parsing, and that cost is included.
            nlohmann::json root = nlohmann::json::parse(doc.wide);
            benchmark::DoNotOptimize(root.size());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.utf8.size()));
    }

    void WriteJsonObject(benchmark::State& state)
    {
        const Document& doc = Doc();
        const Opt option = state.range(0) ? Opt::PrettyPrint : Opt::None;
        for (auto _ : state)
        {
            std::wstring text = doc.object.ToString(option);
            benchmark::DoNotOptimize(text.data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.utf8.size()));
    }

    void WriteNlohmann(benchmark::State& state)
    {
        const Document& doc = Doc();
        // An indent of -1 makes dump write everything on one line; 4 puts elements on separate
        // lines indented by four spaces per level.
        const int indent = state.range(0) ? 4 : -1;
        for (auto _ : state)
        {
            std::string text = doc.parsed.dump(indent);
            benchmark::DoNotOptimize(text.data());
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.utf8.size()));
    }

    // One array holding one string of 'bytes' characters made of the escape repeated.
    std::wstring EscapeDocument(const std::wstring& escape, std::size_t bytes)
    {
        // The 2 in the loop condition keeps room for the closing quote and bracket. For 16384
        // characters and a six-character escape, 2730 copies fit: 2 + 16380 + 2 = 16384. When the
        // escape does not divide evenly the text comes out slightly shorter.
        std::wstring text = L"[\"";
        while (text.size() + escape.size() + 2 <= bytes) text += escape;
        return text + L"\"]";
    }

    void ReadEscapes(benchmark::State& state, const std::wstring& escape)
    {
        // The library may enter this function many times; the static runs the installation once,
        // before any text is read here. The comma expression only supplies a value to initialise
        // it with.
        static const bool installed = (Utils::InitJsonFixUtf16(), true);
        (void)installed;
        const std::wstring text = EscapeDocument(escape, static_cast<std::size_t>(state.range(0)));
        for (auto _ : state)
        {
            Utils::JsonNode root(text);
            benchmark::DoNotOptimize(root[0].AsString().size());
        }
        // Uses the real text length, which can fall short of the requested one.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    }

    void DocumentInfo(benchmark::State& state)
    {
        const Document& doc = Doc();
        // The loop is there because the library expects each benchmark to run one; the useful
        // output is the two counters.
        for (auto _ : state) benchmark::DoNotOptimize(doc.wide.size());
        state.counters["bytes"] = static_cast<double>(doc.utf8.size());
        // The root object and the items array enclose the 20 nested objects, giving 22.
        state.counters["depth"] = c_depth + 2;
    }
}

BENCHMARK(DocumentInfo)->Iterations(1);
BENCHMARK_CAPTURE(ReadEscapes, bad, std::wstring(L"\\uZZZZ"))->Arg(16 * 1024)->Arg(64 * 1024);
// High surrogate D83D and low surrogate DE00 join into U+1F600.
BENCHMARK_CAPTURE(ReadEscapes, pairs, std::wstring(L"\\uD83D\\uDE00"))->Arg(16 * 1024)->Arg(64 * 1024);
// The plain x separates the escapes, so no two are adjacent; each seven characters decode to "Ax".
BENCHMARK_CAPTURE(ReadEscapes, single, std::wstring(L"\\u0041x"))->Arg(16 * 1024)->Arg(64 * 1024);
BENCHMARK(ReadJsonNode);
BENCHMARK(ReadJsonValue);
BENCHMARK(ReadNlohmannUtf8);
BENCHMARK(ReadNlohmannWide);
BENCHMARK(WriteJsonObject)->Arg(0)->Arg(1)->ArgName("pretty");
BENCHMARK(WriteNlohmann)->Arg(0)->Arg(1)->ArgName("pretty");
