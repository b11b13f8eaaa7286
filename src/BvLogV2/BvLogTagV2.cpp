/*
 * Gives a log tag its level and name, and builds the eight standard tags. A name comes in through
 * FillName, either during construction or, for a tag built from a level alone, on the first Name
 * call, which derives it from the dynamic class name. m_nameFilled publishes the result: the name
 * fields are written before the flag is set, and other threads read them after an acquire load has
 * seen it. The standard tags live in one heap store, which InitStandartTags connects to the global
 * pointers.
 */
#include "BvLogV2/BvLogTagV2.h"

#include <cctype>
#include <typeinfo>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"
#include "Platform/PlatformStackTrace.h"
#include "Utils/LockGuard.h"

namespace BvLogV2
{
    Tag::Tag(const char* name, KnownLogLevel level)
    {
        SetLevel(static_cast<LogLevel>(level));
        FillName(nullptr, name);
    }

    Tag::Tag(const std::string& name, KnownLogLevel level)
    {
        SetLevel(static_cast<LogLevel>(level));
        FillName(&name, nullptr);
    }

    // Leaves the name unfilled: while this base constructor runs, typeid(*this) still yields Tag
    // and not the derived class.
    Tag::Tag(KnownLogLevel level)
    {
        SetLevel(static_cast<LogLevel>(level));
    }

    Tag::Tag(const Tag& other) : m_tagLevel(other.m_tagLevel), m_noTrim(other.m_noTrim)
    {
        if (!other.m_nameFilled.load(std::memory_order_acquire))
        {
            // The class name has to come from the original, since the object under construction is
            // a plain Tag. The original stays unfilled.
            const std::string name = other.GetRttiInfo();
            FillName(&name, nullptr);
            return;
        }
        // A pointer into the original's own string would dangle once the original is gone, so that
        // text is copied; an outside text is shared by pointer.
        if (other.m_pName == other.m_nameCopy.c_str())
            FillName(&other.m_nameCopy, nullptr);
        else
            FillName(nullptr, other.m_pName);
    }

    void Tag::SetLevel(LogLevel level)
    {
        // Level n uses mask bit n-1, so 0 has no bit and 31 is the highest level accepted.
        ESS_ASSERT((level > 0) && (level < c_logLevelCount));
        m_tagLevel = level;
    }

    void Tag::FillName(const std::string* pName, const char* pChName) const
    {
        // A second fill is fatal, since it could change a name that other threads are already
        // reading.
        ESS_ASSERT(!m_nameFilled.load());
        ESS_ASSERT((pName != nullptr) || (pChName != nullptr));
        if (pName != nullptr)
        {
            ESS_ASSERT(!pName->empty());
            m_nameCopy = *pName;
            m_pName = m_nameCopy.c_str();
        }
        else
        {
            ESS_ASSERT(pChName[0] != 0);
            m_pName = pChName;
        }
        // Must stay after the writes above: the release half makes them visible to a thread whose
        // acquire load sees true.
        m_nameFilled.exchange(true, std::memory_order_acq_rel);
    }

    void Tag::AutoInit(Platform::Mutex& mutex) const
    {
        if (m_nameFilled.load(std::memory_order_acquire))
            return;
        Utils::LockGuard lock(mutex);
        // Another thread may have filled the name while this one waited for the mutex; without
        // this second look FillName's first assertion would fail.
        if (m_nameFilled.load(std::memory_order_acquire))
            return;
        const std::string name = GetRttiInfo();
        FillName(&name, nullptr);
    }

    const char* Tag::Name(Platform::Mutex& mutex) const
    {
        AutoInit(mutex);
        ESS_ASSERT(m_pName != nullptr);
        return m_pName;
    }

    std::string Tag::GetRttiInfo() const
    {
        std::string name = Platform::FormatTypeidName(typeid(*this).name());
        // Only the part after the last "::" is kept: "App::Net::TagPacket" gives "TagPacket",
        // which CutTag turns into "Packet".
        const std::size_t pos = name.rfind("::");
        if (pos != std::string::npos)
            name.erase(0, pos + 2);
        return CutTag(name);
    }

    std::string Tag::CutTag(const std::string& name)
    {
        const std::string tag = "Tag";
        // Keeps the result from becoming empty for a class called just "Tag", and guarantees that
        // name[3] exists below.
        if (name.size() <= tag.size())
            return name;
        // At most one end is cut: "TagPacketTag" gives "PacketTag". "Tagged" stays whole, as its
        // fourth letter is lower-case.
        if (name.compare(0, tag.size(), tag) == 0 && std::isupper(static_cast<unsigned char>(name[3])))
            return name.substr(tag.size());
        if (name.compare(name.size() - tag.size(), tag.size(), tag) == 0)
            return name.substr(0, name.size() - tag.size());
        return name;
    }

    // These are null until InitStandartTags has run, so a static initialiser that may run earlier
    // has to call it before using them.
    const Tag* g_important = nullptr;
    const Tag* g_error = nullptr;
    const Tag* g_logError = nullptr;
    const Tag* g_logTraceOnce = nullptr;
    const Tag* g_warning = nullptr;
    const Tag* g_logInfo = nullptr;
    const Tag* g_info = nullptr;
    const Tag* g_logTrace = nullptr;

    namespace
    {
        struct TagStore
        {
            Tag important{"Important", KnownLogLevel::Important};
            Tag error{"Error", KnownLogLevel::Error};
            Tag logError{"LogError", KnownLogLevel::LogError};
            Tag logTraceOnce{"LogTraceOnce", KnownLogLevel::LogTraceOnce};
            Tag warning{"Warning", KnownLogLevel::Warning};
            Tag logInfo{"LogInfo", KnownLogLevel::LogInfo};
            Tag info{"Info", KnownLogLevel::Info};
            Tag logTrace{"LogTrace", KnownLogLevel::LogTrace};
        };

        // Built on first use and never destroyed, so records can be written during shutdown.
        const TagStore& GetTagStore()
        {
            static const TagStore* store = new TagStore();
            return *store;
        }

        struct StaticInit
        {
            StaticInit() { InitStandartTags(); }
        } g_staticInit;
    }

    void InitStandartTags()
    {
        const TagStore& s = GetTagStore();
        // Set once (normally by the static initialisation); later calls only read, so threads
        // that already log never see a write.
        if (g_logTrace == &s.logTrace)
            return;
        g_important = &s.important;
        g_error = &s.error;
        g_logError = &s.logError;
        g_logTraceOnce = &s.logTraceOnce;
        g_warning = &s.warning;
        g_logInfo = &s.logInfo;
        g_info = &s.info;
        // Assigned last because the guard above tests this pointer as the sign that the other
        // seven are set.
        g_logTrace = &s.logTrace;
    }
}
