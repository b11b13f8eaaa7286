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
        struct Registrar
        {
            Registrar() { DelayInitHost::Inst().Register([]() { FuncMetaTypeId(); }, 0); }
        } g_registrar;
    }
}
