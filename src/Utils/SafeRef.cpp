/*
 * Counts references to a server object and reports those still held when it is destroyed. Taking
 * or dropping one changes an atomic count first, then the optional tracker list, then the optional
 * callback. The destructor reads the count and, if it is not zero, builds a report that ends in a
 * cleared flag or a fatal halt. The tracker has its own mutex, since its list, unlike the count,
 * cannot be changed atomically.
 */
#include "Utils/SafeRef.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/variant.hpp>

namespace Utils
{
    // Lists the live references of one server, for the leak report.
    class SafeRefServerDebug
    {
    public:
        struct Item
        {
            BaseSafeRef* ref;
            std::string typeName;

            // Calls into the reference, so it must still be alive when the list is printed.
            std::string GetInfo() const { return "Server " + typeName + "; Ref " + ref->GetTypeInfo(); }
        };

        void Add(BaseSafeRef* pRef, const SafeRefServer* server)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A reference is identified by its address, so adding the same one twice without a
            // removal is fatal.
            ESS_ASSERT(Find(pRef) == m_list.end());
            if (m_typeName.empty())
                m_typeName = typeid(*server).name();
            m_list.push_back(std::make_unique<Item>(Item{pRef, m_typeName}));
        }

        void Remove(BaseSafeRef* pRef)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto i = Find(pRef);
            // A reference taken before tracking began is not in the list and would fail here when
            // dropped.
            ESS_ASSERT(i != m_list.end());
            m_list.erase(i);
        }

        std::string GetItemsInfo()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The destructor asks for the list only with a count above zero, so an empty one means
            // that count and tracker disagree.
            ESS_ASSERT(m_list.size() > 0);
            std::string text = "~SafeRef list\n";
            for (const auto& item : m_list)
                text += item->GetInfo() + "\n";
            return text;
        }

    private:
        std::vector<std::unique_ptr<Item>>::iterator Find(BaseSafeRef* pRef)
        {
            return std::find_if(m_list.begin(), m_list.end(),
                                [pRef](const std::unique_ptr<Item>& i) { return i->ref == pRef; });
        }

        std::vector<std::unique_ptr<Item>> m_list;
        std::mutex m_mutex;
        std::string m_typeName;
    };

    SafeRefServer::SafeRefServer(bool* result)
    {
        Init(result);
    }

    SafeRefServer::SafeRefServer(const std::string& name, bool* result) : m_name(name)
    {
        Init(result);
    }

    void SafeRefServer::Init(bool* result)
    {
        // Null keeps a flag set earlier. A stored flag must outlive the server, because the
        // destructor may write to it.
        if (result == nullptr)
            return;
        m_result = result;
        *m_result = true;
    }

    SafeRefServer::~SafeRefServer()
    {
        const int count = m_count.Get();
        if (count == 0)
            return;

        std::string report = "~SafeRefServer " + std::to_string(count);
        // The name was captured while the object was complete; typeid(*this) at this point would
        // name only SafeRefServer.
        if (const char* type = m_typeName.load(std::memory_order_acquire))
            report += std::string(" TYPE {") + type + "}";
        if (!m_name.empty())
            report += " NAME " + m_name;
        if (m_debug)
        {
            const std::string extra = m_debug->GetItemsInfo();
            if (!extra.empty())
                report += " EXTRA " + extra;
        }

        // With a flag the report is dropped, and the callback is not told either.
        if (m_result != nullptr)
        {
            *m_result = false;
            return;
        }
        // The callback gets the report before the halt, its last chance to record it.
        if (m_debugFn)
            m_debugFn(SafeRefDebug::EvFailed{report});
        ESS_HALT(report);
        std::abort();
    }

    void SafeRefServer::IncSafeRef(BaseSafeRef* ref) const
    {
        // FetchAdd returns the value before the change, so 0 marks a first reference, or one taken
        // after all earlier ones were dropped.
        const int prevVal = m_count.FetchAdd(1);
        if (prevVal == 0 && m_typeName.load(std::memory_order_acquire) == nullptr)
        {
            // Two threads may both raise the count from 0 (one dropping in between): the first
            // name stored wins and the other store is skipped, so the name never tears.
            const char* expected = nullptr;
            m_typeName.compare_exchange_strong(expected, typeid(*this).name(), std::memory_order_acq_rel);
        }
        if (m_debug)
            m_debug->Add(ref, this);
        // The tracker's lock is already released here, so the callback does not run under it.
        if (m_debugFn)
            m_debugFn(SafeRefDebug::EvRef{ref, true});
    }

    void SafeRefServer::DecSafeRef(BaseSafeRef* ref) const
    {
        const int prevVal = m_count.FetchAdd(-1);
        // A previous value of 1 brings the count to 0; a previous value of 0 means a drop without
        // a matching reference and is fatal.
        ESS_ASSERT(prevVal > 0);
        if (m_debug)
            m_debug->Remove(ref);
        if (m_debugFn)
            m_debugFn(SafeRefDebug::EvRef{ref, false});
    }

    void SafeRefServer::SetDebug(const SafeRefDebug::CallbackFn& fn)
    {
        if (m_debugFn)
        {
            // One callback cannot directly replace another; it has to be switched off with an
            // empty function first.
            ESS_ASSERT(!fn);
            m_debugFn.clear();
            return;
        }
        ESS_ASSERT(fn);
        m_debugFn = fn;
        // The tracker is kept when the callback is switched off, so references taken meanwhile
        // stay listed and can still be removed.
        if (!m_debug)
            m_debug = boost::make_shared<SafeRefServerDebug>();
    }

    bool SafeRefDebugModeEnabled()
    {
        return false;
    }

    std::string BaseSafeRef::GetTypeInfo() const
    {
        // SafeRef does not override this, so its entries in the leak list show this text after
        // "Ref".
        return "<unsupported>";
    }
}
