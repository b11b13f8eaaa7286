#pragma once
// A URL (or a SIP address) split into its parts. The text fields keep the bytes of the parsed
// text undecoded; only the query parameters are percent-decoded (UTF-8, "+" as a space).
// ParseUrl accepts any text: what does not look like a part is simply not taken as one. An IPv6
// host in brackets keeps its colons ("[::1]:80" gives host "[::1]", port "80"). A value type
// without synchronisation.

#include <map>
#include <string>

namespace Utils
{
    struct UrlParts
    {
        std::string protocol;  // the scheme as written, without ":"
        std::string userInfo;  // the text before "@" in the authority
        std::string host;
        std::string port;      // the text after the last ":" of the authority
        std::string path;      // from the first "/" after the authority up to the query
        std::map<std::wstring, std::wstring> params;  // the last occurrence of a name wins

        // Always true.
        bool ParseUrl(const std::string& text);
        bool ParseUrl(const std::wstring& text);  // through the locale's narrow encoding
        // "Name <sip:u@h;transport=tcp>": the address between "<" and the next ">" (or the whole
        // text without "<"), without its ";" parameters. False, the record untouched, for a "<"
        // without a later ">".
        bool ParseSipUrl(const std::string& text);
        // Adds the pairs of a query (without "?"); pieces with more than one "=" are skipped.
        void ParseParams(const std::string& query);
        void clear();

        bool ParamExist(const std::wstring& name) const;
        std::wstring GetParam(const std::wstring& name, const std::wstring& defaultValue) const;
        // An absent name raises std::out_of_range.
        std::wstring GetParamThrow(const std::wstring& name) const;
        std::wstring operator[](const std::wstring& name) const;
    };
}
