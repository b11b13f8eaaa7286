/*
 * Escapes and unescapes URL text byte by byte and builds query strings out of the escaped pieces.
 * The narrow functions do the work: the wide encoders and decoders convert to UTF-8, call the
 * narrow form and convert its answer back, so a character outside ASCII becomes one escape per
 * UTF-8 byte. MakeURL goes through MakeEncodedParams to one template shared by both string types.
 * The scheme functions work on wide text alone and escape nothing.
 */
#include "Utils/UrlCoding.h"

#include <cstring>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringUtils.h"

namespace Utils
{
    namespace
    {
        const char* const c_hex = "0123456789ABCDEF";
        const char* const c_reserved = "!#$&'()*+,/:;=?@[]";

        // Fixed ASCII ranges, where std::isalnum would ask the locale: a byte of 0x80 or above is
        // never alphanumeric here and so gets escaped.
        bool IsAlnum(unsigned char c)
        {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        }

        bool IsUnreserved(unsigned char c)
        {
            return IsAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
        }

        bool IsReserved(unsigned char c)
        {
            // strchr also finds the terminating zero of c_reserved; without the first test a 0
            // byte would count as reserved and UrlEncode could copy it raw.
            return c != 0 && std::strchr(c_reserved, c) != nullptr;
        }

        bool IsHexDigit(unsigned char c)
        {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        }

        // Callers check with IsHexDigit first, since any other character halts. 'b' gives 98 - 97
        // + 10 = 11.
        int HexDigitWeight(unsigned char c)
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            ESS_HALT("Invalid char");
        }

        // The byte must be unsigned so that c >> 4 stays within 0..15, the range of c_hex: 0xE9
        // splits into 14 and 9 and gives "%E9".
        void AppendEscape(std::string& out, unsigned char c)
        {
            out.push_back('%');
            out.push_back(c_hex[c >> 4]);
            out.push_back(c_hex[c & 0x0F]);
        }

        template<class TStr>
        TStr MakeEncodedParamsImpl(const std::map<TStr, TStr>& params)
        {
            TStr res;
            for (const auto& p : params)
            {
                // An empty result marks the first pair. {a: "1", b: "x y"} gives "?a=1&b=x%20y";
                // an empty value still leaves "name=".
                res.push_back(res.empty() ? '?' : '&');
                res += EncodeURLParam(p.first);
                res.push_back('=');
                res += EncodeURLParam(p.second);
            }
            return res;
        }
    }

    std::string EncodeURLParam(const std::string& text)
    {
        std::string res;
        // Three characters per byte is the worst case, so the loop never reallocates.
        res.reserve(text.size() * 3);
        for (char ch : text)
        {
            const unsigned char c = static_cast<unsigned char>(ch);
            if (IsAlnum(c))
                res.push_back(ch);
            else
                AppendEscape(res, c);
        }
        return res;
    }

    std::wstring EncodeURLParam(const std::wstring& text)
    {
        return Utf8ToWstring(EncodeURLParam(WstringToUtf8(text)));
    }

    std::string UrlEncode(const std::string& text, bool encodeReserved)
    {
        std::string res;
        res.reserve(text.size() * 3);
        for (char ch : text)
        {
            const unsigned char c = static_cast<unsigned char>(ch);
            // "%" is in neither set and is escaped under both settings, so text that is already
            // encoded gets encoded again: "%20" becomes "%2520". "a/b" stays as it is without
            // encodeReserved and becomes "a%2Fb" with it.
            if (IsUnreserved(c) || (!encodeReserved && IsReserved(c)))
                res.push_back(ch);
            else
                AppendEscape(res, c);
        }
        return res;
    }

    std::wstring UrlEncode(const std::wstring& text, bool encodeReserved)
    {
        return Utf8ToWstring(UrlEncode(WstringToUtf8(text), encodeReserved));
    }

    std::string UrlDecode(const std::string& text, bool plusAsSpace)
    {
        std::string res;
        res.reserve(text.size());
        std::size_t i = 0;
        while (i < text.size())
        {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            // The length test comes first and keeps both look-aheads inside the text; a "%4" at
            // the very end falls through and is copied.
            if (c == '%' && i + 2 < text.size() && IsHexDigit(static_cast<unsigned char>(text[i + 1])) &&
                IsHexDigit(static_cast<unsigned char>(text[i + 2])))
            {
                res.push_back(static_cast<char>(HexDigitWeight(static_cast<unsigned char>(text[i + 1])) * 16 +
                                                HexDigitWeight(static_cast<unsigned char>(text[i + 2]))));
                // Stepping over the whole escape means its result is not decoded again: "%2541"
                // gives "%41".
                i += 3;
                continue;
            }
            // Only a literal "+" gets here; one written as "%2B" was decoded above and stays a
            // plus.
            res.push_back(c == '+' && plusAsSpace ? ' ' : text[i]);
            ++i;
        }
        return res;
    }

    std::wstring UrlDecode(const std::wstring& text, bool plusAsSpace)
    {
        return Utf8ToWstring(UrlDecode(WstringToUtf8(text), plusAsSpace));
    }

    std::wstring GetUrlProtocol(const std::wstring& url, const std::wstring& defaultProtocol)
    {
        const std::wstring::size_type colon = url.find(L':');
        return StringUpCase(colon == std::wstring::npos ? defaultProtocol : url.substr(0, colon));
    }

    std::wstring CutUrlProtocol(std::wstring& url, const std::wstring& defaultProtocol)
    {
        const std::wstring protocol = GetUrlProtocol(url, defaultProtocol);
        const std::wstring::size_type colon = url.find(L':');
        if (colon == std::wstring::npos)
            return protocol;
        url.erase(0, colon + 1);
        if (url.compare(0, 2, L"//") == 0)
            url.erase(0, 2);
        return protocol;
    }

    std::string MakeEncodedParams(const std::map<std::string, std::string>& params)
    {
        return MakeEncodedParamsImpl(params);
    }

    std::wstring MakeEncodedParams(const std::map<std::wstring, std::wstring>& params)
    {
        return MakeEncodedParamsImpl(params);
    }

    std::string MakeURL(const std::string& base, const std::map<std::string, std::string>& params)
    {
        return base + MakeEncodedParams(params);
    }

    std::wstring MakeURL(const std::wstring& base, const std::map<std::wstring, std::wstring>& params)
    {
        return base + MakeEncodedParams(params);
    }
}
