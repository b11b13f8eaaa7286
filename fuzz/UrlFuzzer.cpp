// URL decoding, encoding and parsing on arbitrary text; encoding round trips.
#include <cstdlib>
#include <string>

#include "Utils/StringUtils.h"
#include "Utils/UrlCoding.h"
#include "Utils/UrlParts.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Init();
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Arbitrary text need not be valid encoding, so the result is dropped; only the call itself is
    // exercised.
    Utils::UrlDecode(text, true);
    // Decoding with false must undo both encoder modes, while the parameter encoding below is
    // undone with true.
    if (Utils::UrlDecode(Utils::UrlEncode(text, true), false) != text)
        std::abort();
    if (Utils::UrlDecode(Utils::UrlEncode(text, false), false) != text)
        std::abort();
    if (Utils::UrlDecode(Utils::EncodeURLParam(text), true) != text)
        std::abort();

    // One object takes all three parses in turn, so each starts from what the previous one left.
    Utils::UrlParts parts;
    parts.ParseUrl(text);
    parts.ParseSipUrl(text);

    const std::wstring wide = Utils::Utf8ToWstring(text);
    Utils::UrlDecode(wide, true);
    Utils::UrlEncode(wide, false);
    Utils::GetUrlProtocol(wide, L"x");
    // The cut works in place, so it gets a copy.
    std::wstring cut = wide;
    Utils::CutUrlProtocol(cut, L"x");
    parts.ParseUrl(wide);
    Utils::MakeURL(wide, parts.params);
    return 0;
}
