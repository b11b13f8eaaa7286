#pragma once
// An owning list of handles (IVirtualDestroy) that destroys them newest first. A null handle is
// refused with ESS::Exception "Null pointer in 'push_back()'". One thread at a time.

#include <memory>
#include <vector>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"

namespace Utils
{
    class VirtDestroyList : public IVirtualDestroy
    {
    public:
        VirtDestroyList() = default;
        ~VirtDestroyList() override
        {
            while (!m_items.empty())
                m_items.pop_back();
        }
        VirtDestroyList(const VirtDestroyList&) = delete;
        VirtDestroyList& operator=(const VirtDestroyList&) = delete;

        void push_back(std::unique_ptr<IVirtualDestroy> item)
        {
            if (!item)
                ESS_THROW(ESS::Exception, "Null pointer in 'push_back()'");
            m_items.push_back(std::move(item));
        }

        std::size_t size() const { return m_items.size(); }

    private:
        std::vector<std::unique_ptr<IVirtualDestroy>> m_items;
    };
}
