/*
 * Turns JSON text into a cleaning rule and applies a rule to a folder tree. CleanFiles checks the
 * rule and the folder, lets FolderTree list the files whose names pass both expressions, sorts
 * them newest first and goes through them once, with a running count and a running size deciding
 * what is deleted. Status and deletion go through FolderTree by a file's steps from the root,
 * while the full paths serve the log. Reading the JSON just fills the rule; CleanFiles tests its
 * validity.
 */
#include "AppUtils/FilesCleaner.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>
#include <fmt/xchar.h>

#include "AppUtils/FolderTree.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "Utils/FileUtils.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"

namespace fs = boost::filesystem;

namespace AppUtils
{
    namespace
    {

        // The progress records of cleaning: level 16, named "User" after its class.
        // Never destroyed, like every tag a thread may log with while the process exits.
        const BvLogV2::UserTag& g_cleanTag = *new BvLogV2::UserTag();

        // An absent key gives an empty pattern, which Admitted takes as no restriction.
        QRegExp RegExpOf(const Utils::JsonNode& json, const wchar_t* key)
        {
            const boost::shared_ptr<Utils::JsonNode> node = json.FindNode(key);
            return CaseInsensitiveRegExp(node ? QString::fromStdWString(node->AsString()) : QString());
        }

        // An absent number becomes 0, which CleanFiles reads as no limit.
        std::uint32_t NumberOf(const Utils::JsonNode& json, const wchar_t* key)
        {
            const boost::shared_ptr<Utils::JsonNode> node = json.FindNode(key);
            return node ? static_cast<std::uint32_t>(node->AsUInt()) : 0;
        }

        // Skip first, then the mask; both search anywhere in the name.
        bool Admitted(const CleanFilesData& data, const QString& name)
        {
            // The test for an empty pattern is needed because an empty expression matches at
            // position 0 of every name, so an empty skip would reject all files. The search runs
            // on a temporary copy, since QRegExp stores its match results in the object searched
            // with. With mask "log" and skip "old", "app.log" takes part and "old_app.log" does
            // not.
            if (!data.m_rxFileSkip.isEmpty() && QRegExp(data.m_rxFileSkip).indexIn(name) >= 0)
                return false;
            return data.m_rxFileMask.isEmpty() || QRegExp(data.m_rxFileMask).indexIn(name) >= 0;
        }

        bool IsFolder(const fs::path& path)
        {
            boost::system::error_code ec;
            // The error_code overload reports a failure as false instead of throwing, so a folder
            // whose status cannot be read is refused like a missing one.
            return Utils::PathExists(path) && fs::is_directory(path, ec);
        }

        // The candidates newest first; equal times keep the order in which they were met.
        std::vector<detail::FolderTree::File> Candidates(const detail::FolderTree& tree, const CleanFilesData& data)
        {
            // The filter runs during the walk, so a rejected file never enters the list and counts
            // towards neither the number nor the size.
            std::vector<detail::FolderTree::File> files =
                tree.Collect([&data](const fs::path& path, const std::string& name) {
                    if (Admitted(data, QString::fromStdString(name)))
                        return true;
                    BvLogV2::RootNode().Add(g_cleanTag, L"Skip file: {}", Utils::Utf8ToWstring(path.string()));
                    return false;
                });
            // Times are whole seconds, so files written in quick succession often compare equal;
            // the stable sort keeps their order defined.
            std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
                return a.m_modified > b.m_modified;
            });
            return files;
        }
    }

    QRegExp CaseInsensitiveRegExp(const QString& pattern)
    {
        return QRegExp(pattern, Qt::CaseInsensitive, QRegExp::RegExp);
    }

    bool CleanFilesData::IsValid() const
    {
        return !m_dirPath.empty() && (m_rxFileMask.isEmpty() || m_rxFileMask.isValid()) &&
               (m_rxFileSkip.isEmpty() || m_rxFileSkip.isValid());
    }

    std::wstring CleanFilesData::ToString() const
    {
        const std::wstring count = m_remainFilesCnt == 0 ? L"all" : std::to_wstring(m_remainFilesCnt);
        const std::wstring size = m_maxFilesSizeMb == 0 ? L"no limit" : std::to_wstring(m_maxFilesSizeMb);
        return fmt::format(L"DirPath: {}\nRemainFilesCnt: {}\nMaxFilesSizeMb: {}\nRxFileMask: {}\nRxFileSkip: {}",
                           Utils::Utf8ToWstring(m_dirPath.string()), count, size,
                           m_rxFileMask.pattern().toStdWString(), m_rxFileSkip.pattern().toStdWString());
    }

    boost::optional<CleanFilesData> CleanFilesDataFromJson(const std::wstring& text)
    {
        if (text.empty() || !Utils::JsonNode::IsValidJson(text))
            return boost::none;
        const Utils::JsonNode json(text);
        const boost::shared_ptr<Utils::JsonNode> path = json.FindNode(L"path");
        if (!path)
        {
            BvLogV2::RootNode().Add(*BvLogV2::g_warning, L"There is no path in JSON: {}", text);
            return boost::none;
        }
        CleanFilesData data;
        data.m_dirPath = fs::path(Utils::WstringToUtf8(path->AsString()));
        data.m_remainFilesCnt = NumberOf(json, L"max_cnt");
        data.m_maxFilesSizeMb = NumberOf(json, L"max_size_mb");
        data.m_rxFileMask = RegExpOf(json, L"regexp_mask");
        data.m_rxFileSkip = RegExpOf(json, L"regexp_skip");
        return data;
    }

    std::int32_t CleanFiles(const CleanFilesData& data)
    {
        BvLogV2::RootNode().Add(g_cleanTag, "CleanFiles");
        BvLogV2::RootNode().Add(g_cleanTag, data.ToString().c_str());
        if (!data.IsValid())
        {
            BvLogV2::RootNode().Add(*BvLogV2::g_warning, "CleanFiles: Invalid data");
            // -1 tells a refused rule from 0, a run that found nothing to delete.
            return -1;
        }
        if (!IsFolder(data.m_dirPath))
        {
            BvLogV2::RootNode().Add(*BvLogV2::g_warning, L"CleanFiles: path doesn't exist or it isn't directory: {}",
                       Utils::Utf8ToWstring(data.m_dirPath.string()));
            return -1;
        }

        const detail::FolderTree tree(data.m_dirPath);  // a folder that cannot be opened gives no candidate
        // The constant's type makes this a 64-bit product: 5000 MB gives 5242880000 bytes, which
        // would not fit in 32 bits.
        const std::uintmax_t sizeLimit = data.m_maxFilesSizeMb * c_bytesInMb;
        std::uint32_t kept = 0;       // candidates met that still exist
        std::uintmax_t total = 0;     // their sizes, while a size limit applies
        std::int32_t deleted = 0;
        for (const detail::FolderTree::File& file : Candidates(tree, data))
        {
            const std::wstring path = Utils::Utf8ToWstring(tree.FullPath(file).string());
            // The status is read again because the file may have gone or been replaced since the
            // listing. Such a file is passed over before the count, so it takes no place among
            // those that remain.
            const boost::optional<detail::FolderTree::Status> status = tree.Stat(file);
            if (!status)
            {
                BvLogV2::RootNode().Add(*BvLogV2::g_warning, L"File doesn'e exist: {}", path);
                continue;
            }
            ++kept;
            // With a limit of 5 and 2 files kept aside, candidates 1 to 3 stay (3 + 2 = 5) and the
            // fourth gives 6 and is deleted. A deletion does not lower the counter, so all later,
            // older candidates are over the limit too. The 64-bit sum cannot wrap.
            if (data.m_remainFilesCnt != 0 && std::uint64_t(kept) + data.m_keptAside > data.m_remainFilesCnt)
            {
                BvLogV2::RootNode().Add(g_cleanTag, L"Removing by cnt: {}", path);
                if (tree.Remove(file))
                {
                    ++deleted;
                    continue;
                }
                // A file that could not be deleted still takes up space, so it goes on to the size
                // rule, which may try the deletion once more.
                BvLogV2::RootNode().Add(*BvLogV2::g_warning, L"Cannot remove the file by cnt: {}", path);
            }
            if (data.m_maxFilesSizeMb == 0)
                continue;
            // The total is not reduced after a deletion, so once it passes the limit every older
            // file goes, however small. With a limit of 10 MB and sizes of 6, 5 and 1 MB the
            // totals are 6, 11 and 12: the first file stays and the other two are deleted. A total
            // equal to the limit is still within it.
            total += status->m_size;
            if (total <= sizeLimit)
                continue;
            BvLogV2::RootNode().Add(g_cleanTag, L"Removing by size: {}", path);
            if (tree.Remove(file))
                ++deleted;
            else
                BvLogV2::RootNode().Add(*BvLogV2::g_warning, L"Cannot remove the file by size: {}", path);
        }
        return deleted;
    }
}
