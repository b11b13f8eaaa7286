/*
 * Checks a list of pointers that may own its objects, and the splitting of text into such a list.
 * Tracked objects write their id to an outside vector when destroyed, which shows what the list
 * deleted, how often and in what order. The two constructor flags govern ownership and null
 * entries; without them the list owns its objects and refuses null. Broken preconditions must end
 * the process with the text of the failed assertion.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils/ManagedList.h"
#include "Utils/StringParser.h"
#include "UtilsTestHelpers.h"

using UtilsTest::AssertText;

namespace
{
    // Counts its destructions in a shared set of ids (a second deletion would show as a repeat).
    struct Tracked
    {
        Tracked(int id, std::vector<int>& deleted) : m_id(id), m_deleted(deleted) {}
        ~Tracked() { m_deleted.push_back(m_id); }
        int m_id;
        // A reference, so the vector must outlive every Tracked; the cases declare it before the
        // list for that reason.
        std::vector<int>& m_deleted;
    };

    // On an empty list each id equals its index. The objects are made with new, so the list has to
    // be an owning one.
    void Fill(Utils::ManagedList<Tracked>& list, std::vector<int>& deleted, int count)
    {
        for (int i = 0; i < count; ++i)
            list.Add(new Tracked(i, deleted));
    }

    std::vector<std::string> Pieces(const std::string& source, const std::string& sep, bool skipEmpty)
    {
        Utils::ManagedList<std::string> out;
        // The parser must clear its output first, otherwise "stale" would lead every result.
        out.Add(new std::string("stale"));
        Utils::StringParser(source, sep, out, skipEmpty);
        std::vector<std::string> res;
        for (std::size_t i = 0; i < out.Size(); ++i)
            res.push_back(*out[i]);
        return res;
    }
}

TEST(ManagedListTest, OwningListDeletesEachObjectExactlyOnce)
{
    std::vector<int> deleted;
    {
        Utils::ManagedList<Tracked> list;
        Fill(list, deleted, 6);

        // The end index is excluded: objects 1 and 2 go, and 0, 3, 4, 5 move together.
        list.DeleteRange(1, 3);  // objects 1 and 2
        EXPECT_EQ(list.Size(), 4u);
        EXPECT_EQ(list[1]->m_id, 3);  // no slot of a deleted object is left

        list.Set(0, new Tracked(10, deleted));  // replaces object 0
        list.Resize(2);                         // drops objects 4 and 5
        EXPECT_EQ(list.Size(), 2u);
        // The ids stand in order of deletion: the range first, then the replaced object, then the
        // tail cut by Resize.
        EXPECT_EQ((std::vector<int>{1, 2, 0, 4, 5}), deleted);
    }
    // Destruction deletes what is left: 10 and 3.
    EXPECT_EQ((std::vector<int>{1, 2, 0, 4, 5, 10, 3}), deleted);
}

TEST(ManagedListTest, NonOwningListLeavesObjectsAlive)
{
    std::vector<int> deleted;
    // These live on the stack, so a delete by the list would be invalid. Declared outside the
    // inner block, they are still alive when the vector is checked after the list is gone.
    Tracked a(1, deleted), b(2, deleted);
    {
        Utils::ManagedList<Tracked> list(false, false);
        list.Add(&a);
        list.Add(&b);
        list.DeleteRange(0, 1);
        EXPECT_EQ(list[0], &b);
    }
    EXPECT_TRUE(deleted.empty());
}

TEST(ManagedListTest, EmptySlotsWhenNullEntriesAreAllowed)
{
    std::vector<int> deleted;
    Utils::ManagedList<Tracked> list(true, true);
    list.AddEmptyItems(2);
    list.Add(nullptr);
    // The list holds 2 + 1 = 3 empty slots here, and growing to 5 adds two more.
    list.Resize(5);
    ASSERT_EQ(list.Size(), 5u);
    for (std::size_t i = 0; i < list.Size(); ++i)
        EXPECT_EQ(list[i], nullptr);
    list.Set(4, new Tracked(7, deleted));
    // Storing null still deletes the object that was in the slot.
    list.Set(4, nullptr);
    EXPECT_EQ((std::vector<int>{7}), deleted);
    list.DeleteRange(2, 2);  // an empty range inside the list does nothing
    EXPECT_EQ(list.Size(), 5u);
}

TEST(ManagedListDeathTest, BrokenContractsAreFatal)
{
    std::vector<int> deleted;
    Utils::ManagedList<Tracked> list;
    Fill(list, deleted, 2);

    // Each death check runs its statement in a child process, so the list here keeps its two
    // objects for the next one.
    EXPECT_DEATH(list[2], AssertText("index < m_list.size()"));
    EXPECT_DEATH(list.Add(nullptr), AssertText("item != 0"));
    // Growing would need empty slots, which this list forbids; shrinking, as in the first case, is
    // allowed.
    EXPECT_DEATH(list.Resize(3), AssertText("m_allowNullItems"));
    EXPECT_DEATH(list.AddEmptyItems(1), AssertText("m_allowNullItems"));
    // The range is empty, yet its start must lie inside the list: 2 is not below the size 2.
    EXPECT_DEATH(list.DeleteRange(2, 2), AssertText("from < m_list.size()"));
    EXPECT_DEATH(list.DeleteRange(0, 3), AssertText("to <= m_list.size()"));
    EXPECT_DEATH(list.DeleteRange(1, 0), AssertText("from <= to"));
    EXPECT_DEATH(list.Set(2, new Tracked(9, deleted)), AssertText("IndexInRange(indx)"));
    EXPECT_DEATH(list.Set(0, nullptr), AssertText("pNewItem != 0"));
    EXPECT_DEATH(list.DoDelete(5, true), AssertText("IndexInRange(index)"));
}

TEST(StringParserTest, CutsAtWholeSeparatorLeftToRight)
{
    struct Case
    {
        const char* source;
        const char* sep;
        bool skipEmpty;
        std::vector<std::string> pieces;
    };
    // After a match the search goes on behind it, so "aaa" cut at "aa" gives "" and "a", with no
    // overlapping second match. An empty separator never cuts. An empty source counts as one empty
    // piece, which skipEmpty drops.
    const Case cases[] = {
        {"a::b", "::", false, {"a", "b"}},
        {"a::::b", "::", true, {"a", "b"}},
        {"a::::b", "::", false, {"a", "", "b"}},
        {"::", "::", false, {"", ""}},
        {"::", "::", true, {}},
        {"abc", ",", false, {"abc"}},
        {"", ",", true, {}},
        {"", ",", false, {""}},
        {"aaa", "aa", false, {"", "a"}},
        {"a,b", "", false, {"a,b"}},
        {"", "", false, {""}},
        {"", "", true, {}},
        {"a:b", ":,", false, {"a:b"}},  // the whole separator, not any of its characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.pieces, Pieces(c.source, c.sep, c.skipEmpty)) << '"' << c.source << "\" at \"" << c.sep << '"';
}

TEST(StringParserTest, WideTextSplitsTheSameWay)
{
    Utils::ManagedList<std::wstring> out;
    Utils::StringParser(std::wstring(L"x\u0416\u0416y\u0416\u0416"), std::wstring(L"\u0416\u0416"), out, false);
    // The separator at the end leaves a third, empty piece. An ASSERT, because indexing past the
    // end would be fatal.
    ASSERT_EQ(out.Size(), 3u);
    EXPECT_EQ(*out[0], L"x");
    EXPECT_EQ(*out[1], L"y");
    EXPECT_EQ(*out[2], L"");
}
