#pragma once
// The texts a test's log device received, as lines in arrival order (narrowed byte by byte, empty
// texts left out). Any thread may add and read. The captures (CaptureLog, RootLogCapture) build
// on it; a device from Device() must not outlive the lines it writes into.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "BvLogV2/IOutputDevice.h"

namespace TestSupport
{
    class CapturedLines
    {
    public:
        CapturedLines() = default;
        CapturedLines(const CapturedLines&) = delete;
        CapturedLines& operator=(const CapturedLines&) = delete;

        std::vector<std::string> Lines() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_lines;
        }

        // How many lines contain the fragment.
        std::size_t CountContaining(const std::string& fragment) const
        {
            std::size_t n = 0;
            for (const std::string& line : Lines())
                n += line.find(fragment) != std::string::npos ? 1 : 0;
            return n;
        }

        // Whether lines containing the fragments came in this order.
        bool InOrder(const std::vector<std::string>& fragments) const
        {
            std::size_t next = 0;
            for (const std::string& line : Lines())
                if (next < fragments.size() && line.find(fragments[next]) != std::string::npos)
                    ++next;
            return next == fragments.size();
        }

        // Every line, each followed by a line break (for failure messages).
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

    protected:
        boost::shared_ptr<BvLogV2::IOutputDevice> Device() { return boost::make_shared<LineDevice>(*this); }

    private:
        class LineDevice : public BvLogV2::IOutputDevice
        {
        public:
            explicit LineDevice(CapturedLines& lines) : m_lines(lines) {}
            void Write(const std::wstring& text) override { m_lines.Add(text); }

        private:
            CapturedLines& m_lines;
        };

        void Add(const std::wstring& text)
        {
            if (text.empty())
                return;
            std::string narrow(text.size(), '\0');
            std::transform(text.begin(), text.end(), narrow.begin(), [](wchar_t c) { return static_cast<char>(c); });
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(narrow);
        }

        mutable std::mutex m_mutex;
        std::vector<std::string> m_lines;
    };
}
