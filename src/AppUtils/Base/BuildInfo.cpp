#include "AppUtils/Base/BuildInfo.h"

#include "AppUtils/BuildInfoValues.h"

namespace AppUtils
{
    const BuildInfo& CompiledBuildInfo()
    {
        // Never destroyed: an entry under way on another thread at exit may still read it.
        static const BuildInfo& g_info = *new BuildInfo{
            "Brivalto for Mac", "Brivalto Phone", "24.3.0", "Brivalto", BV_BUILD_CI_JOB, BV_BUILD_HOST,
            BV_BUILD_COMMIT, BV_BUILD_BRANCH, "", BV_BUILD_REVISION, BV_BUILD_CI_NUMBER, __DATE__, __TIME__};
        return g_info;
    }
}
