#include "BvMeta/ObjectBase.h"

#include <map>
#include <memory>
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
        // Made on first use, so meta objects work from any static initialiser; never destroyed (a
        // thread may still look a type up while the process's statics go).
        struct CacheData
        {
            Platform::Mutex m_mutex;
            std::map<std::string, InfoPtr> m_infos;
        };

        CacheData& Cache()
        {
            static CacheData* const g_data = new CacheData;
            return *g_data;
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

    void InfoSlot::Fill(const std::type_info& type, const InfoPtr& info)
    {
        if (m_entry.load(std::memory_order_acquire) != nullptr)
            return;
        // Kept for the life of the process (reachable through the slot), like the cache's own.
        auto entry = std::make_unique<Entry>(Entry{&type, info});
        const Entry* expected = nullptr;
        if (m_entry.compare_exchange_strong(expected, entry.get(), std::memory_order_acq_rel))
            entry.release();
    }

    InfoPtr ObjectBase::MetaInfo()
    {
        const std::type_info& type = typeid(*this);
        InfoSlot* slot = MetaInfoSlot();
        if (slot != nullptr)
            if (const InfoPtr* cached = slot->Find(type))
                return *cached;
        InfoPtr info = MetaInfoFromCache(type.name());
        if (info)
        {
            // Only an answer of the cache goes to the slot: a cache may decline to keep anything.
            if (slot != nullptr)
                slot->Fill(type, info);
            return info;
        }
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
