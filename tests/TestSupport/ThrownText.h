#pragma once
// The message (UTF-8) of the exception of type T that a call raises, or "<nothing>" when it
// returns. Self-tests raise ESS::TutException whose message is the failed check as written:
//
//   EXPECT_EQ(TestSupport::ThrownText([] { Utils::TestRawCrc32(); }), "<nothing>");
//   EXPECT_EQ(TestSupport::ThrownText<Utils::Unzip::FileExists>(unzip), "...");

#include <string>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"

namespace TestSupport
{
    template<class T = ESS::TutException, class Fn>
    std::string ThrownText(Fn fn)
    {
        try
        {
            fn();
        }
        catch (const T& e)
        {
            return Utils::WstringToUtf8(e.getTextMessage());
        }
        return "<nothing>";
    }
}
