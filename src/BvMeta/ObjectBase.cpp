#include "BvMeta/ObjectBase.h"

#include <map>
#include <mutex>
#include <typeinfo>

#include "BvMeta/BvMetaObjectClearProcessor.h"
#include "BvMeta/BvMetaToStringProcessor.h"
#include "BvMeta/MetaDispatcher.h"
#include "BvMeta/MetaInfo.h"
#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"
#include "Platform/PlatformStackTrace.h"

namespace BvMeta
{
    namespace
    {
        // Made on first use, so meta objects work from any static initialiser; destroyed at exit.
        struct CacheData
        {
            Platform::Mutex m_mutex;
            std::map<std::string, InfoPtr> m_infos;
        };

        CacheData& Cache()
        {
            static CacheData data;
            return data;
        }
    }

    InfoPtr DefaultMetaCache::Find(const std::string& rawTypeName)
    {
        CacheData& cache = Cache();
        std::lock_guard<Platform::Mutex> lock(cache.m_mutex);
        const auto it = cache.m_infos.find(rawTypeName);
        return it == cache.m_infos.end() ? InfoPtr() : it->second;
    }

    void DefaultMetaCache::Put(const InfoPtr& info)
    {
        CacheData& cache = Cache();
        std::lock_guard<Platform::Mutex> lock(cache.m_mutex);
        ESS_ASSERT(info);
        cache.m_infos.emplace(info->RawTypeName(), info);  // the first one stored stays
    }

    InfoPtr ObjectBase::MetaInfo()
    {
        const std::string key = typeid(*this).name();
        InfoPtr info = MetaInfoFromCache(key);
        if (info)
            return info;
        // Built without any lock held: describing a class describes its nested classes too.
        const boost::shared_ptr<Info> made = MakeMetaInfo();
        const Info* p = made.get();
        ESS_ASSERT(p != 0);
        info = made;
        MetaInfoToCache(info);
        return info;
    }

    void ObjectBase::Clear()
    {
        BvMetaObjectClearProcessor processor;
        DispatchMeta(this, processor, true);
    }

    std::wstring ObjectBase::ToString() const
    {
        if (const boost::optional<std::wstring> custom = CustomToString())
            return *custom;
        BvMetaToStringProcessor processor;
        // The rendering only reads the object.
        DispatchMeta(const_cast<ObjectBase*>(this), processor, true);
        return processor.Result();
    }

    InfoPtr ExtractMetaInfo(ObjectBase& obj)
    {
        return obj.MetaInfo();
    }

    std::string Info::ReadableName(const std::string& rawTypeName)
    {
        return Platform::FormatTypeidName(rawTypeName.c_str());
    }
}
