/*
 * Builds the debug text of a destroy list: type names in list order, parted by ", ", and empty for
 * an empty list.
 */
#include "Utils/CrossThreadRef.h"

namespace Utils
{
    namespace CtRefImpl
    {
        std::string JoinTypeNames(const boost::ptr_vector<IVirtualDestroy>& list)
        {
            std::string text;
            for (const IVirtualDestroy& object : list)
            {
                if (!text.empty())
                    text += ", ";
                text += typeid(object).name();
            }
            return text;
        }
    }
}
