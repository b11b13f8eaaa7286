#pragma once
// Helpers shared by the utility tests.

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

#include "TestSupport/CoutCapture.h"
#include "TestSupport/TempFolders.h"

namespace UtilsTest
{
    // 'text' as a regular expression matching itself literally.
    inline std::string Literal(const std::string& text)
    {
        static const std::string special = "\\^$.|?*+()[]{}";
        std::string res;
        for (char c : text)
        {
            if (special.find(c) != std::string::npos)
                res += '\\';
            res += c;
        }
        return res;
    }

    // The report of a fatal assertion whose whole text is 'text'.
    inline std::string AssertText(const std::string& text)
    {
        return ">>>\n" + Literal(text) + "\n<<<";
    }

    // A fresh folder removed with everything in it at the end of the scope (one a death test's
    // child makes goes when the test ends: TestSupport/TempFolders.h).
    class TempDir
    {
    public:
        TempDir()
        {
            std::string templ = TestSupport::TempFolderTemplate("bv-utils");
            const char* p = ::mkdtemp(&templ[0]);
            m_path = p != nullptr ? boost::filesystem::path(p) : boost::filesystem::path();
        }
        ~TempDir()
        {
            boost::system::error_code ec;
            boost::filesystem::remove_all(m_path, ec);
        }
        TempDir(const TempDir&) = delete;
        TempDir& operator=(const TempDir&) = delete;

        const boost::filesystem::path& Path() const { return m_path; }
        std::string operator/(const std::string& name) const { return (m_path / name).string(); }

    private:
        boost::filesystem::path m_path;
    };

    using TestSupport::CoutCapture;
}
