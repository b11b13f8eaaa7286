#pragma once
// A private log root whose records land, as "<tag>|<text>", in a list any thread may read.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "BvLogV2/IFormatter.h"
#include "BvLogV2/IOutputDevice.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/LogRoot.h"

namespace TestSupport
{
    // Node paths are left out of the lines.
    class CaptureLog
    {
    public:
        CaptureLog()
            : m_root(std::make_unique<BvLogV2::LogRoot>([this](BvLogV2::LogRoot& r) {
                  r.ChangeDirections([this](BvLogV2::LogDirections& d) {
                      d.Add({"cap", boost::make_shared<Formatter>(), boost::make_shared<Device>(*this)});
                  });
              })),
              m_node(m_root->RootNode(), "Test")
        {
        }

        BvLogV2::Log& Node() { return m_node; }

        std::vector<std::string> Lines() const
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_lines;
        }

        // How many lines are exactly "<tag>|<text>".
        std::size_t Count(const std::string& tag, const std::string& text) const
        {
            std::size_t n = 0;
            for (const std::string& line : Lines())
                n += line == tag + "|" + text ? 1 : 0;
            return n;
        }

        // How many lines contain the text.
        std::size_t CountContaining(const std::string& text) const
        {
            std::size_t n = 0;
            for (const std::string& line : Lines())
                n += line.find(text) != std::string::npos ? 1 : 0;
            return n;
        }

        void Clear()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.clear();
        }

    private:
        class Formatter : public BvLogV2::IFormatter
        {
        public:
            std::wstring Format(const BvLogV2::LogRecord& r) const override
            {
                return std::wstring(r.m_tag.begin(), r.m_tag.end()) + L"|" + r.m_text;
            }
            std::wstring Header() const override { return L""; }
            std::wstring Footer() const override { return L""; }
        };

        class Device : public BvLogV2::IOutputDevice
        {
        public:
            explicit Device(CaptureLog& owner) : m_owner(owner) {}
            void Write(const std::wstring& text) override
            {
                std::string narrow;
                for (wchar_t c : text)
                    narrow += static_cast<char>(c);
                std::lock_guard<std::mutex> lock(m_owner.m_mutex);
                m_owner.m_lines.push_back(narrow);
            }

        private:
            CaptureLog& m_owner;
        };

        mutable std::mutex m_mutex;
        std::vector<std::string> m_lines;
        std::unique_ptr<BvLogV2::LogRoot> m_root;
        BvLogV2::Log m_node;
    };
}
