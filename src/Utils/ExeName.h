#pragma once
// The executable's path and command line, recorded once per process by the application start
// (Init, before any reader) and read-only afterwards, from any thread.
//
// The command line is kept in three forms: the raw line (every argument), and a main line and a
// split-off line cut at a separator argument: with the reverse separator present anywhere the
// main line is what follows it, otherwise the main line is what precedes the split separator.
// Every line starts with argv[0]. An absolute argv[0] that exists is the executable path as it
// is, byte for byte (a folder name that is not text in the locale's encoding included).

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/noncopyable.hpp>

namespace Utils
{
    // Cuts argv at the first argument equal to the separator (dropped): argv[0] and what precedes
    // it form the left list, argv[0] and what follows the right list. A second separator is fatal.
    class CmdLineSplitter : boost::noncopyable
    {
    public:
        static const char* const c_rawSplitValue;  // a separator no real command line holds

        CmdLineSplitter(int argc, char** argv, std::string separator);

        static void MakeArr(std::vector<std::string>& list, std::vector<char*>& arr);

        const std::vector<std::string>& Left() const { return m_left; }
        const std::vector<std::string>& Right() const { return m_right; }
        char** LeftArr() { return m_leftArr.data(); }
        char** RightArr() { return m_rightArr.data(); }

    private:
        std::vector<std::string> m_left;
        std::vector<std::string> m_right;
        std::vector<char*> m_leftArr;   // pointers into m_left, then a null pointer
        std::vector<char*> m_rightArr;
    };

    class ExeName : boost::noncopyable
    {
    public:
        // argc / argv as a process receives them; the strings belong to the record.
        struct CmdLine
        {
            int argc = 0;
            char** argv = nullptr;
        };

        // Creates the process-wide record; a second call is fatal.
        static void Init(int argc, char** argv, const std::string& splitSeparator,
                         const std::string& reverseSeparator);
        static const ExeName& Instance();  // fatal before Init
        static bool IsInited();

        // A record that is not the process-wide one (tests).
        ExeName(int argc, char** argv, const std::string& splitSeparator, const std::string& reverseSeparator);

        const boost::filesystem::path& GetExeName() const { return m_exeName; }
        const std::string& GetExeNameRaw() const { return m_exeNameRaw; }
        const CmdLine& MainLine() const { return m_mainLine; }
        const CmdLine& SplitLine() const { return m_splitLine; }
        const CmdLine& RawLine() const { return m_rawLine; }

        // "    main[n]: a b \n    splitted[n]: ... \nBinary: <path>\n"
        std::wstring Info() const;

    private:
        static boost::filesystem::path FindExePath(const char* argv0);

        CmdLine m_mainLine;
        CmdLine m_splitLine;
        CmdLine m_rawLine;
        CmdLineSplitter m_rawSplitter;
        std::unique_ptr<CmdLineSplitter> m_splitter;
        boost::filesystem::path m_exeName;
        std::string m_exeNameRaw;
    };
}
