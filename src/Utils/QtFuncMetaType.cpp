/*
 * A function-local static keeps the id, so the delayed initialiser and later callers share one
 * registration.
 */
#include "Utils/QtFuncMetaType.h"

#include "Utils/DelayInit.h"

namespace Utils
{
    int FuncMetaTypeId()
    {
        static const int id = qRegisterMetaType<boost::function<void ()>>("boost::function<void ()>");
        return id;
    }

    namespace
    {
        const DelayInitFn g_funcMetaTypeInit([]() { FuncMetaTypeId(); }, 0);
    }
}
