#include "Utils/FuncRAII.h"

#include "ESS/ErrorsSubsystem.h"

Utils::FuncRAII::FuncRAII(const boost::function<void ()>& fn) : m_fn(fn)
{
    ESS_ASSERT(m_fn);
}

Utils::FuncRAII::~FuncRAII() noexcept
{
    if (m_fn)
        m_fn();  // an exception here ends the process (noexcept)
}
