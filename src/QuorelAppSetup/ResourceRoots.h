#pragma once
// The resource roots of the set-up and the narrow seam to the application framework's resources
// router: the set-up computes the roots from the configuration and hands them to the router, then
// looks the brand file up through it. The router installs itself with SetResourcesRouter on the
// starting thread before the set-up is made; without one the roots only stay with the set-up
// (AppSetup::ResourceRoots) and a brand file cannot be found.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace QuorelAppSetup
{
    class IResourcesRouter
    {
    public:
        virtual ~IResourcesRouter() = default;
        // The ordered roots; called once, by the set-up's constructor.
        virtual void Initialize(const std::vector<boost::filesystem::path>& roots) = 0;
        // The first root under which 'path' exists as a Qt resource or a file, joined with it;
        // empty when there is none.
        virtual boost::filesystem::path GetPath(const boost::filesystem::path& path) const = 0;
    };

    // Not owned; null removes it.
    void SetResourcesRouter(IResourcesRouter* router);
    IResourcesRouter* ResourcesRouter();

    // The option's roots (m_resourcesPaths): pieces between ";" (empty ones dropped), trimmed, in
    // order, in Utils::Path's form ("qrc:///" becomes ":/", a "file://" URL its local path); Qt
    // resource paths (":/...") and absolute paths as they are, relative ones joined to basePath.
    std::vector<boost::filesystem::path> MakeResourceRoots(const std::string& option,
                                                           const boost::filesystem::path& basePath);
}
