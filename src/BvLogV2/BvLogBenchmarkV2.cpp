/*
 * Measures how many records a second the log accepts under a given profile. Both entry modes check
 * their arguments and hand profiles to Run, which builds a Bench, lets it swap the process-wide
 * log directions, times one load loop and prints the line ResultLine makes. Setup comes before the
 * timer starts, so the figure covers the logging calls and not the creation of the formatter,
 * device or node. Profiles run one after another, as each replaces the directions the previous one
 * set.
 */
#include "BvLogV2/BvLogBenchmarkV2.h"

#include <iostream>
#include <limits>

#include <boost/make_shared.hpp>
#include <fmt/format.h>

#include <QDir>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/DefaultCfg/DevNull.h"
#include "BvLogV2/DefaultCfg/NullFormatter.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogLevels.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/Output/LogFileOutput.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/AppEntry.h"
#include "Utils/ArgStringList.h"
#include "Utils/EntryArgs.h"
#include "Utils/LexicalCast.h"
#include "Utils/QtNumberText.h"
#include "Utils/TimerBase.h"

namespace BvLogV2::Bench
{
    namespace
    {
        const char* const c_directionId = "bench-dir";
        // Also keeps a zero elapsed time out of the division in ResultLine.
        const std::uint32_t c_minElapsedMs = 100;  // shorter runs give no meaningful rate
        const LogLevel c_activeLevels = 16;

        // These two objects are built during static initialisation and tie each entry name to its
        // function; nothing else here refers to them.
        const Utils::AppEntryItem g_bench("BvLogBenchV2", &RunBench, true);
        const Utils::AppEntryItem g_benchLoop("BvLogBenchLoopV2", &RunBenchLoop, true);

        Profile MakeProfile(bool nonActive, bool nullDevice, bool nullFormatter, LoadMode load, std::uint64_t count)
        {
            Profile p;
            p.m_nonActive = nonActive ? 1 : 0;
            p.m_nullDevice = nullDevice ? 1 : 0;
            p.m_nullFormatter = nullFormatter ? 1 : 0;
            p.m_load = load;
            p.m_count = count;
            return p;
        }

        // The file device lies in a shared folder: owner-only, exclusive, no link followed. The
        // trailing separator keeps a folder name with a dot from being taken for a file name.
        boost::shared_ptr<IOutputDevice> MakeDevice(const Profile& profile)
        {
            if (profile.m_nullDevice != 0)
                return boost::make_shared<DevNull>();
            return CreateLogFileOutput((QDir::tempPath() + "/").toStdWString()).m_device;
        }

        boost::shared_ptr<IFormatter> MakeFormatter(const Profile& profile)
        {
            if (profile.m_nullFormatter != 0)
                return boost::make_shared<NullFormatter>();
            return CreateCsvFormatter();
        }

        // One profile's run: its node, its direction and its load, all made before the timing.
        class Bench
        {
        public:
            explicit Bench(const Profile& profile) : m_profile(profile), m_log(RootNode(), "Bench", true) {}

            std::string Run()
            {
                // Formatter and device are made before the directions are touched, so if creating
                // the log file raises, the earlier directions are still in place.
                const boost::shared_ptr<IFormatter> formatter = MakeFormatter(m_profile);
                const boost::shared_ptr<IOutputDevice> device = MakeDevice(m_profile);
                // The list is cleared first, so that records reach this profile's device alone; a
                // direction left from the previous profile would add its own cost to the
                // measurement.
                Instance().ChangeDirections([&](LogDirections& dirs) {
                    dirs.m_list.clear();
                    dirs.Add(LogDirections::Direction(c_directionId, formatter, device));
                });
                m_log.SetLevel(LevelToMask(m_profile.m_nonActive != 0 ? 1 : c_activeLevels), true);
                // The mode is resolved to a member function once, which keeps a branch on it out
                // of the timed loop.
                const LoadFn load = ChooseLoad(m_profile.m_load);
                // Logged before the timer is reset, so this record is not part of the measured
                // time.
                m_log.Add(*g_important, "Profile: {}", m_profile.ToString());

                Utils::TimerTicks timer;
                timer.Reset();
                (this->*load)();
                return ResultLine(m_profile, timer.Get());
            }

        private:
            using LoadFn = void (Bench::*)();

            static LoadFn ChooseLoad(LoadMode mode)
            {
                if (mode == LoadMode::WCharStr)
                    return &Bench::SimpleWStrLoad;
                if (mode == LoadMode::CharStr)
                    return &Bench::SimpleStrLoad;
                // Any other value would end up here too, but Run formats the profile before the
                // load starts, and LoadModeToStr raises for a value outside the enumeration.
                return &Bench::FmtLoad;
            }

            void FmtLoad()
            {
                for (std::uint64_t i = 0; i < m_profile.m_count; ++i)
                    m_log.Add(*g_info, "loop {} value", i);
            }

            void SimpleStrLoad()
            {
                // Without an argument the braces are not filled in, so the same text is logged
                // each time and the cost of formatting an index stays out.
                for (std::uint64_t i = 0; i < m_profile.m_count; ++i)
                    m_log.Add(*g_info, "loop {} value");
            }

            void SimpleWStrLoad()
            {
                for (std::uint64_t i = 0; i < m_profile.m_count; ++i)
                    m_log.Add(*g_info, L"loop {} value");
            }

            const Profile m_profile;
            Log m_log;
        };
    }

    std::string LoadModeToStr(LoadMode mode)
    {
        switch (mode)
        {
        case LoadMode::CharFormat: return "CharFormat";
        case LoadMode::CharStr: return "CharStr";
        case LoadMode::WCharStr: return "WCharStr";
        }
        // Reached only by a value outside the enumeration. With no default label, compilers can
        // warn when a new enumerator is not handled above.
        ESS_NO_RETURN;
    }

    std::string Profile::ToString() const
    {
        return fmt::format("{} for load {}; dev {}; fmt {}", m_nonActive != 0 ? "non-active" : "active",
                           LoadModeToStr(m_load), m_nullDevice != 0 ? "null" : "file",
                           m_nullFormatter != 0 ? "null" : "csv");
    }

    std::vector<Profile> FixedProfiles()
    {
        // The count limits the rate that can be shown, as a run under 100 ms gives none: 131072
        // records in 100 ms are 1310720 a second. The non-active profile logs 320 times as many,
        // which raises that limit to 419430400 a second for records that are dropped.
        const std::uint64_t c_count = 131072;
        return {
            MakeProfile(false, false, false, LoadMode::CharFormat, c_count),
            MakeProfile(false, true, false, LoadMode::CharFormat, c_count),
            MakeProfile(false, true, true, LoadMode::CharFormat, c_count),
            MakeProfile(false, true, true, LoadMode::CharStr, c_count),
            MakeProfile(false, true, true, LoadMode::WCharStr, c_count),
            MakeProfile(true, false, false, LoadMode::CharFormat, 41943040),
        };
    }

    Profile LoopProfile(const Utils::ArgStringList& args)
    {
        // The cast raises on bad text, but RunBenchLoop has already tried the argument with Read
        // before it calls this.
        const std::uint64_t count = args.size() == 1 ? LexicalCast<std::uint64_t>(args[0])
                                                     : std::numeric_limits<std::uint64_t>::max();
        return MakeProfile(false, true, false, LoadMode::WCharStr, count);
    }

    std::string ResultLine(const Profile& profile, std::uint32_t elapsedMs)
    {
        if (elapsedMs < c_minElapsedMs)
            return fmt::format("Too fast for profile '{}'", profile.ToString());
        // Dividing by 1000.0 keeps fractions of a second: 131072 records in 500 ms give 131072 /
        // 0.5 = 262144, where whole-number division would turn 500 ms into 0.
        const auto rate = static_cast<long long>(static_cast<double>(profile.m_count) / (elapsedMs / 1000.0));
        const QString rateText = Utils::PrefixFormat(rate, 1000, 2, "%1%2");
        return fmt::format("{} rec/sec for profile '{}'; elapsed {} ms", rateText.toStdString(), profile.ToString(),
                           elapsedMs);
    }

    void Run(const Profile& profile, std::ostream& out)
    {
        // The temporary Bench, and with it the log node object, is gone before the line is
        // written; only the text is kept.
        const std::string line = Bench(profile).Run();
        out << line << std::endl;
    }

    int RunBench(const Utils::ArgStringList& args)
    {
        if (!Utils::EntryArgs("BvLogBenchV2", args, std::cout).CountIn(0, {}))
            return Utils::EntryArgs::c_badArguments;
        for (const Profile& profile : FixedProfiles())
            Run(profile, std::cout);
        return 0;
    }

    int RunBenchLoop(const Utils::ArgStringList& args)
    {
        const Utils::EntryArgs in("BvLogBenchLoopV2", args, std::cout);
        // The order of the tests matters: the argument is read only when there is exactly one, so
        // index 0 exists, and a call without arguments goes on to the endless profile.
        if (!in.CountIn(0, {"count"}) || (args.size() == 1 && !in.Read<std::uint64_t>(0, "count")))
            return Utils::EntryArgs::c_badArguments;
        Run(LoopProfile(args), std::cout);
        return 0;
    }
}
