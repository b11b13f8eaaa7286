// The counters and the report: the "key=value" lines, one counter, and the recorded streams.

#include "Host.h"

#include <sstream>

namespace HostEmu
{
    // A missing key starts at zero, so adding 5 and then 3 to a new key leaves 8. No lock is taken
    // here, while the readers below take m_mutex: the caller must hold it already.
    void Host::Count(const std::string& key, std::uint64_t add)
    {
        m_counters[key] += add;
    }

    std::string Host::Report() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::map<std::string, std::string> all(m_texts.begin(), m_texts.end());
        // Counters go in after the texts, so on a shared key the number replaces the text in the
        // output.
        for (const auto& [key, value] : m_counters)
            all[key] = std::to_string(value);
        std::ostringstream out;
        for (const auto& [key, value] : all)
            out << key << "=" << value << "\n";
        return out.str();
    }

    // Uses find, as operator[] would add the unknown key and with it a line of the report.
    std::uint64_t Host::Counter(const std::string& key) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_counters.find(key);
        return it == m_counters.end() ? 0 : it->second;
    }

    std::vector<std::uint8_t> Host::DeliveredStream() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_delivered;
    }

    std::vector<std::uint8_t> Host::WrittenStream() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_written;
    }

    std::vector<std::size_t> Host::WriteSizes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_writeSizes;
    }
}
