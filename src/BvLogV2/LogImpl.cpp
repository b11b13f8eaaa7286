/*
 * Builds the nodes of the log tree, links them, ends them, and turns their messages into records
 * for the log root. A new node first joins its parent's list, which settles its name, then gets
 * its path and mask, and last reports itself; its end reports first, then leaves the list and
 * releases the parent. Ownership runs upwards: a child holds its parent by shared pointer, while
 * the parent lists its children by plain pointer. Tree changes hold the root's mutex, and their
 * own records enter it again, so it must be recursive.
 */
#include "BvLogV2/LogImpl.h"

#include <algorithm>
#include <cstdint>

#include <boost/make_shared.hpp>

#include "BvLogV2/LogLevels.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/LogRoot.h"
#include "BvLogV2/ThreadScratch.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/LockGuard.h"

namespace BvLogV2
{
    Log::Impl::Impl(LogRoot& root, const boost::shared_ptr<Impl>& parent, const std::string& name, CtorMode mode,
                    ChildrenDetach detach, const void* handle)
        : m_root(root), m_detach(detach)
    {
        // Held through the whole constructor, so that choosing a free name and joining the list
        // are one step for other threads.
        Utils::LockGuard lock(m_root.LogMutex());

        ESS_ASSERT((mode == CtorMode::Unique) || (mode == CtorMode::Generator));
        m_parent = parent;
        std::string finalName = name;
        if (m_parent)
            finalName = m_parent->AddChild(this, name, mode == CtorMode::Generator);
        else
            ESS_ASSERT(mode == CtorMode::Unique);

        try
        {
            Init(finalName, parent, handle);
        }
        catch (...)
        {
            // A throwing level lookup or output must not leave the parent listing a node that
            // never came to be.
            if (m_parent)
                m_parent->RemoveChild(this);
            throw;
        }
    }

    // A configured mask wins, then the parent's current one, then all 32 levels. The parent's mask
    // is copied, not linked: a child born under 0x5 keeps 0x5 when the parent changes later,
    // unless that change is recursive.
    void Log::Impl::Init(const std::string& name, const boost::shared_ptr<Impl>& parent, const void* handle)
    {
        m_path = boost::make_shared<const Path>(m_parent ? m_parent->m_path : boost::shared_ptr<const Path>(), name);

        LevelSrc src = LevelSrc::Inherited;
        LogLevelMask mask = 0xFFFFFFFFu;
        if (const boost::optional<unsigned int> configured = m_root.GetLevelMask(*m_path))
        {
            mask = *configured;
            src = LevelSrc::FromConfig;
        }
        else if (m_parent)
        {
            mask = m_parent->m_levelMask.load();
        }
        m_levelMask.exchange(mask);

        ESS_ASSERT(m_path != nullptr);
        ESS_ASSERT(m_parent.get() == parent.get());

        // Has to come last: PutFormatted tests m_levelMask, which is 0 until the exchange above,
        // and the record needs m_path.
        PutFormatted(*g_logInfo, "ctor({}), lev '{}' {}", handle, LevelMaskToString(mask),
                     src == LevelSrc::FromConfig ? "from config" : "inherited");
    }

    Log::Impl::~Impl()
    {
        Utils::LockGuard lock(m_root.LogMutex());
        // Each child holds a shared pointer to this node, so the list should be empty by now; an
        // entry left here means the links are broken.
        if (!m_children.empty())
            ESS_HALT(fmt::format("Node '{}' dtor -- there is {} children", m_path->FullName(), m_children.size()));
        PutFormatted(*g_logInfo, "dtor");
        if (m_parent)
        {
            // Must precede the reset. If this node was the parent's last holder, the reset runs
            // the parent's destructor, which halts when its list still has an entry.
            m_parent->RemoveChild(this);
            m_parent.reset();  // may end the parent, still under the lock
        }
    }

    bool Log::Impl::Active(LogLevel level) const
    {
        ESS_ASSERT(level > 0);
        // With mask 0x5, level 3 is active (5 >> 2 is 1) and level 2 is not (5 >> 1 is 2, lowest
        // bit clear). The & 31 keeps the shift within the mask's width, so level 33 shares the bit
        // of level 1.
        return ((m_levelMask.load(std::memory_order_relaxed) >> ((level - 1) & 31)) & 1u) != 0;
    }

    void Log::Impl::PutRecord(const Tag& tag, const std::wstring& text, PutMode mode) const
    {
        if (mode == PutMode::IfActive && !Active(tag.Level()))
            return;
        PutRecord(m_root, *m_path, tag, text);
    }

    // Static and free of any node, so that a stream from Log::Output can still write when the node
    // has ended.
    void Log::Impl::PutRecord(ILogRoot& root, const Path& path, const Tag& tag, const std::wstring& text)
    {
        // The thread's record keeps the memory of its texts from one record to the next.
        const ThreadScratch<LogRecord> record;
        record->Assign(root, tag.Level(), tag.Name(root.LogMutex()), tag.NoTrim(), path.FullName(), text);
        root.PutRecord(*record);
        ThreadScratch<LogRecord>::Limit(record->m_text);
    }

    // The caller holds the root's mutex, as the child list is walked. Children receive the mask
    // settled here, not the one first asked for: with useConfig, mask 0x1 and 0x3 configured for
    // "R.a" alone, "R" gets 0x1, while "R.a" and its child "R.a.b" get 0x3. The children's own
    // results are dropped.
    bool Log::Impl::DoSetLevel(LogLevelMask mask, bool recursive, bool useConfig)
    {
        bool found = false;
        if (useConfig)
        {
            if (const boost::optional<unsigned int> configured = m_root.GetLevelMask(*m_path))
            {
                mask = *configured;
                found = true;
            }
        }
        m_levelMask.exchange(mask);
        if (recursive)
            for (Impl* child : m_children)
                child->DoSetLevel(mask, true, useConfig);
        return found;
    }

    void Log::Impl::HandleDestruction(long otherHolders)
    {
        // No other holder means that the node itself ends next, and its destructor writes the
        // record.
        if (otherHolders <= 0)
            return;
        const auto c = static_cast<std::size_t>(otherHolders);
        const std::size_t k = m_children.size();
        // Children are part of c, so k >= c means no handle is left and only children keep the
        // node. With c = 3 and k = 1 two handles remain and there is no error; with c = 2 and k =
        // 2 it is one if detaching is forbidden.
        const bool error = k > 0 && k >= c && m_detach == ChildrenDetach::Forbidden;
        // The test keeps the unsigned subtraction from wrapping below zero.
        const std::uint64_t copies = c >= k ? c - k : 0;
        const std::string text = fmt::format("dtor: {} copy remains + {}", copies, ChildrenInfo(error));
        // The text is built before the level test because the halt below needs it even when the
        // level is inactive.
        PutRecord(error ? *g_error : *g_logInfo, StringToWString(text), PutMode::IfActive);
        if (error && m_root.FailOnDetachedChildren())
            ESS_HALT(fmt::format("BvLog detached children, node {}; {}", m_path->FullName(), text));
    }

    std::string Log::Impl::ListTree(bool indent) const
    {
        std::vector<std::string> lines;
        ListRecursive(lines, indent, 0);
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            if (i != 0)
                text += "\n";
            text += lines[i];
        }
        return text;
    }

    // Lists a node before its children, in creation order. At depth 2 the name "net" gets 8 blanks
    // in front, making 11 characters, and is padded to 20; a longer label is not cut and pushes
    // its mask to the right.
    void Log::Impl::ListRecursive(std::vector<std::string>& lines, bool indent, int depth) const
    {
        const std::string label =
            indent ? std::string(static_cast<std::size_t>(depth) * 4, ' ') + m_path->Name() : m_path->FullName();
        lines.push_back(fmt::format("{:<20} = {}", label, LevelMaskToString(m_levelMask.load())));
        for (const Impl* child : m_children)
            child->ListRecursive(lines, indent, depth + 1);
    }

    // The full form lists the whole subtree, starting with this node. The short one names two
    // children at most: for a, b and c it gives "3 children", "a", "b" and "..." on separate
    // lines.
    std::string Log::Impl::ChildrenInfo(bool full) const
    {
        const std::size_t count = m_children.size();
        if (count == 0)
            return "no children";
        if (full)
            return fmt::format("{} children\n{}", count, ListTree(true));

        std::string names = m_children[0]->m_path->Name();
        if (count >= 2)
            names += "\n" + m_children[1]->m_path->Name();
        return fmt::format("{} children\n{}{}", count, names, count > 2 ? "\n..." : "");
    }

    // Stores the pointer without owning it; the child must take itself out through RemoveChild
    // before it goes. It has no path yet, so the name chosen here is returned for Init.
    std::string Log::Impl::AddChild(Impl* pC, const std::string& name, bool generator)
    {
        ESS_ASSERT(pC != 0);
        const std::string finalName = VerifyAndMakeName(name, generator);
        ESS_ASSERT(!HasChild(finalName));
        m_children.push_back(pC);
        return finalName;
    }

    // The counter belongs to the node and serves both kinds of name. On a fresh node a second
    // unique "net" becomes "net_err-0", and an empty generator name then becomes "log-1". The loop
    // moves on past a number whose name a sibling already has.
    std::string Log::Impl::VerifyAndMakeName(const std::string& origName, bool generator)
    {
        std::string base = origName.empty() ? std::string("log") : origName;
        bool clash = false;
        if (!generator)
        {
            ESS_ASSERT(!origName.empty());
            if (!HasChild(origName))
                return origName;
            base = origName + "_err";
            clash = true;
        }

        std::string candidate;
        do
        {
            candidate = fmt::format("{}-{}", base, m_nameCounter++);
        } while (HasChild(candidate));

        // Written by the parent, since the new child has neither path nor mask at this point.
        if (clash)
            PutFormatted(*g_logError, "Unique name '{}' conflict, use '{}' instead", origName, candidate);
        return candidate;
    }

    bool Log::Impl::HasChild(const std::string& name) const
    {
        ESS_ASSERT(!name.empty());
        // A node is listed before Init gives it a path, so an entry without one is passed over.
        for (const Impl* child : m_children)
            if (child->m_path && child->m_path->Name() == name)
                return true;
        return false;
    }

    // The erase keeps the order of the remaining children. The constructor also calls this when
    // Init fails, possibly before the path exists, hence the empty name in the fatal text.
    void Log::Impl::RemoveChild(Impl* pC)
    {
        ESS_ASSERT(pC != 0);
        auto it = std::find(m_children.begin(), m_children.end(), pC);
        if (it == m_children.end())
            ESS_HALT(fmt::format("For node '{}' can't remove child '{}'", m_path->FullName(),
                                 pC->m_path ? pC->m_path->FullName() : std::string()));
        m_children.erase(it);
    }
}
