// The host itself: its making (the entry-point tables, the counters set to zero, the link or the
// timer when configured), its handles and the stopping of its threads.

#include "Host.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace HostEmu
{
    namespace
    {
        // Writes a table into a zero-filled buffer of 8-byte words, at least as long as declared.
        template<class TTable>
        std::vector<std::uint64_t> MakeTable(const HostConfig& config, TTable table)
        {
            // The marker goes right behind the four functions, so its 4 bytes count towards the
            // minimum; a smaller cbSize is still declared to the plug-in, but the buffer does not
            // shrink with it.
            const std::size_t minimum = CHANNEL_ENTRY_POINTS_SIZE + (config.marker ? 4 : 0);
            const std::size_t bytes = std::max<std::size_t>(config.cbSize, minimum);
            // Rounded up to whole words: 33 bytes take 5 words, the spare 7 bytes staying zero.
            std::vector<std::uint64_t> words((bytes + 7) / 8, 0);
            std::memcpy(words.data(), &table, sizeof(table));
            if (config.marker)
                std::memcpy(reinterpret_cast<char*>(words.data()) + CHANNEL_ENTRY_POINTS_SIZE, &*config.marker, 4);
            return words;
        }

        // Entered at zero by the constructor, so a counter that never moved still has its entry.
        const char* const c_counterKeys[] = {
            "init_calls", "init_handle_mismatch", "init_bad_args", "open_calls", "open_handle_mismatch",
            "close_calls", "write_calls", "write_bytes", "write_failed", "write_bad_handle",
            "write_user_data_mismatch", "write_init_handle_mismatch", "write_empty", "write_max_size",
            "write_above_1600", "outstanding", "outstanding_max", "outstanding_bytes_max", "completed", "cancelled",
            "write_changed_before_completion", "init_events", "channel_events", "events_without_callback",
            "chunks", "chunk_bytes", "packets_sent", "drain_late_ms_max"};
    }

    Host::Host(const HostConfig& config) : m_config(config)
    {
        // A function named in nullFunctions gets a null pointer in both tables.
        const auto has = [&](const char* name) { return m_config.nullFunctions.count(name) == 0; };
        CHANNEL_ENTRY_POINTS plain{m_config.cbSize, 1, has("init") ? &Host::Init : nullptr,
                                   has("open") ? &Host::Open : nullptr, has("close") ? &Host::Close : nullptr,
                                   has("write") ? &Host::Write : nullptr};
        CHANNEL_ENTRY_POINTS_EX ex{m_config.cbSize, 1, has("init") ? &Host::InitEx : nullptr,
                                   has("open") ? &Host::OpenEx : nullptr, has("close") ? &Host::CloseEx : nullptr,
                                   has("write") ? &Host::WriteEx : nullptr};
        m_plainTable = MakeTable(m_config, plain);
        m_exTable = MakeTable(m_config, ex);
        // Assigning keeps the map entries that the counter references in the class are already
        // bound to.
        for (const char* key : c_counterKeys)
            m_counters[key] = 0;
        if (m_config.linkRate > 0)
            SetLinkRate(m_config.linkRate);
        if (m_config.completeEvery > 0 && m_config.writes != WriteMode::Hold)
        {
            // StartLink needs the lock held and starts nothing when the thread already runs, so a
            // rate and a timer together share one thread.
            std::lock_guard<std::mutex> lock(m_mutex);
            StartLink();
        }
    }

    void Host::StopThreads()
    {
        // Set before the join, which would otherwise wait for a loop that has no reason to end.
        m_linkStop = true;
        std::thread link;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Moved out under the lock but joined after it, since the link's thread takes the same
            // mutex for its looks. A second call swaps out an empty thread and skips the join.
            link.swap(m_link);
        }
        if (link.joinable())
            link.join();
        // Last, because the link's thread hands its carried writes to this one to finish.
        m_thread.Stop();
    }

    CHANNEL_ENTRY_POINTS* Host::PlainTable()
    {
        return reinterpret_cast<CHANNEL_ENTRY_POINTS*>(m_plainTable.data());
    }

    CHANNEL_ENTRY_POINTS_EX* Host::ExTable()
    {
        return reinterpret_cast<CHANNEL_ENTRY_POINTS_EX*>(m_exTable.data());
    }

    void* Host::EntryInitHandle()
    {
        // Only the address matters, as an identity to compare; the char's value is not used here.
        return m_config.nullInitHandle ? nullptr : &m_entryInitHandle;
    }

    void* Host::PluginInitHandle() const
    {
        // A registered extended callback decides the flavour; without one, the plain handle is
        // given. The casts are needed because this const method sees its members as const.
        return m_initFnEx.load() != nullptr ? const_cast<char*>(&m_entryInitHandle)
                                            : const_cast<char*>(&m_plainInitHandle);
    }
}
