#pragma once
// Lets boost::function<void ()> travel through queued Qt connections. The type is registered with
// Qt's meta-type system by a delayed initialiser (priority 0) under "boost::function<void ()>".

#include <boost/function.hpp>

#include <QMetaType>

Q_DECLARE_METATYPE(boost::function<void ()>)

namespace Utils
{
    // Registers the type on the first call and returns the kept id afterwards.
    int FuncMetaTypeId();
}
