/*
 * Turns calls on a handle into work on the node that it shares with its copies through m_impl. A
 * message has its level tested first, is then formatted and widened, and goes to Impl::PutRecord,
 * which builds the record and hands it to the log root; a format that throws is replaced by an
 * error record. Building a handle from a parent or a root creates the node, copying a handle
 * shares it, and destroying one reports what still holds the node before letting go.
 */
#include "BvLogV2/Log.h"

#include <exception>

#include <boost/make_shared.hpp>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "BvLogV2/LogImpl.h"
#include "BvLogV2/LogLevels.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/ThreadScratch.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/LockGuard.h"

namespace BvLogV2
{
    namespace
    {
        // A record's wide text is built in a buffer of the logging thread (the record makes its
        // own copy of it).
        class WideScratch
        {
        public:
            // The buffer may still hold the thread's previous text, and AppendWString adds to what
            // is there.
            WideScratch() { m_text->clear(); }
            ~WideScratch() { ThreadScratch<std::wstring>::Limit(*m_text); }
            std::wstring& Text() { return *m_text; }

        private:
            ThreadScratch<std::wstring> m_text;
        };

        // The step through unsigned char keeps bytes from 0x80 up positive: where char is signed,
        // 0xE9 would otherwise be sign-extended instead of becoming 0x00E9. No codec takes part,
        // so one byte gives one wide character.
        template<class TChar>
        std::wstring Widen(const TChar* begin, const TChar* end)
        {
            std::wstring res;
            res.reserve(static_cast<std::size_t>(end - begin));
            for (const TChar* p = begin; p != end; ++p)
                res.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
            return res;
        }
    }

    std::wstring detail::WideArg(const std::string& text) { return Widen(text.data(), text.data() + text.size()); }
    // Must not be null: string_view counts the length up to the terminator.
    std::wstring detail::WideArg(const char* text) { return WideArg(std::string_view(text)); }
    std::wstring detail::WideArg(char* text) { return WideArg(std::string_view(text)); }
    std::wstring detail::WideArg(std::string_view text) { return Widen(text.data(), text.data() + text.size()); }
    std::wstring detail::WideArg(fmt::string_view text) { return Widen(text.data(), text.data() + text.size()); }

    // The new node takes a shared pointer to the parent's node, so the parent's handle may go
    // first. m_pMask points into *m_impl and stays valid as long as this handle holds it; Active
    // reads the mask through it.
    Log::Log(const Log& parent, const std::string& name, bool generator, ChildrenDetach detach)
    {
        parent.AssertAlive();
        m_impl = boost::make_shared<Impl>(parent.m_impl->m_root, parent.m_impl, name,
                                          generator ? CtorMode::Generator : CtorMode::Unique, detach, this);
        m_pMask = &m_impl->m_levelMask;
    }

    // The null parent makes the node skip the naming and listing done for children, so the name is
    // used as given.
    Log::Log(LogRoot& root, const std::string& name)
    {
        m_impl = boost::make_shared<Impl>(root, boost::shared_ptr<Impl>(), name, CtorMode::Unique,
                                          ChildrenDetach::Forbidden, this);
        m_pMask = &m_impl->m_levelMask;
    }

    Log::Log(const Log& other)
    {
        other.AssertAlive();
        m_impl = other.m_impl;
        m_pMask = other.m_pMask;
    }

    // The count is read under the mutex and includes this handle, the other handles and the
    // children, which each hold their parent. With two handles and one child it is 3, so
    // HandleDestruction gets 2. The reset follows the locked block; if it drops the last
    // reference, ~Impl takes the mutex itself.
    Log::~Log()
    {
        AssertAlive();
        {
            Utils::LockGuard lock(m_impl->m_root.LogMutex());
            const long counter = m_impl.use_count();
            ESS_ASSERT(counter >= 1);
            m_impl->HandleDestruction(counter - 1);
            m_alive = 0;
        }
        m_impl.reset();
    }

    void Log::DeadHandle() const
    {
        ESS_HALT(fmt::format("Log node({}) is dead", static_cast<const void*>(this)));
    }

    void Log::BadLevel()
    {
        ESS_HALT("level > 0");
    }

    void Log::NullFormat()
    {
        ESS_HALT("pMsg != nullptr");
    }

    // Force is right here because Add and Put have already tested the level. The text is never
    // parsed as a format, so braces in it stay as they are.
    void Log::PutText(const Tag& tag, const char* text) const
    {
        WideScratch wide;
        AppendWString(wide.Text(), text);
        m_impl->PutRecord(tag, wide.Text(), PutMode::Force);
    }

    void Log::PutText(const Tag& tag, const wchar_t* text) const
    {
        m_impl->PutRecord(tag, std::wstring(text), PutMode::Force);
    }

    // Formats in narrow characters and widens the result once. For "{} {}" with one argument fmt
    // throws, and the record reads "Unable to format string '{} {}' for 1 args"; the bad format is
    // passed as an argument there, so its own braces are not parsed again.
    void Log::AddFormatted(const Tag& tag, const char* format, std::size_t argCount, fmt::format_args args) const
    {
        fmt::memory_buffer text;
        try
        {
            fmt::vformat_to(fmt::appender(text), format, args);
        }
        catch (const std::exception&)
        {
            m_impl->PutFormatted(*g_logError, "Unable to format string '{}' for {} args", format, argCount);
            return;
        }
        // Kept outside the try block, so that an exception from writing the record is not reported
        // as a bad format.
        WideScratch wide;
        AppendWString(wide.Text(), std::string_view(text.data(), text.size()));
        m_impl->PutRecord(tag, wide.Text(), PutMode::Force);
    }

    void Log::AddFormatted(const Tag& tag, const wchar_t* format, std::size_t argCount,
                           detail::WideFormatArgs args) const
    {
        std::wstring text;
        try
        {
            text = fmt::vformat(fmt::wstring_view(format), args);
        }
        catch (const std::exception&)
        {
            // PutFormatted takes narrow formats only, so the wide error text needs its own level
            // test before Force.
            if (m_impl->Active(g_logError->Level()))
                m_impl->PutRecord(*g_logError,
                                  fmt::format(L"Unable to format string '{}' for {} args", format, argCount),
                                  PutMode::Force);
            return;
        }
        m_impl->PutRecord(tag, text, PutMode::Force);
    }

    void Log::Put(const char* text, const Tag& tag) const
    {
        // Tested before the level, so a null text is fatal even when the tag is inactive.
        if (text == nullptr)
            ESS_HALT("pData != 0");
        if (Active(tag.Level()))
            PutText(tag, text);
    }

    Stream Log::Output(const Tag& tag) const
    {
        if (!Active(tag.Level()))
            return Stream(Stream::PutFn());

        // The stream holds the path and the root, not the node: it may outlive every handle.
        tag.Name(LogMutex());
        ILogRoot* root = &m_impl->m_root;
        const boost::shared_ptr<const Path> path = m_impl->m_path;
        // The stream may write after the caller's tag is gone, so it carries a copy.
        const Tag tagCopy(tag);
        // The level was tested once, above; the static PutRecord does not test it again, so text
        // still passes if the level is switched off while the stream lives.
        return Stream([root, path, tagCopy](const std::wstring& text) { Impl::PutRecord(*root, *path, tagCopy, text); });
    }

    void Log::PutRecord(const Tag& tag, const std::wstring& text, PutMode mode) const
    {
        AssertAlive();
        m_impl->PutRecord(tag, text, mode);
    }

    void Log::SetLevel(LogLevelMask mask, bool recursive)
    {
        AssertAlive();
        // Held over both steps, so no other tree or level change comes between the record and the
        // new mask. The record takes the same mutex again, which works because it is recursive.
        Utils::LockGuard lock(LogMutex());
        m_impl->PutFormatted(*g_logInfo, "Set level '{}'{}", LevelMaskToString(mask), recursive ? " recursive" : "");
        DoSetLevel(mask, recursive, false);
    }

    bool Log::DoSetLevel(LogLevelMask mask, bool recursive, bool useConfig)
    {
        AssertAlive();
        return m_impl->DoSetLevel(mask, recursive, useConfig);
    }

    const std::string& Log::FullName() const
    {
        AssertAlive();
        // The reference points into the node's path; copy the string if it must outlive the node.
        return m_impl->m_path->FullName();
    }

    std::string Log::ListTree(bool indent) const
    {
        AssertAlive();
        // The walk follows plain child pointers, which stay valid only while no node can join or
        // leave the tree.
        Utils::LockGuard lock(LogMutex());
        return m_impl->ListTree(indent);
    }

    Platform::Mutex& Log::LogMutex() const
    {
        return m_impl->m_root.LogMutex();
    }

    LogRoot& Log::Root() const
    {
        return m_impl->m_root;
    }
}
