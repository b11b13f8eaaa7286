#pragma once
// Percent-encoding and decoding of URL text, the scheme of a URL, and query strings built from a
// name-to-value map. Narrow text is a sequence of bytes; the wide forms escape and unescape the
// UTF-8 bytes of their text. Nothing here rejects input: a "%" without two hexadecimal digits is
// copied as it stands. Stateless and reentrant.

#include <map>
#include <string>

namespace Utils
{
    // Every byte but "A"-"Z", "a"-"z" and "0"-"9" becomes "%XX" (upper-case hexadecimal).
    std::string EncodeURLParam(const std::string& text);
    std::wstring EncodeURLParam(const std::wstring& text);

    // Unreserved bytes (alphanumerics and "-._~") are copied, reserved ones ("!#$&'()*+,/:;=?@[]")
    // copied or escaped as asked, every other byte escaped; a space is always "%20".
    std::string UrlEncode(const std::string& text, bool encodeReserved);
    std::wstring UrlEncode(const std::wstring& text, bool encodeReserved);

    // "%" and two hexadecimal digits give their byte (any value, 0 included); "+" gives a space
    // when asked; everything else is copied.
    std::string UrlDecode(const std::string& text, bool plusAsSpace);
    std::wstring UrlDecode(const std::wstring& text, bool plusAsSpace);

    // The text before the first ":" (or the default when there is none), upper-cased.
    std::wstring GetUrlProtocol(const std::wstring& url, const std::wstring& defaultProtocol);
    // The same, and 'url' loses the scheme, its ":" and a "//" right after it.
    std::wstring CutUrlProtocol(std::wstring& url, const std::wstring& defaultProtocol);

    // "" for an empty map, else "?" and "name=value" pairs (both EncodeURLParam-ed) joined by "&",
    // in the map's order.
    std::string MakeEncodedParams(const std::map<std::string, std::string>& params);
    std::wstring MakeEncodedParams(const std::map<std::wstring, std::wstring>& params);

    // base + MakeEncodedParams(params); the base is not examined.
    std::string MakeURL(const std::string& base, const std::map<std::string, std::string>& params);
    std::wstring MakeURL(const std::wstring& base, const std::map<std::wstring, std::wstring>& params);
}
