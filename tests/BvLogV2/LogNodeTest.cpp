/*
 * Checks log nodes through a private root whose single direction captures records. Log objects are
 * handles: copies share a node, and children hang below their parent by name. The tests follow a
 * node from its naming and first mask through formatting and level changes to the texts written
 * when handles go away, including parents that go before their children. Most tests clear the
 * captures after building their nodes, because construction itself writes records. The death tests
 * at the end cover misuse that ends the process.
 */
#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "BvLogV2/BvLogPath.h"
#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/LogLevels.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogRoot.h"
#include "LogTestHelpers.h"

namespace
{
    using BvLogTest::W;
    using BvLogV2::Log;

    // Counts how often the log formats it.
    struct Counted
    {
        static std::atomic<int> formatted;
    };
    std::atomic<int> Counted::formatted{0};
}

template<class Char>
struct fmt::formatter<Counted, Char> : fmt::formatter<int, Char>
{
    // Parsing comes from the int formatter. The output is a constant 7, so a test can check both
    // the text and how many times formatting took place.
    template<class Ctx>
    auto format(const Counted&, Ctx& ctx) const
    {
        ++Counted::formatted;
        return fmt::formatter<int, Char>::format(7, ctx);
    }
};

namespace
{
    // A level lookup that knows one path.
    BvLogV2::LevelMaskFn OnePath(const std::string& path, unsigned mask)
    {
        // make_optional with a false condition gives an empty optional, which means that the path
        // has no configured mask and inherits its parent's.
        return [path, mask](const BvLogV2::Path& p) { return boost::make_optional(p.FullName() == path, mask); };
    }

    class LogNodeTest : public ::testing::Test
    {
    protected:
        // "<tag>|<text>" of every record of the path, in order.
        std::vector<std::wstring> Of(const std::string& path) const
        {
            std::vector<std::wstring> res;
            for (const BvLogV2::LogRecord& r : cap.formatter->m_records)
                if (r.m_path == path)
                    res.push_back(W(r.m_tag) + L"|" + r.m_text);
            return res;
        }

        BvLogTest::CaptureRoot cap;
        const BvLogV2::Tag& info = *BvLogV2::g_info;
    };
}

TEST_F(LogNodeTest, TheRootsFirstRecordsAreTheSwitchAndTheRootNode)
{
    const auto& records = cap.formatter->m_records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].m_path, "R");
    EXPECT_EQ(records[0].m_tag, "LogInfo");
    // Searching backwards from position 0 is a test for a prefix; whatever follows the device name
    // is not compared.
    EXPECT_EQ(records[0].m_text.rfind(L"Log directins switch\nbefore:\n\nafter:\nid 'cap'; formatter CaptureFormatter; "
                                      L"device CaptureDevice", 0),
              0u)
        << records[0].m_text;
    EXPECT_EQ(records[1].m_path, "R");
    // The text holds the address of the handle itself, so it has to be built at run time.
    EXPECT_EQ(records[1].m_text,
              W(fmt::format("ctor({}), lev '32]' inherited", static_cast<const void*>(&cap.R()))));
    // LogInfo is level 6, the sixth bit of a mask.
    EXPECT_EQ(records[1].m_level, 6);
    EXPECT_EQ(cap.R().FullName(), "R");
}

TEST_F(LogNodeTest, ASecondUniqueNameGetsAGeneratedOne)
{
    Log parent(cap.R(), "P");
    Log a(parent, "A");
    // Clearing here makes the name conflict the first record of R.P; the message goes to the
    // parent's path, not to the new child's.
    cap.Clear();
    Log b(parent, "A");
    EXPECT_EQ(a.FullName(), "R.P.A");
    EXPECT_EQ(b.FullName(), "R.P.A_err-0");
    ASSERT_FALSE(Of("R.P").empty());
    EXPECT_EQ(Of("R.P")[0], L"LogError|Unique name 'A' conflict, use 'A_err-0' instead");
}

// The counter belongs to the parent and not to the name: x, y, x and an empty name take 0, 1, 2
// and 3, the empty one under the base name log. The unique name that collides with y-1 draws the
// next number, 4, from the same counter. Another parent starts at 0 again.
TEST_F(LogNodeTest, GeneratedNamesShareOneCounterPerParent)
{
    Log parent(cap.R(), "P");
    Log x0(parent, "x", true);
    Log y1(parent, "y", true);
    Log x2(parent, "x", true);
    Log log3(parent, "", true);
    Log clash(parent, "y-1");  // a unique name that a generated child has
    Log other(cap.R(), "Q");
    Log q0(other, "x", true);
    EXPECT_EQ(x0.FullName(), "R.P.x-0");
    EXPECT_EQ(y1.FullName(), "R.P.y-1");
    EXPECT_EQ(x2.FullName(), "R.P.x-2");
    EXPECT_EQ(log3.FullName(), "R.P.log-3");
    EXPECT_EQ(clash.FullName(), "R.P.y-1_err-4");
    EXPECT_EQ(q0.FullName(), "R.Q.x-0");
}

TEST_F(LogNodeTest, NewNodesTakeTheConfiguredMaskOrTheParents)
{
    // 0x7F covers levels 1 to 7, so a child made now starts with level 8 off.
    cap.R().SetLevel(0x7F, false);
    Log inherited(cap.R(), "I");
    EXPECT_FALSE(inherited.Active(8));
    EXPECT_TRUE(inherited.Active(7));
    // Only R.C has an entry, 0x3F, or levels 1 to 6. The node is created after this call and takes
    // the entry instead of its parent's mask.
    cap.root->SetLevelMask(OnePath("R.C", 0x3F));
    Log configured(cap.R(), "C");
    EXPECT_TRUE(configured.Active(6));
    EXPECT_FALSE(configured.Active(7));
    EXPECT_EQ(Of("R.I").at(0), W(fmt::format("LogInfo|ctor({}), lev 'Info]' inherited", static_cast<void*>(&inherited))));
    EXPECT_EQ(Of("R.C").at(0),
              W(fmt::format("LogInfo|ctor({}), lev 'LogInfo]' from config", static_cast<void*>(&configured))));
    // SetLevelMask re-applied the tree: "R" has no entry, so it is all ones again.
    EXPECT_TRUE(cap.R().Active(32));
}

TEST_F(LogNodeTest, FormatsAndVerbatimTexts)
{
    Log n(cap.R(), "N");
    cap.Clear();
    n.Add(info, "{} {} {} {} {}", 42, true, std::string("s"), std::string_view("v"), "arr");
    // A narrow argument inside a wide format is widened byte by byte, so the two bytes C3 A9 turn
    // into two characters. The narrow format further down is decoded as a whole instead and gives
    // a single one.
    n.Add(info, L"{} {} {} {}", std::string("n\xC3\xA9"), L"w", false, -1);
    n.Add(info, L"{}", std::wstring(L"wide"));
    // Without arguments a text is not treated as a format, so lone braces, and even an invalid
    // field such as {x}, are written as they are.
    n.Add(info, "{}");
    n.Add(info, L"{x}");
    n.Put("a{}b", info);
    n.Add(info, "caf\xC3\xA9 {}", 1);  // narrow texts are read in the locale's encoding
    n.PutRecord(info, L"direct", Log::PutMode::Force);
    const std::vector<std::wstring> expected = {
        L"Info|42 true s v arr", L"Info|n\u00C3\u00A9 w false -1", L"Info|wide", L"Info|{}", L"Info|{x}",
        L"Info|a{}b", L"Info|caf\u00E9 1", L"Info|direct",
    };
    EXPECT_EQ(Of("R.N"), expected);
}

TEST_F(LogNodeTest, AFormatThatDoesNotFitItsArgumentsBecomesALogError)
{
    Log n(cap.R(), "N");
    cap.Clear();
    // The exception from the formatting does not reach the caller; a LogError record with the
    // original format and the number of arguments takes the place of the text.
    n.Add(info, "a {} {}", 1);
    n.Add(info, L"b {:d}", L"x");
    n.Add(info, "c {");
    const std::vector<std::wstring> expected = {
        L"LogError|Unable to format string 'a {} {}' for 1 args",
        L"LogError|Unable to format string 'b {:d}' for 1 args",
        L"Info|c {",  // no arguments: verbatim
    };
    EXPECT_EQ(Of("R.N"), expected);

    // The error record is subject to the node's mask like any other.
    n.SetLevel(BvLogV2::LevelToMask(2) | 0x40, false);
    cap.Clear();
    // The mask is 0x43, levels 1, 2 and 7. Important is level 1 and passes, so formatting is tried
    // and fails; the resulting LogError is level 3, which is off, and nothing is written.
    n.Add(*BvLogV2::g_important, "a {} {}", 1);
    EXPECT_TRUE(Of("R.N").empty());
}

// The tag is checked before the arguments are formatted, so a switched-off call costs no
// formatting. The counter proves this; an empty capture alone would not.
TEST_F(LogNodeTest, AnOffTagIsNeitherFormattedNorWritten)
{
    Log n(cap.R(), "N");
    // Levels 1 to 6 stay on, so Info at 7 is off while LogInfo at 6 still passes in the last part
    // of the test.
    n.SetLevel(0x3F, false);
    cap.Clear();
    Counted::formatted = 0;
    n.Add(info, "{}", Counted());
    n.Add(info, L"{}", Counted());
    n.Put("x", info);
    n.PutRecord(info, L"x", Log::PutMode::IfActive);
    n.Output(info) << "x";
    EXPECT_EQ(Counted::formatted, 0);
    EXPECT_TRUE(Of("R.N").empty());
    EXPECT_FALSE(n.Output(info).IsActive());

    n.Add(*BvLogV2::g_logInfo, "{}", Counted());
    EXPECT_EQ(Counted::formatted, 1);
    EXPECT_EQ(Of("R.N"), std::vector<std::wstring>{L"LogInfo|7"});
}

TEST_F(LogNodeTest, HandleAndNodeDestructionTexts)
{
    auto n = std::make_unique<Log>(cap.R(), "N");
    // Copying a handle creates no new node, which is why the first destructor text reports one
    // copy remaining and the second is the plain one.
    auto copy = std::make_unique<Log>(*n);
    cap.Clear();
    copy.reset();
    EXPECT_EQ(Of("R.N"), std::vector<std::wstring>{L"LogInfo|dtor: 1 copy remains + no children"});
    cap.Clear();
    n.reset();
    EXPECT_EQ(Of("R.N"), std::vector<std::wstring>{L"LogInfo|dtor"});
}

TEST_F(LogNodeTest, AParentDiesBeforeItsChildrenWithAnError)
{
    auto parent = std::make_unique<Log>(cap.R(), "N");
    auto child = std::make_unique<Log>(*parent, "C");
    cap.Clear();
    // This is the last handle of R.N while R.N.C still has one. Detaching is not allowed by
    // default, so the text is an Error with the subtree listed.
    parent.reset();
    ASSERT_EQ(Of("R.N").size(), 1u);
    EXPECT_EQ(Of("R.N")[0], L"Error|dtor: 0 copy remains + 1 children\n"
                            L"N                    = 32]\n"
                            L"    C                = 32]");
    // The detached node stays in the tree until its last child goes, then goes with it.
    EXPECT_EQ(cap.R().ListTree(false), "R                    = 32]\nR.N                  = 32]\nR.N.C                = 32]");
    cap.Clear();
    // The child's end also releases the detached parent node, which only now writes its plain
    // destructor text, and both leave the tree.
    child.reset();
    EXPECT_EQ(Of("R.N.C"), std::vector<std::wstring>{L"LogInfo|dtor"});
    EXPECT_EQ(Of("R.N"), std::vector<std::wstring>{L"LogInfo|dtor"});
    EXPECT_EQ(cap.R().ListTree(true), "R                    = 32]");
}

TEST_F(LogNodeTest, OtherHandlesOrAllowedDetachGiveTheShortForm)
{
    auto parent = std::make_unique<Log>(cap.R(), "N");
    Log second(*parent);
    Log a(*parent, "A");
    Log b(*parent, "B");
    Log c(*parent, "C");
    cap.Clear();
    // Another handle keeps the node in use, so this is no detach and LogInfo is enough. With three
    // children, two names are listed and dots stand for the rest.
    parent.reset();
    EXPECT_EQ(Of("R.N"), std::vector<std::wstring>{L"LogInfo|dtor: 1 copy remains + 3 children\nA\nB\n..."});

    // Here the last handle goes while a child lives, yet the node was created with detaching
    // allowed, so the same short LogInfo form is used instead of an Error.
    auto allowed = std::make_unique<Log>(cap.R(), "D", false, BvLogV2::ChildrenDetach::Allowed);
    Log d1(*allowed, "d1");
    cap.Clear();
    allowed.reset();
    EXPECT_EQ(Of("R.D"), std::vector<std::wstring>{L"LogInfo|dtor: 0 copy remains + 1 children\nd1"});
}

TEST_F(LogNodeTest, StreamsSurviveMaskChangesAndTheirNode)
{
    auto n = std::make_unique<Log>(cap.R(), "N");
    {
        // Whether the stream is active is settled when it is opened. Its text is collected and
        // written when the stream is destroyed at the end of this block, even though the mask is 0
        // by then.
        BvLogV2::Stream s = n->Output(info);
        n->SetLevel(0, true);
        s << "after " << 1;
    }
    EXPECT_EQ(Of("R.N").back(), L"Info|after 1");

    n->SetLevel(0xFF, true);
    // The stream lives on the heap so that it can outlast the last handle of its node.
    auto stream = std::make_unique<BvLogV2::Stream>(n->Output(info));
    *stream << L"outlived";
    n.reset();
    // Clearing after the handle is gone drops its destructor text, which leaves the stream's
    // record as the only one.
    cap.Clear();
    stream.reset();
    EXPECT_EQ(Of("R.N"), std::vector<std::wstring>{L"Info|outlived"});
}

TEST_F(LogNodeTest, SetLevelLogsUnderTheOldMaskAndReachesTheSubtree)
{
    Log n(cap.R(), "N");
    Log c(n, "C");
    Log g(c, "G");
    cap.Clear();
    // The announcement is a LogInfo record, level 6. The new mask 0x1F ends at level 5, so the
    // record shows only because it is written before the change.
    n.SetLevel(0x1F, true);
    EXPECT_EQ(Of("R.N"), std::vector<std::wstring>{L"LogInfo|Set level 'Warning]' recursive"});
    EXPECT_FALSE(g.Active(6));
    cap.Clear();
    n.SetLevel(0xFF, false);  // LogInfo is off under the old mask: no text
    EXPECT_TRUE(Of("R.N").empty());
    EXPECT_TRUE(n.Active(8));
    EXPECT_FALSE(c.Active(8));

    // A configured value of a child replaces the inherited one and passes to its own subtree.
    cap.root->SetLevelMask(OnePath("R.N.C", 0x3));
    EXPECT_TRUE(n.Active(32));
    EXPECT_FALSE(c.Active(3));
    EXPECT_FALSE(g.Active(3));
    EXPECT_TRUE(g.Active(2));
    // The third argument makes configured masks count, and the result tells whether the node
    // itself had one. R.N has none and takes 0x1; R.N.C has one and keeps 0x3, so its level 2
    // stays on.
    EXPECT_FALSE(n.DoSetLevel(0x1, true, true));
    EXPECT_TRUE(c.Active(2));
    // Without the configured masks the given 0x7F is taken, and the result is false although R.N.C
    // has an entry.
    EXPECT_FALSE(c.DoSetLevel(0x7F, false, false));  // not recursive: G keeps its mask
    EXPECT_EQ(n.ListTree(true), "N                    = Important]\n"
                                "    C                = Info]\n"
                                "        G            = Error]");
    EXPECT_TRUE(c.DoSetLevel(0x7F, false, true));  // the configured value wins
    EXPECT_FALSE(c.Active(3));
}

using LogNodeDeathTest = LogNodeTest;

// EXPECT_DEATH runs its statement in a child process and matches the error output there, so the
// node is still usable on the next line.
TEST_F(LogNodeDeathTest, MisuseIsFatal)
{
    Log n(cap.R(), "N");
    EXPECT_DEATH(n.Active(0), "level > 0");
    EXPECT_DEATH(n.Active(-1), "level > 0");
    EXPECT_DEATH(n.Add(info, static_cast<const char*>(nullptr)), "pMsg != nullptr");
    EXPECT_DEATH(n.Add(info, static_cast<const wchar_t*>(nullptr), 1), "pMsg != nullptr");
    EXPECT_DEATH(n.Put(nullptr, info), "pData != 0");
    // An empty name is accepted only for generated names, where a base name is filled in.
    EXPECT_DEATH(Log(n, ""), "!origName.empty\\(\\)");
}

// A dot would be taken for a path separator, and control characters and bytes outside ASCII are
// refused too. The message repeats the name as hex bytes, so an unprintable one can still be
// recognised: a, tab, b gives 61 09 62.
TEST_F(LogNodeDeathTest, BadNamesAreFatal)
{
    EXPECT_DEATH(Log(cap.R(), "a.b"), "Bad log name 'a.b' \\(61 2e 62\\)");
    EXPECT_DEATH(Log(cap.R(), "a\tb"), "Bad log name 'a.b' \\(61 09 62\\)");
    EXPECT_DEATH(Log(cap.R(), "\xC3\xA9"), "Bad log name '.*' \\(c3 a9\\)");
    EXPECT_DEATH(Log(*cap.root, ""), "Bad log name '' \\(\\)");
}

TEST_F(LogNodeDeathTest, AHandleUsedAfterItsDestructorIsFatal)
{
    // Raw storage keeps the memory in place after the destructor has been called by hand, so the
    // next use meets the dead handle's mark. A normal local would be destroyed a second time at
    // the end of the scope.
    alignas(Log) unsigned char storage[sizeof(Log)];
    Log* p = new (storage) Log(cap.R(), "N");
    p->~Log();
    EXPECT_DEATH(p->Active(1), "Log node\\(0x[0-9a-f]+\\) is dead");
}

TEST_F(LogNodeDeathTest, DetachedChildrenEndTheProcessWhenTheRootSaysSo)
{
    cap.root->SetFailOnDetachedChildren(true);
    auto parent = std::make_unique<Log>(cap.R(), "N");
    Log child(*parent, "C");
    // The reset happens in the child process only. Here the parent is still held, and at the end
    // of the scope the child goes first, as locals are destroyed in reverse order.
    EXPECT_DEATH(parent.reset(), "BvLog detached children, node R.N; dtor: 0 copy remains \\+ 1 children");
    cap.root->SetFailOnDetachedChildren(false);
}
