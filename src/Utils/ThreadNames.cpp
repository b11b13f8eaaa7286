/*
 * Keeps thread names in a small table searched from the front, under one recursive mutex, and
 * prints them as text. Register and Unregister change the table and then advance the counter by
 * which callers judge their cached names. Info lists the threads of a platform snapshot or, where
 * there is none, a copy of the table's ids presented as one, and looks up each name separately.
 * The thread that first asks for the process-wide table becomes its "main" entry.
 */
#include "Utils/ThreadNames.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformProcess.h"
#include "Utils/DelayInit.h"

namespace
{
    using Lock = std::lock_guard<Platform::RecursiveMutex>;

    // The process's threads as the table knows them (no snapshot exists on this platform).
    class Emul : public Platform::IProcSnapshot
    {
    public:
        explicit Emul(std::vector<Utils::ThreadNames::ThreadID> ids) : m_ids(std::move(ids)) {}

        // Empty, so Line leaves out the bracketed part.
        std::string ThreadPriority(Platform::Thread::ThreadID) override { return {}; }
        int ThreadCount() override { return static_cast<int>(m_ids.size()); }
        Platform::Thread::ThreadID ThreadAt(int index) override { return m_ids.at(static_cast<std::size_t>(index)); }

    private:
        std::vector<Utils::ThreadNames::ThreadID> m_ids;
    };

    // The table exists before every other delayed initialiser runs (the lowest priority in use).
    const Utils::DelayInitFn g_threadNamesInit([]() { Utils::ThreadNames::InstancePtr(); }, -20);
}

Utils::ThreadNames::ThreadNames()
{
    // The false mark is what lets Register replace this entry later instead of halting on a
    // duplicate.
    m_table.push_back({Platform::GetCurrentThreadID(), "main", false});
}

Utils::ThreadNames* Utils::ThreadNames::InstancePtr()
{
    static ThreadNames* g_pThreadNames = new ThreadNames();  // never deleted
    return g_pThreadNames;
}

Utils::ThreadNames& Utils::ThreadNames::Instance()
{
    ThreadNames* p = InstancePtr();
    ESS_ASSERT(p != 0);
    return *p;
}

// The caller must hold m_mutex; the iterator is good only until the table next changes.
std::vector<Utils::ThreadNames::Entry>::iterator Utils::ThreadNames::Find(ThreadID id)
{
    return std::find_if(m_table.begin(), m_table.end(), [id](const Entry& e) { return e.id == id; });
}

// With {7, "main", false} in the table, registering 7 as "worker" overwrites that entry in place
// and the count stays the same. Registering 7 once more is then fatal, because the entry is now
// marked as ours.
void Utils::ThreadNames::Register(ThreadID id, const std::string& name)
{
    Lock lock(m_mutex);
    auto it = Find(id);
    if (it == m_table.end())
        m_table.push_back({id, name, true});
    else if (it->ours)
        ESS_HALT("Duplicate thread ID " + Platform::Thread::ThreadIdToStr(id));
    else
        *it = {id, name, true};  // that thread has ended: its id is the new thread's now
    // Advanced after the change and still under the lock; the release order pairs with the acquire
    // load in Changes().
    m_changes.fetch_add(1, std::memory_order_release);
}

void Utils::ThreadNames::Unregister(ThreadID id)
{
    Lock lock(m_mutex);
    auto it = Find(id);
    if (it == m_table.end())
        ESS_HALT("No thread ID " + Platform::Thread::ThreadIdToStr(id));
    m_table.erase(it);
    m_changes.fetch_add(1, std::memory_order_release);
}

// Returns a copy, since the entry may be moved or erased once the lock is released. An unknown id
// gives an empty string.
std::string Utils::ThreadNames::ThreadName(ThreadID id)
{
    Lock lock(m_mutex);
    auto it = Find(id);
    return it == m_table.end() ? std::string() : it->name;
}

std::string Utils::ThreadNames::CurrentThreadName() { return ThreadName(Platform::GetCurrentThreadID()); }

std::uint64_t Utils::ThreadNames::GetThreadsCount() const
{
    Lock lock(m_mutex);
    return m_table.size();
}

std::string Utils::ThreadNames::Line(ThreadID id, const std::string& name, const std::string& priority)
{
    std::string idText = Platform::Thread::ThreadIdToStr(id);
    // An id text of "1234" gets four spaces in front; one of eight or more characters stays whole.
    if (idText.size() < 8)
        idText.insert(0, 8 - idText.size(), ' ');
    std::string line = idText + ": " + (name.empty() ? std::string("<unnamed>") : name);
    if (!priority.empty())
        line += " [" + priority + "]";
    return line + "\n";
}

std::string Utils::ThreadNames::OwnInfo() const
{
    // One lock spans the whole loop, so the text shows the table at a single moment, which Info
    // does not promise.
    Lock lock(m_mutex);
    std::string s;
    for (const Entry& e : m_table)
        s += Line(e.id, e.name, {});
    return s;
}

std::string Utils::ThreadNames::Info(bool namedOnly)
{
    std::unique_ptr<Platform::IProcSnapshot> snapshot = Platform::CreateProcSnapshot();
    if (!snapshot)
    {
        // Held only while the ids are copied; the loop below takes the lock anew for each name.
        Lock lock(m_mutex);
        std::vector<ThreadID> ids;
        for (const Entry& e : m_table)
            ids.push_back(e.id);
        snapshot = std::make_unique<Emul>(std::move(ids));
    }
    std::string s;
    for (int i = 0; i < snapshot->ThreadCount(); ++i)
    {
        const ThreadID id = snapshot->ThreadAt(i);
        // A thread that unregistered after the list was made has an empty name here: it is skipped
        // with namedOnly, and otherwise shown as "<unnamed>".
        const std::string name = ThreadName(id);
        if (!name.empty() || !namedOnly)
            s += Line(id, name, snapshot->ThreadPriority(id));
    }
    return s;
}
