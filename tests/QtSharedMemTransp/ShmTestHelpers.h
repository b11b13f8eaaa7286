#pragma once
// Shared pieces of the shared-memory transport tests: a side that records what its transport
// raises, unique segment names, and a raw view of a segment the test writes into as a peer would.

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QSharedMemory>
#include <gtest/gtest.h>

#include "QtSharedMemTransp/SharedMemRing.h"
#include "QtSharedMemTransp/SharedMemSegment.h"
#include "QtSharedMemTransp/SharedMemTransp.h"
#include "TestSupport/ByteText.h"
#include "Utils/StringUtils.h"

namespace ShmTest
{
    using namespace QtSharedMemTransp;

    // A segment name no other test process uses.
    inline std::wstring UniqueName(const std::string& what)
    {
        static std::atomic<int> counter{0};
        return Utils::LocaleStringToUnicode("BvShmTest_" + std::to_string(getpid()) + "_" + what + "_" +
                                            std::to_string(counter++));
    }

    inline std::string Narrow(const std::wstring& w) { return Utils::UnicodeToLocaleString(w); }

    inline std::string StatusText(const Status& s)
    {
        return std::string(StateName(s.state)) + (s.text.empty() ? std::string() : "; " + Narrow(s.text));
    }

    using TestSupport::Bytes;
    using TestSupport::Text;

    // A pattern of 'size' bytes that does not repeat with a short period.
    inline std::string Pattern(std::size_t size, unsigned seed = 1)
    {
        std::string s(size, '\0');
        unsigned v = seed;
        for (char& c : s)
        {
            v = v * 1103515245u + 12345u;
            c = static_cast<char>(v >> 24);
        }
        return s;
    }

    // One transport and what it raised: "State:<state>[; <text>]", "SendBuffEmpty", "Data:<n>",
    // each marked " (inside a call)" when it came from inside a call the test made. Any thread may
    // read; the transport's thread writes.
    class Side
    {
    public:
        void OnEvent(const Event& e)
        {
            std::string item;
            if (boost::get<Event::StateChanged>(&e))
                item = "State:" + StatusText(m_transp->GetStatus());
            else if (boost::get<Event::SendBuffEmpty>(&e))
                item = "SendBuffEmpty";
            else if (const Event::Data* d = boost::get<Event::Data>(&e))
            {
                item = "Data:" + std::to_string(d->data.Size());
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received += Text(d->data);
            }
            if (m_hook)
                m_hook(e);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_events.push_back(m_inCall ? item + " (inside a call)" : item);
        }

        std::vector<std::string> Events() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_events;
        }
        // The events since the last call.
        std::vector<std::string> Take()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::vector<std::string> out;
            out.swap(m_events);
            return out;
        }
        std::string Received() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_received;
        }

        std::unique_ptr<ITransp> m_transp;
        bool m_inCall = false;
        std::function<void (const Event&)> m_hook;  // runs first, on the transport's thread

    private:
        mutable std::mutex m_mutex;
        std::vector<std::string> m_events;
        std::string m_received;
    };

    // A mapping of a segment of the test's own: made or attached by the test, written as a
    // (possibly hostile) peer would write it.
    class RawSegment
    {
    public:
        explicit RawSegment(const std::wstring& name) : m_mem(QString::fromStdWString(name)) {}

        bool Create(int size)
        {
            if (!m_mem.create(size))
                return false;
            std::memset(m_mem.data(), 0, static_cast<std::size_t>(size));
            return true;
        }
        bool Attach() { return m_mem.attach(); }

        std::uint32_t Get(std::size_t offset) const { return Segment::Load(m_mem.constData(), offset); }
        void Set(std::size_t offset, std::uint32_t value) { Segment::Store(m_mem.data(), offset, value); }

        // A header as a server writes it, then the words a test wants otherwise.
        void Header(std::uint32_t s1, std::uint32_t s2)
        {
            Set(Segment::WordSrvToCliSize, s1);
            Set(Segment::WordCliToSrvSize, s2);
            Set(Segment::WordMagic, Segment::c_magic);
        }

        int Size() const { return m_mem.size(); }

    private:
        QSharedMemory m_mem;
    };
}
