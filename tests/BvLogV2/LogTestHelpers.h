#pragma once
// Outputs that keep what the log root hands them, and a local root that writes only to them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "BvLogV2/IFormatter.h"
#include "BvLogV2/IOutputDevice.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogInstance.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/LogRoot.h"

namespace BvLogTest
{
    // Keeps a copy of each record; the text it gives is "<path>|<tag>|<text>".
    class CaptureFormatter : public BvLogV2::IFormatter
    {
    public:
        std::wstring Format(const BvLogV2::LogRecord& record) const override
        {
            m_records.push_back(record);
            return Line(record);
        }
        std::wstring Header() const override { return m_header; }
        std::wstring Footer() const override { return L"footer"; }

        static std::wstring Line(const BvLogV2::LogRecord& r)
        {
            return std::wstring(r.m_path.begin(), r.m_path.end()) + L"|" + std::wstring(r.m_tag.begin(), r.m_tag.end()) +
                L"|" + r.m_text;
        }

        std::wstring m_header;
        mutable std::vector<BvLogV2::LogRecord> m_records;
    };

    class CaptureDevice : public BvLogV2::IOutputDevice
    {
    public:
        void Write(const std::wstring& text) override
        {
            m_texts.push_back(text);
            if (m_onWrite)
                m_onWrite(text);
        }
        std::wstring Info() const override { return m_info; }

        std::wstring m_info;
        std::vector<std::wstring> m_texts;
        std::function<void (const std::wstring&)> m_onWrite;
    };

    // A root whose only direction is "cap" (capture formatter and device), installed before "R"
    // exists, so every record of the root reaches it.
    struct CaptureRoot
    {
        CaptureRoot()
            : formatter(boost::make_shared<CaptureFormatter>()), device(boost::make_shared<CaptureDevice>()),
              root(std::make_unique<BvLogV2::LogRoot>([this](BvLogV2::LogRoot& r) {
                  r.ChangeDirections([this](BvLogV2::LogDirections& d) { d.Add({"cap", formatter, device}); });
              }))
        {
        }

        BvLogV2::Log& R() { return root->RootNode(); }

        // The texts of the device since the last Clear().
        std::vector<std::wstring> Texts() const { return device->m_texts; }
        void Clear()
        {
            formatter->m_records.clear();
            device->m_texts.clear();
        }

        boost::shared_ptr<CaptureFormatter> formatter;
        boost::shared_ptr<CaptureDevice> device;
        std::unique_ptr<BvLogV2::LogRoot> root;
    };

    // From now on the process-wide log writes only to the returned formatter (its records).
    inline boost::shared_ptr<CaptureFormatter> CaptureProcessLog()
    {
        auto formatter = boost::make_shared<CaptureFormatter>();
        BvLogV2::Instance().ChangeDirections([&](BvLogV2::LogDirections& d) {
            d.m_list.clear();
            d.Add({"cap", formatter, boost::make_shared<CaptureDevice>()});
        });
        formatter->m_records.clear();
        return formatter;
    }

    inline std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }
}
