#pragma once
// A copyable reference to an object (here: a function) that lives on a host thread.
//
// A call through the reference (AsyncCall) is posted to the host thread as a job; when the host
// runs the job it first asks whether the object may still be called, and does nothing when not.
// An empty reference (one with no object) passes an access to its empty-access handler, which
// gets the reference itself; without a handler the access is the fatal assertion
// "No handler, access to empty ref", with a handler holding no function the fatal "fn".
// Copies share the body (the object, its host and the destroy list of objects that belong to the
// reference) and the handler; any thread may copy a reference and call through it.
//
// The host is whatever runs jobs on the object's thread: CtRefImpl::FuncHost takes a post function
// and a lifetime token (the object may be called while the token lives).

#include <string>
#include <typeinfo>

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/ptr_container/ptr_vector.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"

namespace Utils
{
    namespace CtRefImpl
    {
        using Job = boost::function<void ()>;

        class IHost : public IBasicInterface
        {
        public:
            // Takes a job to run later on the host thread; false when it does not take it.
            virtual bool PostJob(const Job& job) = 0;
            // Asked on the host thread: may the referenced object still be called?
            virtual bool MayCall() const = 0;
        };

        class FuncHost : public IHost
        {
        public:
            using PostFn = boost::function<bool (const Job&)>;

            FuncHost(const PostFn& post, const boost::weak_ptr<const void>& lifetime)
                : m_post(post), m_lifetime(lifetime) {}

            bool PostJob(const Job& job) override { return m_post(job); }
            bool MayCall() const override { return !m_lifetime.expired(); }

        private:
            PostFn m_post;
            boost::weak_ptr<const void> m_lifetime;
        };

        std::string JoinTypeNames(const boost::ptr_vector<IVirtualDestroy>& list);

        template<class T>
        class CrossThreadRef : public IVirtualDestroy
        {
        public:
            using EmptyHandler = boost::function<void (const IVirtualDestroy&)>;

            struct DataStore
            {
                T m_value;
                boost::shared_ptr<IHost> m_host;
            };

            struct Body
            {
                boost::shared_ptr<DataStore> m_store;
                boost::ptr_vector<IVirtualDestroy> m_destroyList;
            };

            // The job AsyncCall posts: calls the value unless the host says it may not.
            struct MakeForFunc
            {
                static Job Do(const boost::shared_ptr<DataStore>& store)
                {
                    return [store]()
                        {
                            if (store->m_host->MayCall())
                                store->m_value();
                        };
                }
            };

            CrossThreadRef() = default;  // empty, without a handler
            explicit CrossThreadRef(const EmptyHandler& handler)
                : m_handler(boost::make_shared<EmptyHandler>(handler)) {}
            CrossThreadRef(const T& value, const boost::shared_ptr<IHost>& host, const EmptyHandler& handler = {})
                : m_body(boost::make_shared<Body>())
            {
                ESS_ASSERT(host);
                m_body->m_store = boost::make_shared<DataStore>(DataStore{value, host});
                if (handler)
                    m_handler = boost::make_shared<EmptyHandler>(handler);
            }

            // Posts a call of the referenced function to its host; false when empty or refused.
            bool AsyncCall() const
            {
                if (CheckIfEmpty())
                    return false;
                const boost::shared_ptr<DataStore>& store = m_body->m_store;
                return store->m_host->PostJob(MakeForFunc::Do(store));
            }

            bool CheckIfEmpty() const
            {
                if (m_body)
                    return false;
                if (!m_handler)
                    ESS_HALT("No handler, access to empty ref");
                const EmptyHandler& fn = *m_handler;
                ESS_ASSERT(fn);
                fn(*this);
                return true;
            }

            // An object that lives as long as the body; fatal "m_body" on an empty reference.
            void AddToDestroyList(IVirtualDestroy* object)
            {
                ESS_ASSERT(m_body);
                m_body->m_destroyList.push_back(object);
            }

            // "(empty)" or "use count <n>, destroy list [<type names>]"
            std::string DebugInfo() const
            {
                if (!m_body)
                    return "(empty)";
                return "use count " + std::to_string(m_body.use_count()) + ", destroy list [" +
                       DestroyListInfo(m_body->m_destroyList) + "]";
            }

            // The compiler's type names of the objects, joined by ", ".
            static std::string DestroyListInfo(const boost::ptr_vector<IVirtualDestroy>& list)
            {
                return JoinTypeNames(list);
            }

        private:
            boost::shared_ptr<Body> m_body;
            boost::shared_ptr<EmptyHandler> m_handler;
        };
    }
}
