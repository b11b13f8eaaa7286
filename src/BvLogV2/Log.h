#pragma once
// BvLogV2::Log: the handle of a named node of the process-wide log tree. Copies share the node;
// a child keeps its parent alive. A node has a dotted path from the root node "R", a 32-bit level
// mask (level n active when bit n-1 is set) and an ordered list of children.
//
// Threads: any thread may create, copy, destroy and log through handles. A level check reads the
// node's atomic mask and nothing else (no lock, no allocation, no formatting); records, tree
// changes and level changes pass the root's recursive mutex.
//
// Messages: Add(tag, format, args...) with a narrow or wide "{}" format (fmt). Without arguments
// the format is written verbatim. A format that does not match its arguments gives, instead of
// the message, a LogError record "Unable to format string '<format>' for <n> args".
// Misuse (null texts, a handle used after its destructor, level 0, bad names) is fatal.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/shared_ptr.hpp>
#include <fmt/core.h>

#include "BvLogV2/BvLogStreamV2.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/BvLogTypesV2.h"

namespace Platform { class Mutex; }

namespace BvLogV2
{
    class LogRoot;

    namespace detail
    {
        // Arguments of a wide format: narrow texts are widened byte by byte, the rest pass.
        template<class T>
        const T& WideArg(const T& value) { return value; }
        std::wstring WideArg(const std::string& text);
        std::wstring WideArg(const char* text);
        std::wstring WideArg(char* text);
        std::wstring WideArg(std::string_view text);
        std::wstring WideArg(fmt::string_view text);

        using WideFormatArgs = fmt::basic_format_args<fmt::buffer_context<wchar_t>>;
    }

    class Log
    {
    public:
        class Impl;

        enum class PutMode
        {
            Force = 0,     // no level check: the caller has tested the level
            IfActive = 1,  // dropped when the tag's level is inactive
        };

        // A child of 'parent' in the parent's tree. Unique names that a sibling already has
        // become "<name>_err-<n>" (and the parent logs the conflict); generator names always get
        // "-<n>" ("log-<n>" for an empty name).
        Log(const Log& parent, const std::string& name, bool generator = false,
            ChildrenDetach detach = ChildrenDetach::Forbidden);
        // A root node (the log root's "R").
        Log(LogRoot& root, const std::string& name);
        Log(const Log& other);
        Log& operator=(const Log&) = delete;
        ~Log();

        void AssertAlive() const
        {
            if (m_alive != c_aliveMarker)
                DeadHandle();
        }

        bool Active(LogLevel level) const
        {
            AssertAlive();
            if (level <= 0)
                BadLevel();
            return ((m_pMask->load(std::memory_order_relaxed) >> ((level - 1) & 31)) & 1u) != 0;
        }

        template<class... TArgs>
        void Add(const Tag& tag, const char* format, const TArgs&... args) const
        {
            if (format == nullptr)
                NullFormat();
            if (!Active(tag.Level()))
                return;
            if constexpr (sizeof...(TArgs) == 0)
                PutText(tag, format);
            else
                AddFormatted(tag, format, sizeof...(TArgs), fmt::make_format_args(args...));
        }

        template<class... TArgs>
        void Add(const Tag& tag, const wchar_t* format, const TArgs&... args) const
        {
            if (format == nullptr)
                NullFormat();
            if (!Active(tag.Level()))
                return;
            if constexpr (sizeof...(TArgs) == 0)
                PutText(tag, format);
            else
                AddFormatted(tag, format, sizeof...(TArgs),
                             fmt::make_format_args<fmt::buffer_context<wchar_t>>(detail::WideArg(args)...));
        }

        // The narrow text unchanged ("pData != 0" when null).
        void Put(const char* text, const Tag& tag) const;

        // A stream whose text becomes one record of this node; inactive when the tag is. The
        // stream stays usable after the node's last handle is gone.
        Stream Output(const Tag& tag) const;

        void PutRecord(const Tag& tag, const std::wstring& text, PutMode mode) const;

        // Writes "Set level '<mask text>'[ recursive]" (subject to the old mask), then sets it.
        void SetLevel(LogLevelMask mask, bool recursive);
        // Sets the mask (a configured one wins when useConfig); no record, no lock: the caller
        // holds the root's mutex. Returns whether a configured mask was found for this node.
        bool DoSetLevel(LogLevelMask mask, bool recursive, bool useConfig);

        const std::string& FullName() const;
        // One line "<label padded to 20> = <mask text>" per node of the subtree, depth first; the
        // label is the indented own name or the full name.
        std::string ListTree(bool indent) const;

        Platform::Mutex& LogMutex() const;
        LogRoot& Root() const;

    private:
        static const std::uint32_t c_aliveMarker = 0xC10A9901u;

        [[noreturn]] void DeadHandle() const;
        [[noreturn]] static void BadLevel();
        [[noreturn]] static void NullFormat();

        void PutText(const Tag& tag, const char* text) const;
        void PutText(const Tag& tag, const wchar_t* text) const;
        void AddFormatted(const Tag& tag, const char* format, std::size_t argCount, fmt::format_args args) const;
        void AddFormatted(const Tag& tag, const wchar_t* format, std::size_t argCount,
                          detail::WideFormatArgs args) const;

        std::uint32_t m_alive = c_aliveMarker;
        boost::shared_ptr<Impl> m_impl;
        const std::atomic<LogLevelMask>* m_pMask = nullptr;  // the node's mask, inside *m_impl
    };
}
