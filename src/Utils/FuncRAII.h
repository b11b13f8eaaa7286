#pragma once
// Runs a stored function once when destroyed, also while an exception passes. Also usable as an
// owning handle (IVirtualDestroy) whose destruction runs the function.

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include "Utils/IBasicInterface.h"

namespace Utils
{
    class FuncRAII : public IVirtualDestroy, boost::noncopyable
    {
    public:
        explicit FuncRAII(const boost::function<void ()>& fn);  // empty fn: fatal "m_fn"
        ~FuncRAII() noexcept override;

    private:
        boost::function<void ()> m_fn;
    };
}
