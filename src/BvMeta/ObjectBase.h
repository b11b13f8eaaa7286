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

#include <string>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

namespace BvMeta
{
    class Info;
    using InfoPtr = boost::shared_ptr<const Info>;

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

        // The description of the object's dynamic class: cached, or built and stored now.
        InfoPtr MetaInfo();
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
