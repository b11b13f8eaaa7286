#pragma once
// Log tags: a level (1..31) and a name. A node writes a message only when the bit of its tag's
// level is set in the node's mask.
//
// A tag is named at construction (a character text that must outlive the tag, in practice a
// literal, or a std::string that is copied) or, for a class derived from UserTag, from its class
// name on first use: "TagPacket" and "PacketTag" give "Packet". Tags are usually static objects or
// members of the component that logs with them; any thread may use one. The lazy name is filled
// once, under the mutex the caller passes (the log root's).

#include <atomic>
#include <string>

#include "BvLogV2/BvLogTypesV2.h"

namespace Platform { class Mutex; }

namespace BvLogV2
{
    class Tag
    {
    public:
        Tag(const char* name, KnownLogLevel level);
        Tag(const std::string& name, KnownLogLevel level);
        // Same level, name and no-trim flag; a name held by the original is copied. A lazy name
        // not filled yet is taken from the original's class at once.
        Tag(const Tag& other);
        Tag& operator=(const Tag&) = delete;
        virtual ~Tag() = default;

        LogLevel Level() const { return m_tagLevel; }
        bool NoTrim() const { return m_noTrim; }

        // The name, filled from the class name first if needed (under 'mutex').
        const char* Name(Platform::Mutex& mutex) const;

        void SetLevel(LogLevel level);  // outside 1..31: fatal
        // Fills the name once: from *pName (copied) or else from pChName (kept as a pointer).
        void FillName(const std::string* pName, const char* pChName) const;
        void AutoInit(Platform::Mutex& mutex) const;
        std::string GetRttiInfo() const;  // the dynamic class name without namespaces, cut
        // "TagX..." (X upper-case) loses "Tag" in front, else "...Tag" loses it at the end.
        static std::string CutTag(const std::string& name);

    protected:
        // A tag named after its class on first use.
        explicit Tag(KnownLogLevel level);

    private:
        LogLevel m_tagLevel = 0;
        mutable std::atomic<bool> m_nameFilled{false};
        mutable const char* m_pName = nullptr;
        mutable std::string m_nameCopy;
        bool m_noTrim = false;
    };

    // Base of the tag classes of components: level 16 ("User"), named after the derived class.
    class UserTag : public Tag
    {
    public:
        UserTag() : Tag(KnownLogLevel::User) {}
    };

    // The standard tags, set by the static initialisation of the tag source and again by
    // InitStandartTags (which the process log instance calls when it is created).
    extern const Tag* g_important;     // "Important" 1
    extern const Tag* g_error;         // "Error" 2
    extern const Tag* g_logError;      // "LogError" 3
    extern const Tag* g_logTraceOnce;  // "LogTraceOnce" 4
    extern const Tag* g_warning;       // "Warning" 5
    extern const Tag* g_logInfo;       // "LogInfo" 6
    extern const Tag* g_info;          // "Info" 7
    extern const Tag* g_logTrace;      // "LogTrace" 8

    void InitStandartTags();
}
