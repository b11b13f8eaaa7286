#pragma once
// Log::Impl: one node of the log tree, shared by the node's handles and held by its children.
// Private to the log: handles are the only way in. Every tree change runs under the root's mutex;
// the mask is atomic and read without it.

#include <atomic>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <fmt/format.h>

#include "BvLogV2/BvLogPath.h"
#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/Log.h"

namespace BvLogV2
{
    class ILogRoot;

    class Log::Impl : boost::noncopyable
    {
    public:
        enum class LevelSrc
        {
            Inherited = 0,
            FromConfig = 1,
        };

        // 'handle' is the address of the handle being built (for the constructor's text).
        Impl(LogRoot& root, const boost::shared_ptr<Impl>& parent, const std::string& name, CtorMode mode,
             ChildrenDetach detach, const void* handle);
        ~Impl();

        bool Active(LogLevel level) const;

        void PutRecord(const Tag& tag, const std::wstring& text, PutMode mode) const;
        // Builds the record of a node path and hands it to the root (no level check).
        static void PutRecord(ILogRoot& root, const Path& path, const Tag& tag, const std::wstring& text);

        // The node's texts about itself: level checked, formatted without catching errors.
        template<class... TArgs>
        void PutFormatted(const Tag& tag, const char* format, const TArgs&... args) const
        {
            if (!Active(tag.Level()))
                return;
            PutRecord(tag, StringToWString(fmt::format(fmt::runtime(format), args...)), PutMode::Force);
        }

        bool DoSetLevel(LogLevelMask mask, bool recursive, bool useConfig);
        // Writes what the end of one handle leaves behind; otherHolders counts the other handles
        // and the children.
        void HandleDestruction(long otherHolders);
        std::string ListTree(bool indent) const;

        LogRoot& m_root;
        boost::shared_ptr<const Path> m_path;
        const ChildrenDetach m_detach;
        std::atomic<LogLevelMask> m_levelMask{0};
        boost::shared_ptr<Impl> m_parent;  // keeps the parent alive
        std::vector<Impl*> m_children;     // creation order
        unsigned int m_nameCounter = 0;

    private:
        void Init(const std::string& name, const boost::shared_ptr<Impl>& parent, const void* handle);
        std::string AddChild(Impl* pC, const std::string& name, bool generator);
        std::string VerifyAndMakeName(const std::string& origName, bool generator);
        bool HasChild(const std::string& name) const;
        void RemoveChild(Impl* pC);
        void ListRecursive(std::vector<std::string>& lines, bool indent, int depth) const;
        std::string ChildrenInfo(bool full) const;
    };
}
