#pragma once
// A fresh folder that a test's death-test children find again. A "threadsafe" death test runs the
// test body anew in a child process, so a folder made in the body would be another one there; this
// one travels to the child in an environment variable, and the parent reads what the child left
// in it after the child has ended. The parent removes it with everything in it.

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "Utils/UtilsTestHelpers.h"

namespace TestSupport
{
    class ChildVisibleDir
    {
    public:
        // 'variable' names the environment variable; one per test.
        explicit ChildVisibleDir(std::string variable) : m_variable(std::move(variable))
        {
            if (const char* inherited = std::getenv(m_variable.c_str()))
            {
                m_path = inherited;
                return;
            }
            m_own = std::make_unique<UtilsTest::TempDir>();
            m_path = m_own->Path();
            ::setenv(m_variable.c_str(), m_path.c_str(), 1);
        }

        ~ChildVisibleDir()
        {
            if (m_own)
                ::unsetenv(m_variable.c_str());
        }

        ChildVisibleDir(const ChildVisibleDir&) = delete;
        ChildVisibleDir& operator=(const ChildVisibleDir&) = delete;

        const boost::filesystem::path& Path() const { return m_path; }

    private:
        std::string m_variable;
        std::unique_ptr<UtilsTest::TempDir> m_own;  // set in the process that made the folder
        boost::filesystem::path m_path;
    };
}
