#include "QuorelAppSetup/ResourceRoots.h"

#include <QFileInfo>
#include <QString>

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
            const std::string root = Utils::TrimBlanks(piece);
            // Qt counts ":/..." (a resource) as absolute.
            if (QFileInfo(QString::fromStdString(root)).isAbsolute())
                roots.emplace_back(root);
            else
                roots.push_back(basePath / root);
        }
        return roots;
    }
}
