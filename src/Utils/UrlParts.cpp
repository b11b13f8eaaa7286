/*
 * Splits a URL by cutting recognised parts off a working copy until the host is left. The order of
 * the cuts carries the logic: scheme, query, path, user info, port, each removed before the next
 * separator is searched for, so that a character inside one part is not taken for the border of
 * another. ParseSipUrl reduces its text to the bare address and hands it to ParseUrl. Query pairs
 * go through ParseParams into a map that the accessors read.
 */
#include "Utils/UrlParts.h"

#include "Utils/StringParser.h"
#include "Utils/StringUtils.h"
#include "Utils/UrlCoding.h"

namespace Utils
{
    namespace
    {
        const std::string::size_type npos = std::string::npos;

        // The ":" that ends a scheme, or npos. A "." before the first ":" means a host with a
        // port unless "//" follows the ":"; a "[" before it means an IPv6 host.
        std::string::size_type SchemeEnd(const std::string& s)
        {
            const std::string::size_type colon = s.find(':');
            if (colon == npos)
                return npos;
            const std::string::size_type bracket = s.find('[');
            if (bracket != npos && bracket < colon)
                return npos;
            const std::string::size_type dot = s.find('.');
            if (dot == npos || dot > colon || s.compare(colon + 1, 2, "//") == 0)
                return colon;
            return npos;
        }

        // The ":" before the port: the last one, unless it lies inside an IPv6 host's brackets.
        std::string::size_type PortSeparator(const std::string& s)
        {
            const std::string::size_type colon = s.rfind(':');
            const std::string::size_type bracket = s.rfind(']');
            if (colon == npos || (bracket != npos && colon < bracket))
                return npos;
            return colon;
        }

        // Unescapes the bytes first and converts afterwards: a character escaped as several UTF-8
        // bytes has to be whole before it is converted.
        std::wstring DecodeParam(const std::string& text)
        {
            return Utf8ToWstring(UrlDecode(text, true));
        }
    }

    bool UrlParts::ParseUrl(const std::string& text)
    {
        // ParseParams only adds to the map, so without this a reused record would keep the
        // parameters of its previous URL.
        clear();
        std::string s = text;

        const std::string::size_type scheme = SchemeEnd(s);
        if (scheme != npos)
        {
            protocol = s.substr(0, scheme);
            s.erase(0, scheme + 1);
            if (s.compare(0, 2, "//") == 0)
                s.erase(0, 2);
        }

        // Cut before the path and the user info, so that a "/" or "@" in a parameter value is not
        // taken for a border.
        const std::string::size_type query = s.find('?');
        if (query != npos)
        {
            ParseParams(s.substr(query + 1));
            s.erase(query);
        }

        const std::string::size_type slash = s.find('/');
        if (slash != npos)
        {
            path = s.substr(slash);
            s.erase(slash);
        }

        // The path is gone by now, so an "@" in it does not count.
        const std::string::size_type at = s.find('@');
        if (at != npos)
        {
            userInfo = s.substr(0, at);
            s.erase(0, at + 1);
        }

        // Comes after the user info is removed: in "u:p@h" the ":" belongs to the user info, and
        // the remaining "h" has no port.
        const std::string::size_type colon = PortSeparator(s);
        if (colon != npos)
        {
            port = s.substr(colon + 1);
            s.erase(colon);
        }

        host = s;
        return true;
    }

    bool UrlParts::ParseUrl(const std::wstring& text)
    {
        return ParseUrl(UnicodeToLocaleString(text));
    }

    bool UrlParts::ParseSipUrl(const std::string& text)
    {
        std::string address = text;
        const std::string::size_type open = text.find('<');
        if (open != npos)
        {
            const std::string::size_type close = text.find('>', open);
            if (close == npos)
                return false;
            address = text.substr(open + 1, close - open - 1);
        }
        // Cuts everything from the first ";" on, so a "?" after it never reaches ParseUrl as a
        // query.
        const std::string::size_type semicolon = address.find(';');
        if (semicolon != npos)
            address.erase(semicolon);
        return ParseUrl(address);
    }

    void UrlParts::ParseParams(const std::string& query)
    {
        ManagedList<std::string> pieces;
        StringParser(query, "&", pieces, false);
        ManagedList<std::string> parts;
        for (const std::string* piece : pieces)
        {
            // The query is split while still encoded and each half decoded afterwards, so an
            // escaped separator stays data: "a=1%262" gives a = "1&2". A name without "=" is
            // stored with an empty value.
            StringParser(*piece, "=", parts, false);
            if (parts.Size() > 2)
                continue;
            params[DecodeParam(*parts[0])] = parts.Size() == 2 ? DecodeParam(*parts[1]) : std::wstring();
        }
    }

    void UrlParts::clear()
    {
        protocol.clear();
        userInfo.clear();
        host.clear();
        port.clear();
        path.clear();
        params.clear();
    }

    bool UrlParts::ParamExist(const std::wstring& name) const
    {
        return params.count(name) != 0;
    }

    std::wstring UrlParts::GetParam(const std::wstring& name, const std::wstring& defaultValue) const
    {
        const auto it = params.find(name);
        return it == params.end() ? defaultValue : it->second;
    }

    std::wstring UrlParts::GetParamThrow(const std::wstring& name) const
    {
        return params.at(name);
    }

    std::wstring UrlParts::operator[](const std::wstring& name) const
    {
        // at() raises for an absent name and works on a const map, where the map's own operator[]
        // would insert and does not compile.
        return params.at(name);
    }
}
