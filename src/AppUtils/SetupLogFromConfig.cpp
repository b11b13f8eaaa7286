/*
 * Turns configuration options into the log root's levels and its list of output directions.
 * SetupLogFromConfig sets the levels, rebuilds the list inside one ChangeDirections callback,
 * commits the hand-over of the early records, runs the cleanings outside debug mode and finally
 * records what was chosen. The flag g_configDone is set as the last step, so a call ended by an
 * exception does not count as done. The file direction and the cleanings catch their own standard
 * exceptions and report them, while errors from the other outputs pass to the caller.
 */
#include "AppUtils/SetupLogFromConfig.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>
#include <fmt/xchar.h>

#include "AppUtils/Base/AppConfig.h"
#include "AppUtils/Base/AppDebugMode.h"
#include "AppUtils/Base/AppPaths.h"
#include "AppUtils/DefaultConfigMove.h"
#include "AppUtils/FilesCleaner.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogFormatters.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/Output/LogCoutOutput.h"
#include "BvLogV2/Output/LogEncFileOutputV2.h"
#include "BvLogV2/Output/LogFileOutput.h"
#include "BvLogV2/Output/LogUdpOutput.h"
#include "CrashReporter/CrHook.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformShell.h"
#include "QuorelAppSetup/AppSetup.h"
#include "QuorelAppSetup/AppSetupInstance.h"
#include "Utils/DebugLogFile.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/FileUtils.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringUtils.h"

namespace fs = boost::filesystem;

namespace AppUtils
{
    // Entries are separated by semicolons, each a dotted node name with its level; the text goes
    // to the log root as it stands. SetupLogFromConfig uses this short list, and the long one
    // serves callers that pass shortDefault as false to SetLogLevels.
    const char* const c_shortDefaultLogLevels =
        "R = 3; R.App = 4; R.App.SipUA.AudioDrvCtrl.ProxyDrv = 3; R.App.ResRouter = 2; R.App.SipUA.RemoteMedia = 4; "
        "R.BvWebSock = 4";
    const char* const c_longDefaultLogLevels =
        "R = 2; R.App.ServiceCall = 3; R.App.Platform = 3; R.App.UserInfo = 4; R.App.PjADWatcher = 3; "
        "R.App.AudioDevSelector = 3; R.App.UI = 3; R.App.UI.Qml = 2; R.App.Platform.Trans-0 = 4; "
        "R.App.Platform.Trans-1 = 4; R.App.LoginPrc = 4; R.App.DbProfile = 3; R.App.ApplicationSettings = 3; "
        "R.App.ServiceNotification = 3; R.App.BadgeCounter = 4; R.App.ResRouter = 1; R.App.SipUA.RemoteMedia = 3";

    namespace
    {
        using FreeSpaceQuery = std::function<boost::optional<std::uintmax_t> (const fs::path&)>;

        const char* const c_udpOff = "off";

        bool g_configDone = false;
        FreeSpaceQuery g_freeSpaceQuery;

        // Removes the "udp" direction when its last holder goes.
        class UdpDirectionShutdown : public Utils::IVirtualDestroy
        {
        public:
            ~UdpDirectionShutdown() override
            {
                // Destructors are noexcept by default, so an exception leaving this one would end
                // in std::terminate; a standard exception is reported through ESS instead.
                try
                {
                    BvLogV2::Instance().ChangeDirections([](BvLogV2::LogDirections& d) {
                        auto& list = d.m_list;
                        const auto it =
                            std::find_if(list.begin(), list.end(), [](const auto& e) { return e.m_id == "udp"; });
                        // The direction may already be gone, for example after SetupLogToFile has
                        // cleared the list; then there is nothing to remove.
                        if (it != list.end())
                            list.erase(it);
                    });
                }
                catch (const std::exception& e)
                {
                    ESS::HaltOnUnexpected(Utils::ExceptionInfo(e), L"UdpDirectionShutdown");
                }
            }
        };

        // The nearest folder of 'path' that exists: a log folder made only later lies on the
        // volume of its parent.
        fs::path ExistingAncestor(fs::path path)
        {
            boost::system::error_code ec;
            // With only "/data" present, "/data/logs/new" takes two steps up and gives "/data". A
            // relative path with no existing part ends as the empty path, which also ends the
            // loop. The error_code overload does not throw; a path that can't be examined counts
            // as missing.
            while (!path.empty() && !fs::exists(path, ec))
                path = path.parent_path();
            return path;
        }

        boost::optional<std::uintmax_t> FreeSpace(const fs::path& path)
        {
            const fs::path folder = ExistingAncestor(path);
            // With no existing folder there is no volume to ask. GetLogPathFromConfig takes the
            // missing answer as no obstacle to logging.
            if (folder.empty())
                return boost::none;
            return g_freeSpaceQuery ? g_freeSpaceQuery(folder) : Utils::GetDiskFreeSpaceBytes(folder);
        }

        void AddFileDirection(BvLogV2::LogDirections& list, const AppConfig& config, const fs::path& path,
                              LogSetupInfo& res)
        {
            try
            {
                const bool debug = AppDebugMode();
                const std::wstring text = Utils::Utf8ToWstring(path.string());
                const BvLogV2::FileOutputRes out =
                    debug ? BvLogV2::CreateLogFileOutput(text) : BvLogV2::CreateLogEncFileOutput(text);
                if (debug && config.m_logFileOpen.Value())
                    Platform::ExecuteAssociation(out.m_fileName, std::wstring(), nullptr);
                list.Add({"file", BvLogV2::CreateCsvFormatter(), out.m_device});
                CrashReporter::AttachFile(out.m_fileName, "log");
                // Taken from the opened output and not from the configured path, which may name
                // just a folder. CleanLogFiles later derives both the folder to clean and the file
                // to spare from this name.
                res.m_logFileName = Utils::Utf8ToWstring(out.m_fileName.string());
            }
            catch (const std::exception& e)
            {
                // This still runs inside the ChangeDirections callback with the list half built,
                // so the message goes to DebugLogFile and not through the root node. The cleared
                // name makes CleanLogFiles return at once.
                Utils::DebugLogFile::Write(std::string("Can't start logging to file; ") + e.what(), true);
                res.m_logFileName.clear();
            }
        }

        void AddUdpDirection(BvLogV2::LogDirections& list, const std::string& option, LogSetupInfo& res)
        {
            const std::pair<std::string, bool> target = detail::ParseUdpOption(option);
            const auto out = boost::make_shared<BvLogV2::LogUdpOutput>(target.first);
            // A disabled output still joins the list and gets its holder, so "host:port;off"
            // produces a "udp" direction just as "host:port" does.
            if (target.second)
                out->SetEnabled(false);
            list.Add({"udp", BvLogV2::CreateQuickFormatter(), out});
            res.m_udpHolder = boost::make_shared<UdpDirectionShutdown>();
        }

        // A cleaning that fails is logged as a failure; its errors never stop the set-up.
        template<class Fn>
        void Clean(const char* what, Fn fn)
        {
            try
            {
                fn();
            }
            catch (const std::exception& e)
            {
                BvLogV2::RootNode().Add(*BvLogV2::g_logError, "{} failed: {}", what, std::string(e.what()));
            }
        }

        void CleanLogFiles(const LogSetupInfo& res, const QuorelAppSetup::AppLogProfile& profile)
        {
            const fs::path file(Utils::WstringToUtf8(res.m_logFileName));
            // No opened log means no folder to clean. This covers a file output that failed as
            // well as one left out for lack of disk space.
            if (file.empty())
                return;
            CleanFilesData data;
            data.m_dirPath = file.parent_path();
            // With MaxLogsFiles at 10, the new log takes one place and at most nine older ones
            // stay beside it.
            data.m_remainFilesCnt = profile.MaxLogsFiles;
            data.m_keptAside = 1;  // the new log counts among the logs that remain
            data.m_maxFilesSizeMb = profile.MaxLogsSizeMb;
            data.m_rxFileMask = LogFilesRegexp();
            const QString name = QString::fromStdString(file.filename().string());
            // The log just opened is exempt by name. Escaping matters because an unescaped dot
            // matches any character: "app.log" as a pattern would also spare "appxlog".
            data.m_rxFileSkip = CaseInsensitiveRegExp(QRegExp::escape(name));
            const std::int32_t n = CleanFiles(data);
            // CleanFiles reports a failure by a negative count as well; an exception goes to Clean
            // instead.
            if (n < 0)
                BvLogV2::RootNode().Add(*BvLogV2::g_logError, "CleanLogFiles failed: the log folder was not cleaned");
            else
                BvLogV2::RootNode().Add(*BvLogV2::g_info, "CleanLogFiles {} file(s) was(were) deleted.", n);
        }

        void CleanByConfiguredRule(const AppConfig& config)
        {
            const boost::optional<std::string> raw = config.GetRawValue("CleanFilesJson");
            // An absent option is passed on as empty text. When the parser yields no rule, the
            // function returns without a record.
            const std::wstring text = raw ? Utils::LocaleStringToUnicode(*raw) : std::wstring();
            const boost::optional<CleanFilesData> rule = CleanFilesDataFromJson(text);
            if (!rule)
                return;
            const std::int32_t n = CleanFiles(*rule);
            BvLogV2::Log& log = BvLogV2::RootNode();
            if (n < 0)
                log.Add(*BvLogV2::g_logError, "CleanLogFiles by JSON cfg failed: the rule was not applied");
            else
                log.Add(*BvLogV2::g_info, "CleanLogFiles by JSON cfg {} file(s) was(were) deleted.", n);
        }
    }

    // The extension is given without its dot and becomes part of the pattern unescaped: "txt"
    // gives ".*\.txt$", which matches "a.TXT" but not "atxt".
    QRegExp MakeRegexpForFileExt(const QString& ext)
    {
        return CaseInsensitiveRegExp(QString(".*\\.%1$").arg(ext));
    }

    QRegExp LogFilesRegexp()
    {
        // Matches "a.log" and "a.log_pid12", but neither "a.log_pid", which lacks a digit, nor
        // "a.log.zip", since the end is anchored.
        return CaseInsensitiveRegExp(".*\\.log(_pid[0-9]+)?$");
    }

    void SetLogLevels(const AppConfig& config, bool shortDefault)
    {
        std::string levels = Utils::TrimBlanks(config.m_logNodes.Value());
        // A configured string replaces the default entirely and is not merged with it: with "R =
        // 5" none of the built-in entries are applied.
        if (levels.empty())
            levels = shortDefault ? c_shortDefaultLogLevels : c_longDefaultLogLevels;
        BvLogV2::Instance().SetLogLevels(levels);
    }

    fs::path GetLogPathFromConfig(const AppConfig& config, const AppPaths& paths,
                                  const QuorelAppSetup::AppLogProfile& profile)
    {
        const fs::path option(Utils::WstringToUtf8(config.m_logToFile.Value()));
        // A rooted path returns before the space check below, so low disk space never suppresses
        // it.
        if (option.has_root_directory())
            return option;
        // An empty option gives the data folder itself, and the file output then has to choose the
        // file name.
        const fs::path path = option.empty() ? paths.DataPath() : paths.DataPath() / option;
        // A minimum of 0 switches the space check off.
        if (AppDebugMode() || profile.MinDiskSpaceToLogMb == 0)
            return path;
        const boost::optional<std::uintmax_t> available = FreeSpace(path);
        // The limit is inclusive: with a minimum of 100, exactly 100 MB free gives the empty path
        // and one byte more gives the log path. An unknown amount of free space does not stop the
        // logging.
        if (available && *available <= profile.MinDiskSpaceToLogMb * c_bytesInMb)
            return fs::path();
        return path;
    }

    LogSetupInfo SetupLogFromConfig(const AppConfig& config, const AppPaths& paths,
                                    const QuorelAppSetup::AppLogProfile& profile)
    {
        if (g_configDone)
        {
            BvLogV2::RootNode().Add(*BvLogV2::g_warning, "SetupLogFromConfig() multi-call");
            return LogSetupInfo();
        }
        SetLogLevels(config, true);

        LogSetupInfo res;
        std::wstring logPath;
        // Declared outside the callback because Commit has to wait until ChangeDirections has
        // returned.
        std::unique_ptr<detail::DefaultConfigMove> move;
        BvLogV2::Instance().ChangeDirections([&](BvLogV2::LogDirections& list) {
            // Must be made before the clear below, while the list still holds the early directions
            // whose records are to be handed over.
            move = std::make_unique<detail::DefaultConfigMove>(list);
            list.m_list.clear();
            if (config.m_logToCout.Value())
                list.Add({"cout", BvLogV2::CreateQuickFormatter(), boost::make_shared<BvLogV2::LogCoutOutput>()});
            const fs::path path = GetLogPathFromConfig(config, paths, profile);
            logPath = Utils::Utf8ToWstring(path.string());
            // An empty path skips only the file direction; the UDP option is still looked at.
            if (!path.empty())
                AddFileDirection(list, config, path, res);
            if (!config.m_logToUdp.Value().empty())
                AddUdpDirection(list, config.m_logToUdp.Value(), res);
        });
        // Reached only when ChangeDirections returned normally; after an exception the object is
        // destroyed without a commit.
        move->Commit();
        move.reset();

        if (!AppDebugMode())
        {
            // The cleanings need the file name found above, and they run after the switch so that
            // their results go to the new directions. Each has its own Clean call, so a failure of
            // the first does not keep the second from running.
            Clean("CleanLogFiles", [&res, &profile]() { CleanLogFiles(res, profile); });
            Clean("CleanLogFiles by JSON cfg", [&config]() { CleanByConfiguredRule(config); });
        }

        BvLogV2::Log& log = BvLogV2::RootNode();
        log.Add(*BvLogV2::g_info, "Direction setup for config.ini is completed");
        log.Add(*BvLogV2::g_info, L"GetLogPathFromConfig: {}\nres.m_logFileName: {}", logPath, res.m_logFileName);
        log.Add(*BvLogV2::g_info, profile.ToString().c_str());
        g_configDone = true;
        return res;
    }

    LogSetupInfo SetupLogFromConfig(const AppConfig& config, const AppPaths& paths)
    {
        return SetupLogFromConfig(config, paths, QuorelAppSetup::AppSetupInstance().GetLogProfile());
    }

    void SetupLogToFile(const fs::path& path)
    {
        std::unique_ptr<detail::DefaultConfigMove> move;
        BvLogV2::Instance().ChangeDirections([&](BvLogV2::LogDirections& list) {
            move = std::make_unique<detail::DefaultConfigMove>(list);
            list.m_list.clear();
            // Made after the list was cleared and with no catch here: a failure leaves through
            // ChangeDirections, and Commit is not reached.
            const BvLogV2::FileOutputRes out =
                BvLogV2::CreateLogFileOutput(Utils::Utf8ToWstring(path.string()));
            list.Add({"file", BvLogV2::CreateCsvFormatter(), out.m_device});
        });
        move->Commit();
    }

    std::pair<std::string, bool> detail::ParseUdpOption(const std::string& option)
    {
        const std::string::size_type semicolon = option.find(';');
        if (semicolon == std::string::npos)
            return {option, false};
        // "h:1;off" gives {"h:1", true}, while "h:1;OFF" and "h:1;off;" give false because the
        // whole rest must match exactly. If the semicolon is the last character, the start
        // position equals the length, which compare accepts as an empty rest.
        return {option.substr(0, semicolon), option.compare(semicolon + 1, std::string::npos, c_udpOff) == 0};
    }

    void detail::SetFreeSpaceQueryForTests(const FreeSpaceQuery& query)
    {
        // Written without a lock, so it must not run while another thread is choosing a log path.
        g_freeSpaceQuery = query;
    }
}
