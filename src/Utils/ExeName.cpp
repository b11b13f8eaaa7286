/*
 * Records the command line and finds the executable's path, once per process, for later readers.
 * The constructor copies the arguments through one splitter, cuts them at a separator through a
 * second, and then resolves argv[0]. The CmdLine records hold pointers into those splitters, so
 * they are valid as long as the ExeName lives. Init must come before Instance, and IsInited lets
 * early code such as the debug log ask first.
 */
#include "Utils/ExeName.h"

#include <boost/filesystem/operations.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformProcess.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringUtils.h"

namespace fs = boost::filesystem;

namespace Utils
{
    namespace
    {
        ExeName* g_pExeName = 0;

        bool Exists(const fs::path& p)
        {
            boost::system::error_code ec;
            return fs::exists(p, ec);
        }

        std::wstring LineInfo(const wchar_t* title, const ExeName::CmdLine& line)
        {
            std::wstring res = std::wstring(L"    ") + title + L"[" + std::to_wstring(line.argc) + L"]: ";
            for (int i = 0; i < line.argc; ++i)
                res += LocaleStringToUnicode(line.argv[i]) + L" ";
            return res + L"\n";
        }
    }

    // ---- CmdLineSplitter ---------------------------------------------------------------------

    const char* const CmdLineSplitter::c_rawSplitValue = "NeverFindThisString...";

    CmdLineSplitter::CmdLineSplitter(int argc, char** argv, std::string separator)
    {
        ESS_ASSERT(argc >= 1);
        // Both lists start with the program name so that each can serve as a complete argv. With
        // the separator --, the arguments app a -- b give app a on the left and app b on the
        // right; without a separator the right list holds app alone.
        m_left.push_back(argv[0]);
        m_right.push_back(argv[0]);

        bool leftSide = true;
        for (int i = 1; i < argc; ++i)
        {
            if (separator == argv[i])
            {
                ESS_ASSERT(leftSide);
                leftSide = false;
                continue;
            }
            (leftSide ? m_left : m_right).push_back(argv[i]);
        }

        // Pointers are taken only once both lists are full: a later push_back could move the
        // strings and leave the pointers dangling.
        MakeArr(m_left, m_leftArr);
        MakeArr(m_right, m_rightArr);
    }

    void CmdLineSplitter::MakeArr(std::vector<std::string>& list, std::vector<char*>& arr)
    {
        arr.clear();
        for (std::string& s : list)
            arr.push_back(&s[0]);
        // Ends the array as argv ends; the argc values come from the string lists and so leave
        // this entry out.
        arr.push_back(nullptr);
    }

    // ---- ExeName -----------------------------------------------------------------------------

    ExeName::ExeName(int argc, char** argv, const std::string& splitSeparator,
                     const std::string& reverseSeparator)
        : m_rawSplitter(argc, argv, CmdLineSplitter::c_rawSplitValue)
    {
        m_rawLine.argc = static_cast<int>(m_rawSplitter.Left().size());
        m_rawLine.argv = m_rawSplitter.LeftArr();

        ESS_ASSERT(argc >= 1);

        bool reverse = false;
        for (int i = 0; i < argc && !reverse; ++i)
            reverse = (reverseSeparator == argv[i]);

        // Made on the heap because the separator is known only after the scan above. The reverse
        // one takes precedence if both occur, and the other then stays an ordinary argument.
        m_splitter.reset(new CmdLineSplitter(argc, argv, reverse ? reverseSeparator : splitSeparator));
        CmdLine left{static_cast<int>(m_splitter->Left().size()), m_splitter->LeftArr()};
        CmdLine right{static_cast<int>(m_splitter->Right().size()), m_splitter->RightArr()};
        // With app x R y, where R is the reverse separator, the main line is app y and the split
        // line app x.
        m_mainLine = reverse ? right : left;
        m_splitLine = reverse ? left : right;

        m_exeName = FindExePath(argv[0]);
        m_exeNameRaw = m_exeName.string();
        ESS_ASSERT(!m_exeName.empty() && !m_exeNameRaw.empty());
    }

    fs::path ExeName::FindExePath(const char* argv0)
    {
        // An absolute path that exists is kept as its bytes: a folder name that is no text in the
        // locale's encoding still leads to the files beside the executable.
        const std::wstring wide = LocaleStringToUnicode(argv0);
        const fs::path given(argv0);

        fs::path res;
        if (given.has_root_directory() && Exists(given))
        {
            res = given;
        }
        else
        {
            // Reached when argv[0] has no root directory or does not exist; an empty answer from
            // the platform falls back to argv[0] resolved against the current folder.
            res = fs::path(Platform::OwnExeName(wide));
            if (res.empty())
            {
                fs::path trimmed(TrimBlanks(wide));
                if (!trimmed.has_root_directory())
                    trimmed = fs::current_path() / trimmed;
                res = fs::canonical(trimmed, fs::current_path());  // a missing path raises
            }
        }

        if (!Exists(res))
        {
            const std::wstring patched = Platform::PatchExecutivePath(argv0);
            if (!Exists(fs::path(patched)))
                ESS_HALT(fmt::format(L"ExeName, patched path doesn't exist path: {}, arg: {}", patched, wide));
            res = fs::path(patched);
        }
        return res;
    }

    void ExeName::Init(int argc, char** argv, const std::string& splitSeparator,
                       const std::string& reverseSeparator)
    {
        ESS_ASSERT(g_pExeName == 0);
        // The pointer is set only after the constructor returns, so IsInited is still false while
        // the path is being searched, and DebugLogFile drops lines written then if it has no
        // redirect.
        g_pExeName = new ExeName(argc, argv, splitSeparator, reverseSeparator);
    }

    const ExeName& ExeName::Instance()
    {
        ESS_ASSERT(g_pExeName != 0);
        return *g_pExeName;
    }

    bool ExeName::IsInited()
    {
        return g_pExeName != 0;
    }

    std::wstring ExeName::Info() const
    {
        return LineInfo(L"main", m_mainLine) + LineInfo(L"splitted", m_splitLine) + L"Binary: " +
               LocaleStringToUnicode(m_exeNameRaw) + L"\n";
    }
}
