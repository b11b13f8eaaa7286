#pragma once
// Captures the records of the process-wide log root while it lives: a direction of its own, added
// at construction and removed at destruction, keeping each record as "<path>|<tag>|<text>" (the
// texts narrowed byte by byte). Any thread may log and read.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "BvLogV2/IFormatter.h"
#include "BvLogV2/IOutputDevice.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/LogRoot.h"

namespace TestSupport
{
    class RootLogCapture
    {
    public:
        RootLogCapture()
        {
            BvLogV2::Instance().ChangeDirections([this](BvLogV2::LogDirections& d) {
                d.Add({c_id, boost::make_shared<Formatter>(), boost::make_shared<Device>(*this)});
            });
            Clear();
        }

        ~RootLogCapture()
        {
            BvLogV2::Instance().ChangeDirections([](BvLogV2::LogDirections& d) {
                auto& list = d.m_list;
                list.erase(std::remove_if(list.begin(), list.end(), [](const auto& e) { return e.m_id == c_id; }),
                           list.end());
            });
        }

        RootLogCapture(const RootLogCapture&) = delete;
        RootLogCapture& operator=(const RootLogCapture&) = delete;

        std::vector<std::string> Lines() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_lines;
        }

        // Records whose line contains the fragment.
        std::size_t Count(const std::string& fragment) const
        {
            std::size_t n = 0;
            for (const std::string& line : Lines())
                n += line.find(fragment) != std::string::npos ? 1 : 0;
            return n;
        }

        // Whether records containing the fragments came in this order.
        bool InOrder(const std::vector<std::string>& fragments) const
        {
            std::size_t next = 0;
            for (const std::string& line : Lines())
                if (next < fragments.size() && line.find(fragments[next]) != std::string::npos)
                    ++next;
            return next == fragments.size();
        }

        std::string All() const
        {
            std::string all;
            for (const std::string& line : Lines())
                all += line + "\n";
            return all;
        }

        void Clear()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.clear();
        }

    private:
        static constexpr const char* c_id = "test-root-capture";

        class Formatter : public BvLogV2::IFormatter
        {
        public:
            std::wstring Format(const BvLogV2::LogRecord& r) const override
            {
                return std::wstring(r.m_path.begin(), r.m_path.end()) + L"|" +
                    std::wstring(r.m_tag.begin(), r.m_tag.end()) + L"|" + r.m_text;
            }
            std::wstring Header() const override { return L""; }
            std::wstring Footer() const override { return L""; }
        };

        class Device : public BvLogV2::IOutputDevice
        {
        public:
            explicit Device(RootLogCapture& owner) : m_owner(owner) {}
            void Write(const std::wstring& text) override
            {
                if (text.empty())
                    return;
                std::string narrow(text.size(), '\0');
                std::transform(text.begin(), text.end(), narrow.begin(),
                               [](wchar_t c) { return static_cast<char>(c); });
                std::lock_guard<std::mutex> lock(m_owner.m_mutex);
                m_owner.m_lines.push_back(narrow);
            }

        private:
            RootLogCapture& m_owner;
        };

        mutable std::mutex m_mutex;
        std::vector<std::string> m_lines;
    };
}
