#pragma once
// Helpers of the set-up tests: the user's data location in a fresh folder, and a resources
// router stand-in (the first root under which a file exists wins).

#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "QuorelAppSetup/ResourceRoots.h"
#include "Utils/UtilsTestHelpers.h"

namespace SetupTest
{
    // XDG_DATA_HOME points at a fresh folder while the object lives.
    class DataHome
    {
    public:
        DataHome()
        {
            const char* old = std::getenv("XDG_DATA_HOME");
            m_hadOld = old != nullptr;
            m_old = old != nullptr ? old : "";
            ::setenv("XDG_DATA_HOME", m_root.Path().c_str(), 1);
        }
        ~DataHome()
        {
            if (m_hadOld)
                ::setenv("XDG_DATA_HOME", m_old.c_str(), 1);
            else
                ::unsetenv("XDG_DATA_HOME");
        }
        DataHome(const DataHome&) = delete;
        DataHome& operator=(const DataHome&) = delete;

        const boost::filesystem::path& Root() const { return m_root.Path(); }

    private:
        UtilsTest::TempDir m_root;
        std::string m_old;
        bool m_hadOld = false;
    };

    class TestRouter : public QuorelAppSetup::IResourcesRouter
    {
    public:
        void Initialize(const std::vector<boost::filesystem::path>& roots) override
        {
            m_roots = roots;
            ++m_initializeCalls;
        }

        boost::filesystem::path GetPath(const boost::filesystem::path& path) const override
        {
            for (const boost::filesystem::path& root : m_roots)
                if (boost::filesystem::exists(root / path))
                    return root / path;
            return {};
        }

        std::vector<boost::filesystem::path> m_roots;
        int m_initializeCalls = 0;
    };
}
