// The log's two costs beside spdlog logging the same message in the same run:
//  - a record whose tag is off (the level check alone);
//  - an active record: built (time, thread, text), formatted by the quick formatter and written to
//    a device that discards it; spdlog logs the message to its null sink (which applies no
//    pattern) and, for a like-for-like line, to a sink that formats with its default pattern and
//    discards the result.

#include <memory>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/null_sink.h>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/IFormatter.h"
#include "BvLogV2/IOutputDevice.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogLevels.h"
#include "BvLogV2/LogRoot.h"

namespace
{
    class DiscardDevice : public BvLogV2::IOutputDevice
    {
    public:
        void Write(const std::wstring& text) override { benchmark::DoNotOptimize(text.data()); }
    };

    class EmptyFormatter : public BvLogV2::IFormatter
    {
    public:
        std::wstring Format(const BvLogV2::LogRecord&) const override { return std::wstring(); }
        std::wstring Header() const override { return std::wstring(); }
        std::wstring Footer() const override { return std::wstring(); }
    };

    // Formats each message with the logger's pattern, then drops the line.
    class FormatDiscardSink : public spdlog::sinks::base_sink<std::mutex>
    {
    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override
        {
            spdlog::memory_buf_t line;
            formatter_->format(msg, line);
            benchmark::DoNotOptimize(line.data());
        }
        void flush_() override {}
    };

    // A root of its own with one direction, and a node under it.
    struct BvLogSetUp
    {
        explicit BvLogSetUp(const boost::shared_ptr<BvLogV2::IFormatter>& formatter)
            : root([formatter](BvLogV2::LogRoot& r) {
                  r.ChangeDirections([formatter](BvLogV2::LogDirections& d) {
                      d.Add({"bench", formatter, boost::make_shared<DiscardDevice>()});
                  });
              }),
              node(root.RootNode(), "Bench")
        {
        }

        BvLogV2::LogRoot root;
        BvLogV2::Log node;
    };

    const std::string c_word = "abc";

    void BM_BvLogOffTag(benchmark::State& state)
    {
        BvLogSetUp s(boost::make_shared<EmptyFormatter>());
        s.node.SetLevel(BvLogV2::LevelToMask(6), false);  // Info (7) is off
        int i = 0;
        for (auto _ : state)
            s.node.Add(*BvLogV2::g_info, "Value {} of {}", ++i, c_word);
        benchmark::DoNotOptimize(i);
    }
    BENCHMARK(BM_BvLogOffTag);

    void BM_SpdlogOffLevel(benchmark::State& state)
    {
        spdlog::logger logger("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
        logger.set_level(spdlog::level::warn);
        int i = 0;
        for (auto _ : state)
            logger.info("Value {} of {}", ++i, c_word);
        benchmark::DoNotOptimize(i);
    }
    BENCHMARK(BM_SpdlogOffLevel);

    void BM_BvLogActiveQuickFormatDiscard(benchmark::State& state)
    {
        BvLogSetUp s(BvLogV2::CreateQuickFormatter());
        int i = 0;
        for (auto _ : state)
            s.node.Add(*BvLogV2::g_info, "Value {} of {}", ++i, c_word);
    }
    BENCHMARK(BM_BvLogActiveQuickFormatDiscard);

    void BM_BvLogActiveRecordOnly(benchmark::State& state)
    {
        BvLogSetUp s(boost::make_shared<EmptyFormatter>());
        int i = 0;
        for (auto _ : state)
            s.node.Add(*BvLogV2::g_info, "Value {} of {}", ++i, c_word);
    }
    BENCHMARK(BM_BvLogActiveRecordOnly);

    void BM_SpdlogActiveNullSink(benchmark::State& state)
    {
        spdlog::logger logger("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
        logger.set_level(spdlog::level::info);
        int i = 0;
        for (auto _ : state)
            logger.info("Value {} of {}", ++i, c_word);
    }
    BENCHMARK(BM_SpdlogActiveNullSink);

    void BM_SpdlogActivePatternDiscard(benchmark::State& state)
    {
        spdlog::logger logger("bench", std::make_shared<FormatDiscardSink>());
        logger.set_level(spdlog::level::info);
        int i = 0;
        for (auto _ : state)
            logger.info("Value {} of {}", ++i, c_word);
    }
    BENCHMARK(BM_SpdlogActivePatternDiscard);
}
