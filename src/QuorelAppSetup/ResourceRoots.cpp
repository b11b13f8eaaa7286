#include "QuorelAppSetup/ResourceRoots.h"

#include <QFileInfo>
#include <QString>

#include "Utils/Path.h"
#include "Utils/StringHelpers.h"

namespace QuorelAppSetup
{
    namespace
    {
        IResourcesRouter* g_pRouter = nullptr;
    }

    void SetResourcesRouter(IResourcesRouter* router)
    {
        g_pRouter = router;
    }

    IResourcesRouter* ResourcesRouter()
    {
        return g_pRouter;
    }

    std::vector<boost::filesystem::path> MakeResourceRoots(const std::string& option,
                                                           const boost::filesystem::path& basePath)
    {
        std::vector<std::string> pieces;
        Utils::Split(pieces, option, std::string(";"), false);
        std::vector<boost::filesystem::path> roots;
        for (const std::string& piece : pieces)
        {
            // "qrc:///..." becomes ":/..." and "file://..." its local path before the relative test,
            // so a URL root is never joined to the base folder.
            const Utils::Path root(boost::filesystem::path(Utils::TrimBlanks(piece)));
            // Qt counts ":/..." (a resource) as absolute.
            if (QFileInfo(root.Text()).isAbsolute())
                roots.push_back(root.GetPath());
            else
                roots.push_back(basePath / root.GetPath());
        }
        return roots;
    }
}
