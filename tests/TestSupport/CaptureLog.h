#pragma once
// A private log root whose records land, as "<tag>|<text>", in lines any thread may read. Node
// paths are left out of the lines; the test logs through Node().

#include <memory>
#include <string>

#include <boost/make_shared.hpp>

#include "BvLogV2/IFormatter.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogDirections.h"
#include "BvLogV2/LogRecord.h"
#include "BvLogV2/LogRoot.h"
#include "TestSupport/CapturedLines.h"

namespace TestSupport
{
    class CaptureLog : public CapturedLines
    {
    public:
        CaptureLog()
            : m_root(std::make_unique<BvLogV2::LogRoot>([this](BvLogV2::LogRoot& r) {
                  r.ChangeDirections([this](BvLogV2::LogDirections& d) {
                      d.Add({"cap", boost::make_shared<Formatter>(), Device()});
                  });
              })),
              m_node(m_root->RootNode(), "Test")
        {
        }

        BvLogV2::Log& Node() { return m_node; }

        // How many lines are exactly "<tag>|<text>".
        std::size_t Count(const std::string& tag, const std::string& text) const
        {
            std::size_t n = 0;
            for (const std::string& line : Lines())
                n += line == tag + "|" + text ? 1 : 0;
            return n;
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

        std::unique_ptr<BvLogV2::LogRoot> m_root;
        BvLogV2::Log m_node;
    };
}
