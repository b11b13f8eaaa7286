#pragma once
// The regular expression of a fatal assertion report whose whole message is `text` (a regex).

#include <string>

namespace TestUtils
{
    inline std::string Fatal(const std::string& text)
    {
        return ">>>\n" + text + "\n<<<";
    }
}
