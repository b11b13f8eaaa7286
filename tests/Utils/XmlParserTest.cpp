#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Utils/LexicalCast.h"
#include "Utils/XmlParser.h"
#include "JsonTestHelpers.h"

using Utils::XmlParser;

namespace
{
    const std::wstring c_doc = L"<r a='1' b='x'><c>5</c><c>6</c><d/></r>";

    std::wstring Missing(const std::function<void ()>& f)
    {
        return JsonTest::ErrorText<XmlParser::XmlParserException>(f);
    }

    // A root named by 'nameLength' letters with 'children' empty children, named c0, c1, ...
    // when 'distinct', else all c.
    std::wstring LongRoot(std::size_t nameLength, int children, bool distinct = true)
    {
        const std::wstring name(nameLength, L'n');
        std::wstring text = L"<" + name + L">";
        for (int i = 0; i < children; ++i)
            text += L"<c" + (distinct ? std::to_wstring(i) : std::wstring()) + L"/>";
        return text + L"</" + name + L">";
    }

    long HighWaterKb()
    {
        char buffer[4096];
        const int fd = ::open("/proc/self/status", O_RDONLY);
        const ssize_t n = fd >= 0 ? ::read(fd, buffer, sizeof(buffer) - 1) : -1;
        if (fd >= 0)
            ::close(fd);
        if (n <= 0)
            return -1;
        buffer[n] = 0;
        const char* line = std::strstr(buffer, "VmHWM:");
        return line != nullptr ? std::atol(line + 6) : -1;
    }

    // How much the peak resident memory grows while 'f' runs, in bytes, measured in a child
    // process whose peak is first reset to its current size; -1 when it cannot be measured, -2
    // when 'f' returns false.
    long PeakGrowth(const std::function<bool()>& f)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            long growth = -1;
            const int reset = ::open("/proc/self/clear_refs", O_WRONLY);
            if (reset >= 0 && ::write(reset, "5", 1) == 1)
            {
                const long before = HighWaterKb();
                const bool ok = f();
                const long after = HighWaterKb();
                if (!ok)
                    growth = -2;
                else if (before > 0 && after > 0)
                    growth = (after - before) * 1024;
            }
            if (::write(fds[1], &growth, sizeof(growth)) != sizeof(growth))
                ::_exit(1);
            ::_exit(0);
        }
        ::close(fds[1]);
        long growth = -1;
        if (pid < 0 || ::read(fds[0], &growth, sizeof(growth)) != sizeof(growth))
            growth = -1;
        ::close(fds[0]);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        return growth;
    }

    // 'depth' nested elements <e><e>...</e></e>.
    std::wstring Nested(int depth)
    {
        std::wstring text;
        for (int i = 0; i < depth; ++i)
            text += L"<e>";
        for (int i = 0; i < depth; ++i)
            text += L"</e>";
        return text;
    }
}

TEST(XmlParserTest, NodesAreDottedPathsInDocumentOrder)
{
    const XmlParser xml(c_doc);
    EXPECT_TRUE(xml.ParseOk());
    EXPECT_EQ(xml.ParseStatus(), L"No error");
    EXPECT_EQ(xml.ListNodes(), (std::vector<std::wstring>{L"r", L"r.c", L"r.c", L"r.d"}));
    EXPECT_EQ(xml[L"r.c"].AsInt(), 5);
    EXPECT_EQ(xml[L"r.c"].AsUInt(), 5u);
    EXPECT_DOUBLE_EQ(xml[L"r.c"].AsDouble(), 5.0);
    EXPECT_FALSE(xml.NodeExists(L"c"));
    EXPECT_TRUE(xml.NodeExists(L"r.d"));
    EXPECT_EQ(Missing([&]() { xml[L"c"]; }), L"Node c does not exist.");

    const XmlParser deeper(L"<a><b><c x='1'/></b><b2/></a><!-- gone --><?pi gone?>");
    EXPECT_EQ(deeper.ListNodes(), (std::vector<std::wstring>{L"a", L"a.b", L"a.b.c", L"a.b2"}));

    const XmlParser alternating(L"<r><a><x/></a><b><x/></b><a><x/><\u00E9/></a></r>");
    EXPECT_EQ(alternating.ListNodes(), (std::vector<std::wstring>{L"r", L"r.a", L"r.a.x", L"r.b", L"r.b.x", L"r.a",
                                                                  L"r.a.x", L"r.a.\u00E9"}));

    std::wstring many = L"<r>";
    std::vector<std::wstring> expected{L"r"};
    for (int i = 0; i < 40; ++i)
    {
        many += L"<c" + std::to_wstring(i % 20) + L"/>";
        expected.push_back(L"r.c" + std::to_wstring(i % 20));
    }
    EXPECT_EQ(XmlParser(many + L"</r>").ListNodes(), expected);
}

TEST(XmlParserTest, Attributes)
{
    const XmlParser xml(c_doc);
    const XmlParser::Node& r = xml[L"r"];
    EXPECT_EQ(r.ListAttributes(), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(r[L"a"].AsInt(), 1);
    EXPECT_EQ(r[L"a"].AsUnsigned(), 1u);
    EXPECT_EQ(r[L"b"].AsString(), L"x");
    EXPECT_THROW(r[L"b"].AsInt(), BadLexicalCast);
    EXPECT_TRUE(r.AttrExists(L"b"));
    EXPECT_FALSE(r.AttrExists(L"B"));
    EXPECT_EQ(Missing([&]() { r[L"z"]; }), L"Attribute z does not exist.");

    const XmlParser flags(L"<f t='t' y='yes' n='False'/>");
    EXPECT_TRUE(flags[L"f"][L"t"].AsBool());
    EXPECT_FALSE(flags[L"f"][L"n"].AsBool());
    EXPECT_THROW(flags[L"f"][L"y"].AsBool(), BadLexicalCast);
}

TEST(XmlParserTest, ElementText)
{
    struct Case { std::wstring xml; std::wstring value; };
    const Case cases[] = {
        {L"<e>x<c/>y</e>", L"x"},
        {L"<e><c/>y</e>", L"y"},
        {L"<e><![CDATA[a<b]]></e>", L"a<b"},
        {L"<e>&lt;&amp;&#x41;</e>", L"<&A"},
        {L"<e>  <c>in</c>  </e>", L""},
        {L"<e>\x00E9\x4E2D</e>", L"\x00E9\x4E2D"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XmlParser(c.xml)[L"e"].AsString(), c.value) << c.xml;
}

TEST(XmlParserTest, Rendering)
{
    EXPECT_EQ(XmlParser(L"<r a='1'>t</r>")[L"r"].ToString(), L"<r\n\t\ta=\"1\">\n\tt\n</r>");
    EXPECT_EQ(XmlParser(L"<r a='1'/>")[L"r"].ToString(), L"<r\n\t\ta=\"1\"/>");
    EXPECT_EQ(XmlParser(L"<r/>")[L"r"].ToString(), L"<r/>");
    EXPECT_EQ(XmlParser(L"<r><c/></r>").ToString(), L"<r/>\n<r.c/>\n");
}

TEST(XmlParserTest, BrokenInputGivesWhatWasBuiltAndAStatus)
{
    const XmlParser empty(L"");
    EXPECT_TRUE(empty.ListNodes().empty());
    EXPECT_FALSE(empty.ParseOk());

    const XmlParser cut(L"<r><c>1</c><d>");
    EXPECT_FALSE(cut.ParseOk());
    EXPECT_EQ(cut.ListNodes(), (std::vector<std::wstring>{L"r", L"r.c", L"r.d"}));

    const XmlParser mismatch(L"<r><c></x></r>");
    EXPECT_FALSE(mismatch.ParseOk());
    EXPECT_EQ(mismatch.ParseStatus(), L"Start-end tags mismatch");
}

// The distinct element paths are bounded by the length of the text: a long root name with many
// differently named children is listed up to the budget and refused there.
TEST(XmlParserTest, ElementPathsStayWithinTheirBudget)
{
    const std::wstring text = LongRoot(20000, 5000);
    const std::size_t budget = XmlParser::PathBudget(text.size());
    const XmlParser xml(text);
    EXPECT_FALSE(xml.ParseOk());
    EXPECT_EQ(xml.ParseStatus(), L"Element paths longer than " + std::to_wstring(budget) + L" characters in all");
    const std::vector<std::wstring> nodes = xml.ListNodes();
    ASSERT_GT(nodes.size(), 2u);
    ASSERT_LT(nodes.size(), 5001u);
    EXPECT_EQ(nodes[1], std::wstring(20000, L'n') + L".c0");
    std::size_t total = 0;
    for (const std::wstring& name : nodes)
        total += name.size();
    EXPECT_LE(total, budget);
    // The next child's path was the one that did not fit.
    EXPECT_GT(total + 20000 + 1 + 1 + std::to_wstring(nodes.size() - 1).size(), budget);

    // Repeated paths are kept once and cost nothing more: the same children all named alike fit.
    const XmlParser same(LongRoot(20000, 5000, false));
    EXPECT_TRUE(same.ParseOk());
    EXPECT_EQ(same.ListNodes().size(), 5001u);

    // A dotted element name that spells a path met before gives that path.
    const XmlParser dotted(L"<a><b><c/></b><b.c x='1'/></a>");
    EXPECT_EQ(dotted.ListNodes(), (std::vector<std::wstring>{L"a", L"a.b", L"a.b.c", L"a.b.c"}));
    EXPECT_TRUE(dotted.ParseOk());
}

// Reading the hostile documents costs memory of a small multiple of their text (the wide text's
// bytes) and a fixed share of the allocator's and the sanitizers' own (whole pages and arenas the
// first large blocks take, which vary a little from run to run), not of their elements times their
// path lengths (hundreds of megabytes).
TEST(XmlParserTest, LongNamesAreReadInMemoryLinearInTheText)
{
    for (const std::size_t nameLength : {20000, 40000})
    {
        const std::wstring text = LongRoot(nameLength, 5000);
        const long textBytes = static_cast<long>(text.size() * sizeof(wchar_t));
        const long growth = PeakGrowth([&]() { return !XmlParser(text).ParseOk(); });
        ASSERT_NE(growth, -2) << "the document was read whole";
        ASSERT_GE(growth, 0) << "peak resident memory not measured";
        constexpr long c_fixedShare = 4L << 20;
        EXPECT_LE(growth, 20 * textBytes + c_fixedShare) << nameLength;
        std::printf("[ info     ] name of %zu characters: text %ld bytes, peak grew by %ld bytes\n", nameLength,
                    textBytes, growth);
    }
}

TEST(XmlParserTest, HostileDocuments)
{
    // Deep nesting: nothing recurses; levels past the limit are not listed.
    const XmlParser deep(Nested(100000));
    EXPECT_FALSE(deep.ParseOk());
    EXPECT_EQ(deep.ParseStatus(), L"Elements nested deeper than 256 levels");
    ASSERT_EQ(deep.ListNodes().size(), 256u);
    EXPECT_EQ(deep.ListNodes().back().size(), 256u * 2 - 1);
    EXPECT_TRUE(XmlParser(Nested(256)).ParseOk());

    // Entities declared in a document type are never expanded.
    const XmlParser laughs(L"<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;'>]><r>&b;&b;</r>");
    EXPECT_EQ(laughs[L"r"].AsString(), L"&b;&b;");
    const XmlParser external(L"<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><r>&x;</r>");
    EXPECT_EQ(external[L"r"].AsString(), L"&x;");

    // NUL characters end the document where they stand.
    const XmlParser nul(std::wstring(L"<r><c>1\0</c></r>", 17));
    EXPECT_FALSE(nul.ParseOk());
    EXPECT_EQ(nul.ListNodes(), (std::vector<std::wstring>{L"r", L"r.c"}));
}

TEST(XmlParserTest, EscapeXml)
{
    const std::wstring text = L"\"&'<>\t\x01\r\nok";
    EXPECT_EQ(Utils::EscapeXml(text, true), L"&quot;&amp;&apos;&lt;&gt;\r\nok");
    EXPECT_EQ(Utils::EscapeXml(text, false), L"&quot;&amp;&apos;&lt;&gt;\t\x01\r\nok");
}
