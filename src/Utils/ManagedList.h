#pragma once
// A list of heap objects: a vector of pointers that may own what it points to. An owning list
// deletes an object when its entry is deleted, replaced, or the list is destroyed. Every index
// outside the list and every refused null entry is a fatal assertion. Not locked: one owner.

#include <cstddef>
#include <vector>

#include <boost/noncopyable.hpp>

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    template<class T>
    class ManagedList : boost::noncopyable
    {
    public:
        explicit ManagedList(bool ownsItems = true, bool allowNullItems = false)
            : m_ownsItems(ownsItems), m_allowNullItems(allowNullItems) {}

        ~ManagedList() { Resize(0); }

        void Add(T* item)
        {
            if (!m_allowNullItems)
                ESS_ASSERT(item != 0);
            m_list.push_back(item);
        }

        T* operator[](std::size_t index) const
        {
            ESS_ASSERT(index < m_list.size());
            return m_list[index];
        }

        std::size_t Size() const { return m_list.size(); }
        bool IsEmpty() const { return m_list.empty(); }
        bool OwnsItems() const { return m_ownsItems; }
        bool AllowNullItems() const { return m_allowNullItems; }

        void Resize(std::size_t newSize)
        {
            const std::size_t size = m_list.size();
            if (size == newSize)
                return;
            if (newSize > size)
            {
                ESS_ASSERT(m_allowNullItems);
                m_list.reserve(newSize);
                m_list.resize(newSize, nullptr);
            }
            else
            {
                DeleteRange(newSize, size);
            }
            ESS_ASSERT(m_list.size() == newSize);
        }

        // Deletes the entries [from, to). The range must start inside the list, so an empty range
        // at the very end (from == Size()) is refused.
        void DeleteRange(std::size_t from, std::size_t to)
        {
            ESS_ASSERT(from < m_list.size());
            ESS_ASSERT(to <= m_list.size());
            ESS_ASSERT(from <= to);
            for (std::size_t i = from; i < to; ++i)
                DoDelete(i, false);
            m_list.erase(m_list.begin() + from, m_list.begin() + to);
        }

        // Deletes the object of one entry (when owned). With removeSlot false the slot keeps the
        // old pointer: the caller must remove or overwrite it.
        void DoDelete(std::size_t index, bool removeSlot)
        {
            ESS_ASSERT(IndexInRange(index));
            if (m_ownsItems)
                delete m_list[index];
            if (removeSlot)
                m_list.erase(m_list.begin() + index);
        }

        void Delete(std::size_t index) { DoDelete(index, true); }

        void AddEmptyItems(std::size_t count)
        {
            ESS_ASSERT(m_allowNullItems);
            m_list.insert(m_list.end(), count, nullptr);
        }

        void Set(std::size_t indx, T* pNewItem)
        {
            ESS_ASSERT(IndexInRange(indx));
            if (!m_allowNullItems)
                ESS_ASSERT(pNewItem != 0);
            if (m_ownsItems)
                delete m_list[indx];
            m_list[indx] = pNewItem;
        }

        void Clear() { Resize(0); }

        // Read-only iteration over the stored pointers.
        typename std::vector<T*>::const_iterator begin() const { return m_list.begin(); }
        typename std::vector<T*>::const_iterator end() const { return m_list.end(); }

    private:
        bool IndexInRange(std::size_t index) const { return index < m_list.size(); }

        const bool m_ownsItems;
        const bool m_allowNullItems;
        std::vector<T*> m_list;
    };
}
