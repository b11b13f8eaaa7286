/*
 * Pins down percent-coding, protocol extraction, URL splitting and query building, mostly with
 * literal input and expected output. The free functions work on narrow or wide text, and wide text
 * is escaped through its UTF-8 bytes. UrlParts keeps protocol, user info, host, port and path as
 * they were written, escapes included, while query names and values are stored decoded and wide.
 * One UrlParts object can be parsed into repeatedly, so several tests check what a later call
 * replaces, keeps or leaves alone.
 */
#include <map>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Utils/UrlCoding.h"
#include "Utils/UrlParts.h"

TEST(UrlTest, Encoding)
{
    // The parameter encoder is the stricter one: it escapes even '-', '.' and '~', which UrlEncode
    // leaves as they are.
    EXPECT_EQ(Utils::EncodeURLParam("a b-c.d"), "a%20b%2Dc%2Ed");
    // The explicit length keeps the leading NUL in the string; a plain literal would convert to an
    // empty one.
    EXPECT_EQ(Utils::EncodeURLParam(std::string("\x00\xFF~", 3)), "%00%FF%7E");
    EXPECT_EQ(Utils::UrlEncode("a b-c.d", false), "a%20b-c.d");
    EXPECT_EQ(Utils::UrlEncode("x/y?z", false), "x/y?z");
    EXPECT_EQ(Utils::UrlEncode("x/y?z", true), "x%2Fy%3Fz");
    // The flag decides only about reserved characters such as '/' and '?'. A percent sign is
    // escaped either way, since otherwise decoding could not tell it from the start of an escape.
    for (bool reserved : {false, true})
    {
        EXPECT_EQ(Utils::UrlEncode("%", reserved), "%25");
        EXPECT_EQ(Utils::UrlEncode("-._~", reserved), "-._~");
    }
    EXPECT_EQ(Utils::UrlEncode("!#$&'()*+,/:;=?@[]", true), "%21%23%24%26%27%28%29%2A%2B%2C%2F%3A%3B%3D%3F%40%5B%5D");
    // U+00E9 is the two UTF-8 bytes C3 A9, so one wide character becomes two escapes.
    EXPECT_EQ(Utils::EncodeURLParam(std::wstring(1, 0xE9)), L"%C3%A9");
    EXPECT_EQ(Utils::UrlEncode(std::wstring(L"\x0416 /"), false), L"%D0%96%20/");
}

TEST(UrlTest, Decoding)
{
    struct Case { std::string in; bool plus; std::string out; };
    // A malformed or cut-off escape stays as text, and decoding goes on right after its '%': in
    // "%4%41" the first '%' and the 4 are kept, then %41 gives A, hence "%4A". The plus flag turns
    // only a literal '+' into a space; a '+' that comes from %2B survives.
    const Case cases[] = {
        {"%4a%4A", false, "JJ"},
        {"100%", false, "100%"},
        {"%4", false, "%4"},
        {"%zz", false, "%zz"},
        {"%%41", false, "%A"},
        {"%4%41", false, "%4A"},
        {"a+b", false, "a+b"},
        {"a+b", true, "a b"},
        {"%2B", false, "+"},
        {"%2B", true, "+"},
        {"%00x", false, std::string("\0x", 2)},
        {"%C3%A9", false, "\xC3\xA9"},
        {"", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utils::UrlDecode(c.in, c.plus), c.out) << c.in;
    EXPECT_EQ(Utils::UrlDecode(std::wstring(L"%C3%A9"), false), std::wstring(1, 0xE9));
}

TEST(UrlTest, Protocol)
{
    // The result is in upper case, the default included. A leading colon counts as an empty
    // protocol, so the default is not used for it.
    EXPECT_EQ(Utils::GetUrlProtocol(L"mailto:x", L"ftp"), L"MAILTO");
    EXPECT_EQ(Utils::GetUrlProtocol(L"x", L"ftp"), L"FTP");
    EXPECT_EQ(Utils::GetUrlProtocol(L":x", L"ftp"), L"");

    // Cutting also removes the separator, be it "://" or a lone ':'. Without a protocol the text
    // stays whole and the default is returned.
    std::wstring url = L"s://h/p";
    EXPECT_EQ(Utils::CutUrlProtocol(url, L"d"), L"S");
    EXPECT_EQ(url, L"h/p");
    url = L"sip:a";
    EXPECT_EQ(Utils::CutUrlProtocol(url, L"d"), L"SIP");
    EXPECT_EQ(url, L"a");
    url = L"plain";
    EXPECT_EQ(Utils::CutUrlProtocol(url, L"d"), L"D");
    EXPECT_EQ(url, L"plain");
}

TEST(UrlTest, ParseUrl)
{
    struct Case { std::string url, protocol, userInfo, host, port, path; };
    // A lone colon can be read two ways: "name:81" gives protocol name and host 81, while
    // "h.d:81/p" gives host h.d and port 81. Colons inside square brackets belong to the host, and
    // a slash after '?' does not start a path.
    const Case cases[] = {
        {"s://u@h:81/p/q?a=1&b=%20", "s", "u", "h", "81", "/p/q"},
        {"h.d:81/p", "", "", "h.d", "81", "/p"},
        {"name:81", "name", "", "81", "", ""},
        {"http://a.b:8/x", "http", "", "a.b", "8", "/x"},
        {"s://h?x=/y", "s", "", "h", "", ""},
        {"[::1]:80", "", "", "[::1]", "80", ""},
        {"[::1]", "", "", "[::1]", "", ""},
        {"http://u@[fe80::1%25en0]:8080/p", "http", "u", "[fe80::1%25en0]", "8080", "/p"},
        {"http://[::1]/p", "http", "", "[::1]", "", "/p"},
        {"", "", "", "", "", ""},
        {"%zz://%00@h", "%zz", "%00", "h", "", ""},
    };
    for (const Case& c : cases)
    {
        Utils::UrlParts parts;
        // Planted so that the last check shows each parse dropping old parameters, even for an
        // empty URL.
        parts.params[L"stale"] = L"x";
        EXPECT_TRUE(parts.ParseUrl(c.url));
        EXPECT_EQ(parts.protocol, c.protocol) << c.url;
        EXPECT_EQ(parts.userInfo, c.userInfo) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
        EXPECT_FALSE(parts.ParamExist(L"stale")) << c.url;
    }
}

TEST(UrlTest, QueryParameters)
{
    Utils::UrlParts parts;
    parts.ParseUrl("s://u@h:81/p/q?a=1&b=%20");
    EXPECT_EQ(parts.params, (std::map<std::wstring, std::wstring>{{L"a", L"1"}, {L"b", L" "}}));

    // A name without '=' gets an empty value, and the later a=5 replaces it. The piece with two
    // '=' yields no entry, and the empty pieces after the last '&' collapse into one entry with an
    // empty name.
    parts.ParseUrl("s://h?a&b=2&c=3=4&a=5&&");
    EXPECT_EQ(parts.params, (std::map<std::wstring, std::wstring>{{L"", L""}, {L"a", L"5"}, {L"b", L"2"}}));

    // Names are decoded like values, and '+' means a space here.
    parts.ParseUrl("s://h?x=/y&n%C3%A9=a+b%2B&z=%00");
    EXPECT_EQ(parts[L"x"], L"/y");
    EXPECT_EQ(parts.GetParam(L"n\x00E9", L"-"), L"a b+");
    EXPECT_EQ(parts.GetParamThrow(L"z"), std::wstring(1, L'\0'));
    EXPECT_EQ(parts.GetParam(L"absent", L"-"), L"-");
    EXPECT_THROW(parts.GetParamThrow(L"absent"), std::out_of_range);
    // Unlike std::map, indexing by an absent name throws instead of inserting an entry.
    EXPECT_THROW(parts[L"absent"], std::out_of_range);

    // ParseParams adds to the parameters already held, so x from the parse before is still there.
    parts.ParseParams("more=1");
    EXPECT_TRUE(parts.ParamExist(L"more"));
    EXPECT_TRUE(parts.ParamExist(L"x"));
}

TEST(UrlTest, WideUrlGoesThroughTheLocaleEncoding)
{
    Utils::UrlParts parts;
    EXPECT_TRUE(parts.ParseUrl(std::wstring(L"s://h\x00E9/p?k=%C3%A9")));
    EXPECT_EQ(parts.host, "h\xC3\xA9");  // the tests' locale is UTF-8
    EXPECT_EQ(parts[L"k"], std::wstring(1, 0xE9));
}

TEST(UrlTest, SipAddresses)
{
    Utils::UrlParts parts;
    // The address is taken from between the angle brackets, and what follows ';' does not reach
    // the host.
    EXPECT_TRUE(parts.ParseSipUrl("Name <sip:u@h;transport=tcp>"));
    EXPECT_EQ(parts.protocol, "sip");
    EXPECT_EQ(parts.userInfo, "u");
    EXPECT_EQ(parts.host, "h");

    EXPECT_FALSE(parts.ParseSipUrl("Name <sip:v@w"));
    EXPECT_EQ(parts.userInfo, "u");  // untouched

    // Without brackets the whole text is the address; here the ';' ends the port.
    EXPECT_TRUE(parts.ParseSipUrl("sip:v@w:5060;lr"));
    EXPECT_EQ(parts.host, "w");
    EXPECT_EQ(parts.port, "5060");
}

TEST(UrlTest, BuildingQueries)
{
    EXPECT_EQ(Utils::MakeEncodedParams(std::map<std::string, std::string>()), "");
    // Parameters come out in the map's key order, and values go through the strict encoding that
    // escapes the dot.
    EXPECT_EQ(Utils::MakeEncodedParams(std::map<std::string, std::string>{{"b", "2 3"}, {"a", "x.y"}}),
              "?a=x%2Ey&b=2%203");
    EXPECT_EQ(Utils::MakeURL("s://h/p?q=1", std::map<std::string, std::string>{{"a", "1"}}), "s://h/p?q=1?a=1");
    EXPECT_EQ(Utils::MakeURL(std::wstring(L"s://h"), std::map<std::wstring, std::wstring>{{L"k", std::wstring(1, 0xE9)}}),
              L"s://h?k=%C3%A9");
}
