// bench/goals.py, the table of the speed goals: it prints every row whatever it cannot take (a
// missing binary, benchmark or counter is a row that says so), and every benchmark it reads is
// one its binary lists (checked where the benchmarks are built, BV_BENCH_DIR).
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>

#include "Scripts/ScriptsFixture.h"

namespace
{
    using namespace ScriptsTesting;

    // One line of "goals.py --names": a benchmark the table reads and the counters it reads of it.
    struct GoalName
    {
        std::string binary;
        std::string benchmark;
        std::vector<std::string> counters;
    };

    const std::string c_goals = std::string(c_source) + "/bench/goals.py";

    class GoalsTest : public ScriptsTest
    {
    protected:
        std::vector<GoalName> Names() const
        {
            const ScriptRun run = Run("python3", {c_goals, "--names"});
            EXPECT_EQ(0, run.status) << run.err;
            std::vector<GoalName> names;
            for (const std::string& line : Lines(run.out))
            {
                std::istringstream words(line);
                GoalName name;
                words >> name.binary >> name.benchmark;
                for (std::string counter; words >> counter;)
                    name.counters.push_back(counter);
                names.push_back(name);
            }
            return names;
        }

        // A stand-in for each binary in <folder>: its medians (and a mean that must not be read)
        // for every benchmark the table reads of it but the one left out.
        void WriteStandIns(const std::string& folder, const std::vector<GoalName>& names,
                           const std::string& leftOut) const
        {
            std::map<std::string, std::string> results;
            for (const GoalName& name : names)
            {
                if (name.benchmark == leftOut)
                    continue;
                std::string& json = results[name.binary];
                for (const char* aggregate : {"mean", "median"})
                {
                    const bool median = std::string(aggregate) == "median";
                    json += std::string(json.empty() ? "" : ",\n") + "{\"run_name\": \"" + name.benchmark +
                            "\", \"aggregate_name\": \"" + aggregate + "\", \"real_time\": " +
                            (median ? "2.0" : "7.0") + ", \"items_per_second\": " + (median ? "3.0" : "9.0");
                    for (const std::string& counter : name.counters)
                        json += ", \"" + counter + "\": " + (median ? "1.25" : "8.0");
                    json += "}";
                }
            }
            for (const GoalName& name : names)
                WriteExecutable(folder + "/" + name.binary, "#!/bin/sh\ncat <<'EOF'\n{\"benchmarks\": [\n" +
                                                                results[name.binary] + "\n]}\nEOF\n");
        }

        // The table's rows (below its two head lines).
        static std::vector<std::string> Rows(const std::string& out)
        {
            std::vector<std::string> lines = Lines(out);
            EXPECT_GE(lines.size(), 2u) << out;
            EXPECT_EQ("| measure | reference in the same run | goal | median of 5 | met |", lines.at(0));
            lines.erase(lines.begin(), lines.begin() + 2);
            return lines;
        }
    };

    // Every result there: every row has its figure. One benchmark missing: its rows say so and
    // every other row (those after it included) is as before. No binary: every row says so.
    TEST_F(GoalsTest, PrintsEveryRowAndSaysWhatItCannotTake)
    {
        const std::vector<GoalName> names = Names();
        ASSERT_GE(names.size(), 3u);
        const std::string leftOut = names[names.size() / 2].benchmark;
        WriteStandIns("all", names, "");
        WriteStandIns("some", names, leftOut);
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path("none"))));

        const ScriptRun all = Run("python3", {c_goals, Path("all")});
        const ScriptRun some = Run("python3", {c_goals, Path("some")});
        const ScriptRun none = Run("python3", {c_goals, Path("none")});

        EXPECT_EQ(0, all.status) << all.err;
        EXPECT_EQ(1, some.status) << some.err;
        EXPECT_EQ(1, none.status) << none.err;
        EXPECT_EQ("", all.err + some.err + none.err);
        const std::vector<std::string> allRows = Rows(all.out);
        const std::vector<std::string> someRows = Rows(some.out);
        const std::vector<std::string> noneRows = Rows(none.out);
        ASSERT_FALSE(allRows.empty());
        // The medians' figures: a counter's 1.25, a ratio of two medians 1.00.
        for (const std::string& row : allRows)
            EXPECT_TRUE(row.find("| 1.25 |") != std::string::npos || row.find("| 1.00 |") != std::string::npos)
                << row;
        ASSERT_EQ(allRows.size(), someRows.size()) << some.out;
        ASSERT_EQ(allRows.size(), noneRows.size()) << none.out;
        size_t differ = 0;
        for (size_t i = 0; i < allRows.size(); ++i)
        {
            if (someRows[i] != allRows[i])
            {
                ++differ;
                EXPECT_NE(std::string::npos, someRows[i].find("| not taken: no benchmark " + leftOut + " in "))
                    << someRows[i];
            }
            EXPECT_NE(std::string::npos, noneRows[i].find("| not taken: ")) << noneRows[i];
            EXPECT_NE(std::string::npos, noneRows[i].find(" not found in ")) << noneRows[i];
        }
        EXPECT_GE(differ, 1u) << some.out;
    }

#ifdef BV_BENCH_DIR
    // Each benchmark the table reads is one its binary lists (--benchmark_list_tests).
    TEST_F(GoalsTest, ReadsOnlyBenchmarksTheBinariesList)
    {
        std::map<std::string, std::set<std::string>> listed;
        for (const GoalName& name : Names())
        {
            if (listed.count(name.binary) == 0)
            {
                const ScriptRun run =
                    Run(std::string(BV_BENCH_DIR) + "/" + name.binary, {"--benchmark_list_tests=true"});
                EXPECT_EQ(0, run.status) << name.binary << ": " << run.err;
                const std::vector<std::string> lines = Lines(run.out);
                listed[name.binary] = std::set<std::string>(lines.begin(), lines.end());
                EXPECT_FALSE(listed[name.binary].empty()) << name.binary;
            }
            EXPECT_EQ(1u, listed[name.binary].count(name.benchmark)) << name.binary << " " << name.benchmark;
        }
        EXPECT_FALSE(listed.empty());
    }
#endif
}
