// Records per second into log files that flush after every record, beside spdlog's basic file
// sink flushing after every record, in the same run:
//  - the plain file output (CSV line, UTF-8 through a text stream, flushed);
//  - the scrambled file output (CSV line, UTF-8, XOR-ed with the key stream, flushed);
//  - spdlog's basic_file_sink_mt with its default pattern and flush_on(trace).
// Every file lives in a temporary folder of the run.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/shared_ptr.hpp>
#include <spdlog/logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <QTemporaryDir>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/Output/LogEncFileOutputV2.h"
#include "BvLogV2/Output/LogFileOutput.h"

namespace
{
    const std::string c_word = "abc";

    QTemporaryDir& Folder()
    {
        static QTemporaryDir dir;
        return dir;
    }

    std::wstring PathIn(const char* name)
    {
        return Folder().filePath(name).toStdWString();
    }

    // A root of its own whose one direction writes CSV lines into the file, and a node under it.
    struct FileLog
    {
        explicit FileLog(const BvLogV2::FileOutputRes& res)
            : root([res](BvLogV2::LogRoot& r) {
                  r.ChangeDirections([res](BvLogV2::LogDirections& d) {
                      d.Add({"file", BvLogV2::CreateCsvFormatter(), res.m_device});
                  });
              }),
              node(root.RootNode(), "Bench")
        {
        }

        BvLogV2::LogRoot root;
        BvLogV2::Log node;
    };

    void Run(benchmark::State& state, const BvLogV2::FileOutputRes& res)
    {
        FileLog log(res);
        int i = 0;
        for (auto _ : state)
            log.node.Add(*BvLogV2::g_info, "Value {} of {}", ++i, c_word);
        state.SetItemsProcessed(state.iterations());
    }

    void BM_BvLogPlainFileFlushEach(benchmark::State& state)
    {
        Run(state, BvLogV2::CreateLogFileOutput(PathIn("plain.log")));
    }
    BENCHMARK(BM_BvLogPlainFileFlushEach);

    void BM_BvLogScrambledFileFlushEach(benchmark::State& state)
    {
        Run(state, BvLogV2::CreateLogEncFileOutput(PathIn("scrambled.log")));
    }
    BENCHMARK(BM_BvLogScrambledFileFlushEach);

    void BM_SpdlogBasicFileFlushEach(benchmark::State& state)
    {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(Folder().filePath("spdlog.log").toStdString(),
                                                                         true);
        spdlog::logger logger("bench", sink);
        logger.set_level(spdlog::level::info);
        logger.flush_on(spdlog::level::trace);
        int i = 0;
        for (auto _ : state)
            logger.info("Value {} of {}", ++i, c_word);
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_SpdlogBasicFileFlushEach);
}
