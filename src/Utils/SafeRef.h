#pragma once
// Counted references to objects that other objects and threads address.
//
// An object that hands out references derives from SafeRefServer; each holder keeps a SafeRef to
// the object or to one of its interfaces. A reference does not keep the object alive: destroying a
// server while references remain is the fatal assertion
//   "~SafeRefServer <count>[ TYPE {<type>}][ NAME <name>][ EXTRA <tracker list>]"
// (unless a result flag was given, which then reads false and the process goes on).
// References are made, copied and dropped on any thread: one atomic add or subtract, no lock and no
// allocation. The owner makes sure no reference is taken or dropped during the server's destruction.

#include <atomic>
#include <cstddef>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/variant/variant_fwd.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/AtomicInt.h"
#include "Utils/IBasicInterface.h"

namespace Utils
{
    class BaseSafeRef;
    class SafeRefServerDebug;

    namespace SafeRefDebug
    {
        struct EvRef
        {
            BaseSafeRef* ref;
            bool added;  // false: dropped
        };

        struct EvFailed
        {
            std::string report;
        };

        // Include <boost/variant.hpp> to use it.
        using Event = boost::variant<EvRef, EvFailed>;
        using CallbackFn = boost::function<void (const Event&)>;
    }

    class ISafeRefOwner : public IBasicInterface
    {
    public:
        virtual void IncSafeRef(BaseSafeRef* ref) const = 0;
        virtual void DecSafeRef(BaseSafeRef* ref) const = 0;
    };

    class SafeRefServer : public virtual ISafeRefOwner
    {
    public:
        explicit SafeRefServer(bool* result = nullptr);
        explicit SafeRefServer(const std::string& name, bool* result = nullptr);
        SafeRefServer(const SafeRefServer&) = delete;
        SafeRefServer& operator=(const SafeRefServer&) = delete;
        ~SafeRefServer() override;

        // Stores a result flag and sets it to true; the leak report then only clears the flag.
        void Init(bool* result);

        void IncSafeRef(BaseSafeRef* ref) const override;
        void DecSafeRef(BaseSafeRef* ref) const override;

        // Non-empty fn while none is set: tracking on; empty fn while one is set: callback off.
        // Call it before any reference is taken.
        void SetDebug(const SafeRefDebug::CallbackFn& fn);

        int SafeRefCount() const { return m_count.Get(); }

    private:
        mutable AtomicInt m_count;
        boost::shared_ptr<SafeRefServerDebug> m_debug;
        // Compiler type name of the most-derived type, captured once by the first reference.
        mutable std::atomic<const char*> m_typeName{nullptr};
        std::string m_name;
        bool* m_result = nullptr;
        SafeRefDebug::CallbackFn m_debugFn;
    };

    bool SafeRefDebugModeEnabled();

    class BaseSafeRef
    {
    public:
        virtual std::string GetTypeInfo() const;  // "<unsupported>"
        virtual ~BaseSafeRef() = default;
    };

    // One counted reference (identified by its own address) to TIntf of a SafeRefServer object.
    template<class TIntf>
    class SafeRef : public BaseSafeRef
    {
    public:
        SafeRef() = default;
        SafeRef(std::nullptr_t) {}

        // TObj derives from SafeRefServer and from TIntf.
        template<class TObj>
        SafeRef(TObj* p)
            : m_pOwner(p), m_pIntf(p)  // a null p converts to null pointers
        {
            Inc();
        }

        SafeRef(const SafeRef& other) : m_pOwner(other.m_pOwner), m_pIntf(other.m_pIntf) { Inc(); }

        template<class U>
        SafeRef(const SafeRef<U>& other) : m_pOwner(other.m_pOwner), m_pIntf(other.m_pIntf) { Inc(); }

        SafeRef& operator=(const SafeRef& other)
        {
            if (this == &other)
                return *this;
            Dec();
            m_pOwner = other.m_pOwner;
            m_pIntf = other.m_pIntf;
            Inc();
            return *this;
        }

        ~SafeRef() override { Dec(); }

        TIntf* operator->() const
        {
            ESS_ASSERT(m_pIntf);
            return m_pIntf;
        }

        TIntf& operator*() const { return *operator->(); }

        bool IsEmpty() const { return m_pIntf == nullptr; }
        void Clear()
        {
            Dec();
            m_pOwner = nullptr;
            m_pIntf = nullptr;
        }

    private:
        template<class U> friend class SafeRef;

        void Inc()
        {
            if (m_pOwner != nullptr)
                m_pOwner->IncSafeRef(this);
        }

        void Dec()
        {
            if (m_pOwner != nullptr)
                m_pOwner->DecSafeRef(this);
        }

        const ISafeRefOwner* m_pOwner = nullptr;
        TIntf* m_pIntf = nullptr;
    };
}
