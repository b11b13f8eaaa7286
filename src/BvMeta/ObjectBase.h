#pragma once
// Meta objects: objects whose class describes its fields once, so that generic walkers can render,
// clear, encode and decode them without code written per class.
//
// A meta class derives from ObjectBaseCached<DefaultMetaCache> as its first base and lists its
// members in declaration order with BV_META_FIELDS (BvMeta/MetaInfo.h); most end their
// constructor with Clear(). The description (Info) is built on the first MetaInfo() of the class
// and kept in a process-wide cache under the class's raw type name; every object of the class
// shares it. The cache takes its lock only to search or store, never while a description is
// built, so any thread may use any meta class; one object is used by one thread at a time.
// Once the cache has answered for a class, a class described with BV_META_FIELDS keeps the
// answer in a slot of its own (InfoSlot): later look-ups take no lock and build no key.

#include <atomic>
#include <string>
#include <typeinfo>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

namespace BvMeta
{
    class Info;
    using InfoPtr = boost::shared_ptr<const Info>;

    // One meta class's description as the process-wide cache gave it, filled once and then only
    // read, by any thread. Constant-initialised and never destroyed, so it is usable from static
    // initialisers and destructors; what it holds stays for the life of the process, as in the
    // cache.
    class InfoSlot
    {
    public:
        constexpr InfoSlot() = default;

        // The description of the class 'type', or null when the slot is empty or was filled for
        // another class (a class that inherits its base's slot).
        const InfoPtr* Find(const std::type_info& type) const
        {
            const Entry* entry = m_entry.load(std::memory_order_acquire);
            return entry != nullptr && *entry->m_type == type ? &entry->m_info : nullptr;
        }

        // The first fill stays; later ones change nothing.
        void Fill(const std::type_info& type, const InfoPtr& info);

    private:
        struct Entry
        {
            const std::type_info* m_type;
            InfoPtr m_info;
        };

        std::atomic<const Entry*> m_entry{nullptr};
    };

    class ObjectBase
    {
    public:
        // The cached description of the class named, or an empty pointer.
        virtual InfoPtr MetaInfoFromCache(const std::string& rawTypeName) = 0;
        virtual void MetaInfoToCache(const InfoPtr& info) = 0;
        // Builds a new description of the object's class with this object as the prototype.
        virtual boost::shared_ptr<Info> MakeMetaInfo() = 0;
        virtual ~ObjectBase() = default;
        // A value replaces the generic text form of ToString().
        virtual boost::optional<std::wstring> CustomToString() const { return boost::none; }
        // The slot of the object's class, or null (a class whose MakeMetaInfo is written by hand).
        virtual InfoSlot* MetaInfoSlot() { return nullptr; }

        // The description of the object's dynamic class: cached, or built and stored now.
        InfoPtr MetaInfo();
        // The same without touching the reference count when the class's slot holds it; else
        // 'holder' receives the description and keeps it alive.
        const InfoPtr& MetaInfo(InfoPtr& holder)
        {
            if (InfoSlot* slot = MetaInfoSlot())
                if (const InfoPtr* cached = slot->Find(typeid(*this)))
                    return *cached;
            holder = MetaInfo();
            return holder;
        }
        // Every field back to its default: 0, false, +0.0, empty, smart enums at value 0.
        void Clear();
        // Indented multi-line text for logs ("type = <class>: {" ... "}").
        std::wstring ToString() const;

    protected:
        ObjectBase() = default;
        ObjectBase(const ObjectBase&) = default;
        ObjectBase& operator=(const ObjectBase&) = default;
    };

    // The process-wide cache of class descriptions. The first description stored for a name is
    // kept for the life of the process.
    class DefaultMetaCache
    {
    public:
        static InfoPtr Find(const std::string& rawTypeName);
        static void Put(const InfoPtr& info);  // an empty pointer is fatal
    };

    template<class TCache>
    class ObjectBaseCached : public ObjectBase
    {
    public:
        InfoPtr MetaInfoFromCache(const std::string& rawTypeName) override { return TCache::Find(rawTypeName); }
        void MetaInfoToCache(const InfoPtr& info) override { TCache::Put(info); }
    };

    // The MetaInfo() of 'obj'.
    InfoPtr ExtractMetaInfo(ObjectBase& obj);
}
