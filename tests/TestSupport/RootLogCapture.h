#pragma once
// Captures the records of the process-wide log root while it lives: a direction of its own, added
// at construction and removed at destruction, keeping each record as "<path>|<tag>|<text>" (the
// texts narrowed byte by byte). Any thread may log and read.

#include <algorithm>
#include <string>

#include <boost/make_shared.hpp>

#include "BvLogV2/IFormatter.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/LogRoot.h"
#include "TestSupport/CapturedLines.h"

namespace TestSupport
{
    class RootLogCapture : public CapturedLines
    {
    public:
        RootLogCapture()
        {
            BvLogV2::Instance().ChangeDirections([this](BvLogV2::LogDirections& d) {
                d.Add({c_id, boost::make_shared<Formatter>(), Device()});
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

        // Records whose line contains the fragment.
        std::size_t Count(const std::string& fragment) const { return CountContaining(fragment); }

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
    };
}
