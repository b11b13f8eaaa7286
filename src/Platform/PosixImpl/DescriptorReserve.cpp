/*
 * Holds one descriptor open on /dev/null. A Lent scope closes it, which leaves room for another
 * open, and takes it again at its end.
 */
#include "Platform/DescriptorReserve.h"

#include <fcntl.h>
#include <unistd.h>

#include "Platform/CloseOnExecFile.h"

Platform::DescriptorReserve::DescriptorReserve()
{
    Take();
}

Platform::DescriptorReserve::~DescriptorReserve()
{
    Release();
}

void Platform::DescriptorReserve::Take()
{
    // After a failed open m_fd stays negative, so a later Take tries again.
    if (m_fd < 0)
        m_fd = OpenCloseOnExec("/dev/null", O_RDONLY);
}

void Platform::DescriptorReserve::Release()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);  // gone whatever close says (EINTR is not retried)
    m_fd = -1;
}

Platform::DescriptorReserve::Lent::Lent(DescriptorReserve& reserve) : m_reserve(reserve)
{
    m_reserve.Release();
}

Platform::DescriptorReserve::Lent::~Lent()
{
    m_reserve.Take();
}
