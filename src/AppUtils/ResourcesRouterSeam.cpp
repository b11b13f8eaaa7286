/*
 * Adapts ResourcesRouter, which works with Utils::Path, to the set-up's router interface, which
 * works with boost paths; roots are converted on the way in and results on the way out.
 */
#include "AppUtils/ResourcesRouterSeam.h"

#include <vector>

#include "AppUtils/ResourcesRouter.h"
#include "QuorelAppSetup/ResourceRoots.h"
#include "Utils/Path.h"

namespace AppUtils
{
    namespace
    {
        class Seam : public QuorelAppSetup::IResourcesRouter
        {
        public:
            void Initialize(const std::vector<boost::filesystem::path>& roots) override
            {
                std::vector<Utils::Path> paths;
                for (const boost::filesystem::path& root : roots)
                    paths.emplace_back(root);
                ResourcesRouter::Initialize(paths);
            }

            boost::filesystem::path GetPath(const boost::filesystem::path& path) const override
            {
                // Instance halts here if no Initialize came first.
                const Utils::Path found = ResourcesRouter::Instance().GetPath(path, ResourcesRouter::All);
                // A miss becomes a default-constructed path, so the caller can test it with
                // empty().
                return found.IsEmpty() ? boost::filesystem::path() : found.GetPath();
            }
        };
    }

    void InstallResourcesRouterSeam()
    {
        // Made on the first call only; later calls register the same pointer.
        static Seam& g_seam = *new Seam;  // never destroyed: an entry under way at exit may still use it
        QuorelAppSetup::SetResourcesRouter(&g_seam);
    }
}
