// The log benchmark's profiles, result lines and its hold on the log directions. The entry modes
// themselves run through the entry-mode launcher (tests/VMware/Module/LauncherTest.cpp).
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "BvLogV2/BvLogBenchmarkV2.h"
#include "BvLogV2/DefaultCfg/DevNull.h"
#include "BvLogV2/DefaultCfg/NullFormatter.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "Utils/ArgStringList.h"
#include "Utils/LexicalCast.h"

namespace
{
    using namespace BvLogV2::Bench;

    // An empty brace list gives an empty argument list, which the loop profile reads as no count
    // given.
    Utils::ArgStringList BenchArgs(const std::vector<std::string>& items)
    {
        Utils::ArgStringList args;
        args.insert(args.end(), items.begin(), items.end());
        return args;
    }

    TEST(LogBenchmarkTest, FixedProfilesRunInTheirOrder)
    {
        const std::vector<std::string> expected = {
            "active for load CharFormat; dev file; fmt csv",
            "active for load CharFormat; dev null; fmt csv",
            "active for load CharFormat; dev null; fmt null",
            "active for load CharStr; dev null; fmt null",
            "active for load WCharStr; dev null; fmt null",
            "non-active for load CharFormat; dev file; fmt csv",
        };
        const std::vector<Profile> profiles = FixedProfiles();
        // A fatal check, because the loop below indexes the expected texts by the profiles' own
        // count.
        ASSERT_EQ(expected.size(), profiles.size());
        for (std::size_t i = 0; i < profiles.size(); ++i)
        {
            EXPECT_EQ(expected[i], profiles[i].ToString()) << i;
            // The last profile, whose records are not active, gets 320 times the count of the
            // others: 320 * 131072 = 41943040.
            EXPECT_EQ(i + 1 < profiles.size() ? 131072u : 41943040u, profiles[i].m_count) << i;
        }
    }

    // With no argument or with two, the count falls back to the largest 64-bit value, which stands
    // for an endless run. A single argument is parsed strictly: 0 is a real count, and trailing
    // letters, an empty text or an exponent throw instead of falling back.
    TEST(LogBenchmarkTest, LoopProfileTakesExactlyOneCount)
    {
        const std::uint64_t endless = std::numeric_limits<std::uint64_t>::max();
        EXPECT_EQ(endless, LoopProfile(BenchArgs({})).m_count);
        EXPECT_EQ(endless, LoopProfile(BenchArgs({"5", "6"})).m_count);
        EXPECT_EQ(0u, LoopProfile(BenchArgs({"0"})).m_count);
        // 2^64 - 1 is the largest count that fits; it equals the endless value, so giving it by
        // hand means the same as giving nothing.
        EXPECT_EQ(18446744073709551615u, LoopProfile(BenchArgs({"18446744073709551615"})).m_count);
        EXPECT_EQ("active for load WCharStr; dev null; fmt csv", LoopProfile(BenchArgs({"7"})).ToString());
        for (const char* bad : {"abc", "12x", "", "1e3"})
            EXPECT_THROW(LoopProfile(BenchArgs({bad})), BadLexicalCast) << bad;
    }

    TEST(LogBenchmarkTest, LoadModeOutsideTheTableHasNoText)
    {
        EXPECT_EQ("WCharStr", LoadModeToStr(LoadMode::WCharStr));
        try
        {
            // The value 3 names no load mode, so the call has to leave by an exception; FAIL is
            // reached only if it returns.
            LoadModeToStr(static_cast<LoadMode>(3));
            FAIL() << "no exception";
        }
        catch (const ESS::NoReturnException& e)
        {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("No return!"));
        }
    }

    // The rate is count * 1000 / elapsed ms. 125000 records in 100 ms are 1250000 a second, shown
    // as 1.25M; 41943040 in 4000 ms are 10485760, shown as 10.49M, so the prefix steps are 1000
    // and not 1024. Below 100 ms no rate is given: 99 ms is too fast, 100 ms is not.
    TEST(LogBenchmarkTest, ResultLineShowsTheRateWithAPrefixOfPowersOf1000)
    {
        Profile p;
        struct Case
        {
            std::uint64_t count;
            std::uint32_t elapsedMs;
            std::string expected;
        };
        const std::string text = "active for load CharFormat; dev file; fmt csv";
        const Case cases[] = {
            {131072, 99, "Too fast for profile '" + text + "'"},
            {0, 0, "Too fast for profile '" + text + "'"},
            {125000, 100, "1.25M rec/sec for profile '" + text + "'; elapsed 100 ms"},
            {2500, 2000, "1.25K rec/sec for profile '" + text + "'; elapsed 2000 ms"},
            {999, 1000, "999 rec/sec for profile '" + text + "'; elapsed 1000 ms"},
            {1000, 3000, "333 rec/sec for profile '" + text + "'; elapsed 3000 ms"},  // truncated
            {41943040, 4000, "10.49M rec/sec for profile '" + text + "'; elapsed 4000 ms"},
        };
        for (const Case& c : cases)
        {
            // Only the count changes between cases; the profile text comes from the
            // default-constructed profile.
            p.m_count = c.count;
            EXPECT_EQ(c.expected, ResultLine(p, c.elapsedMs)) << c.count << " in " << c.elapsedMs;
        }
    }

    // Whatever directions the process had, a profile leaves exactly "bench-dir".
    TEST(LogBenchmarkTest, AProfileLeavesOnlyItsOwnDirection)
    {
        // The root is shared by the whole process, so this adds a direction that the first run
        // must remove.
        BvLogV2::Instance().ChangeDirections([](BvLogV2::LogDirections& d) {
            d.Add({"extra", boost::make_shared<BvLogV2::NullFormatter>(), boost::make_shared<BvLogV2::DevNull>()});
        });
        // The second case has a count of 0: the directions are switched and a result line is
        // printed even when no record is written.
        const std::vector<std::pair<Profile, std::wstring>> cases = {
            {LoopProfile(BenchArgs({"3"})), L"id 'bench-dir'; formatter CsvFormatter; device DevNull"},
            {LoopProfile(BenchArgs({"0"})), L"id 'bench-dir'; formatter CsvFormatter; device DevNull"},
            {FixedProfiles()[4], L"id 'bench-dir'; formatter NullFormatter; device DevNull"},
        };
        for (const auto& [profile, info] : cases)
        {
            std::ostringstream out;
            BvLogV2::Bench::Run(profile, out);

            // Only the start is compared, so text that a device adds after its name does not
            // matter. Directions are listed one per line, so the missing line break below shows
            // that a single one is left.
            EXPECT_EQ(info, BvLogV2::Instance().DirectionsInfo().substr(0, info.size())) << profile.ToString();
            EXPECT_EQ(std::wstring::npos, BvLogV2::Instance().DirectionsInfo().find(L'\n'));
            const std::string line = out.str();
            ASSERT_FALSE(line.empty());
            EXPECT_EQ('\n', line.back());
            EXPECT_NE(std::string::npos, line.find("for profile '" + profile.ToString() + "'")) << line;
        }
    }
}
