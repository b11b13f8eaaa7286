/*
 * Checks how the selected text of the application in front is fetched through the general
 * pasteboard. The reader posts Command-C, sleeps in short steps until the pasteboard changes,
 * reads the text and puts the earlier contents back. FrontApplication plays the other side from
 * inside those sleeps, so no real time passes. PutPrevious has to run before the fetch, because
 * its contents and the change count after it are what the results are compared with.
 */
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/MacImpl/AppKitServices.h"
#include "Platform/MacImpl/CoreGraphics.h"
#include "Platform/MacImpl/NSStringConvert.h"
#include "Platform/MacImpl/PasteboardSaveAndRestore.h"
#include "Platform/PlatformSelectedText.h"
#include "StandInTestHelpers.h"

using MacStandIn::NSPasteboard;
using MacStandIn::NSPasteboardItem;

namespace
{
    NSPasteboardItem Item(const std::wstring& type, const std::string& data)
    {
        NSPasteboardItem item;
        item.setDataForType(data, type);
        return item;
    }

    // The application in front: on Command-C it runs 'copy' at the given sleep of the reader (the
    // copy takes a while); the reader's sleeps are counted, none is real.
    class FrontApplication
    {
    public:
        FrontApplication(int copyAtSleep, const std::function<void (NSPasteboard&)>& copy)
        {
            MacStandIn::SetFrontApplication([this](const MacStandIn::PostedKeyEvent& e) { m_keys.push_back(e); });
            MacStandIn::SetSleeper([this, copyAtSleep, copy](double seconds) {
                // The current sleep is recorded before the comparison, so sleeps count from 1 and
                // a copyAtSleep of 0 never matches; that case may pass a null copy. The copy also
                // needs the key pair to have been posted before this sleep.
                m_sleeps.push_back(seconds);
                if (static_cast<int>(m_sleeps.size()) == copyAtSleep && CommandCPosted())
                    copy(*MacStandIn::GeneralPasteboard());
            });
        }
        // The sleeper points to this object, so it is taken out before the members go.
        ~FrontApplication() { MacStandIn::SetSleeper({}); }

        // Exactly two events: key 8 down with the Command flag, then key 8 up with no flags. The
        // key table in ScreenPowerKeysTest.cpp gives 8 for C.
        bool CommandCPosted() const
        {
            return m_keys.size() == 2 && m_keys[0].key == 8 && m_keys[0].down &&
                   m_keys[0].flags == kCGEventFlagMaskCommand && m_keys[0].tap == kCGHIDEventTap &&
                   m_keys[1].key == 8 && !m_keys[1].down && m_keys[1].flags == 0;
        }

        std::vector<MacStandIn::PostedKeyEvent> m_keys;
        std::vector<double> m_sleeps;
    };

    // The general pasteboard holds an item with a text and a promised type.
    void PutPrevious()
    {
        NSPasteboard& pb = *MacStandIn::GeneralPasteboard();
        pb.clearContents();
        NSPasteboardItem item = Item(NSPasteboardTypeString, "previous");
        item.setDataForType("\x01\x02", L"com.example.binary");
        // The type is listed but has no data, so a save has nothing to keep for it.
        item.entries.push_back(NSPasteboardItem::Entry{L"com.example.promised", boost::none});
        pb.writeObjects({item, Item(L"public.rtf", "{\\rtf1}")});
    }

    std::vector<std::wstring> Types()
    {
        return MacStandIn::GeneralPasteboard()->types().value_or(std::vector<std::wstring>());
    }

    std::wstring Text()
    {
        CFStandIn::AutoreleasePool pool;
        NSPasteboard& pb = *MacStandIn::GeneralPasteboard();
        // The conversion makes a copy while the pool still keeps the string alive.
        return PlatformNative::NSStringToWString(pb.stringForType(NSPasteboardTypeString));
    }
}

TEST(SelectedTextTest, OutcomesOfTheCopy)
{
    PlatformTest::StandInScope standIn;
    const std::vector<std::wstring> untouchedTypes = {NSPasteboardTypeString, L"com.example.binary",
                                                      L"com.example.promised", L"public.rtf"};
    const std::vector<std::wstring> restoredTypes = {NSPasteboardTypeString, L"com.example.binary", L"public.rtf"};
    const struct
    {
        const char* what;
        int copyAtSleep;
        std::function<void (NSPasteboard&)> copy;
        std::wstring result;
        std::wstring error;
        // The reader gives up after five sleeps, half a second at 0.1 each. The image arrives in
        // the fifth and is still noticed, as its restored contents show.
        int sleeps;
        bool restored;
    } cases[] = {
        {"a text", 2, [](NSPasteboard& pb) { pb.SetString(L"h\u00e9llo \U0001D11E"); }, L"h\u00e9llo \U0001D11E",
         L"untouched", 2, true},
        {"nothing selected", 0, nullptr, L"", L"untouched", 5, false},
        {"an image", 5, [](NSPasteboard& pb) { pb.clearContents(); pb.writeObjects({Item(L"public.png", "PNG")}); },
         L"", L"untouched", 5, true},
        {"an empty copy", 1, [](NSPasteboard& pb) { pb.clearContents(); }, L"", L"Can't get clipboard types", 1, true},
        {"undecodable text", 3,
         [](NSPasteboard& pb) {
             pb.clearContents();
             // FF is not valid UTF-8: a text type is present but cannot be decoded, which is an
             // error, while a copy without a text type, like the image, is none.
             pb.writeObjects({Item(NSPasteboardTypeString, "\xFF")});
         },
         L"", L"Can't text from clipboard", 3, true},
    };
    for (const auto& c : cases)
    {
        for (bool withError : {true, false})
        {
            SCOPED_TRACE(c.what);
            PutPrevious();
            // Taken after PutPrevious, so the difference below covers just the copy and the
            // restoring.
            const std::int64_t before = MacStandIn::GeneralPasteboard()->changeCount();
            FrontApplication front(c.copyAtSleep, c.copy);
            std::wstring error = L"untouched";
            EXPECT_EQ(Platform::GetSelectedTextFromForegroundApp(withError ? &error : nullptr), c.result);
            EXPECT_EQ(error, withError ? c.error : L"untouched");
            EXPECT_TRUE(front.CommandCPosted());
            EXPECT_EQ(front.m_sleeps, std::vector<double>(static_cast<std::size_t>(c.sleeps), 0.1));
            // The previous contents are back (without the type that was only promised); when nothing
            // changed, nothing is restored and even the promise stays.
            EXPECT_EQ(Types(), c.restored ? restoredTypes : untouchedTypes);
            EXPECT_EQ(Text(), L"previous");
            // The copy adds one and the restoring one. Writing objects after clearContents does
            // not count again: the image case does both and still ends at 2.
            EXPECT_EQ(MacStandIn::GeneralPasteboard()->changeCount(), before + (c.restored ? 2 : 0));
        }
    }
}

TEST(SelectedTextTest, ANewerCopyOfSomeoneElseIsNotOverwritten)
{
    PlatformTest::StandInScope standIn;
    PutPrevious();
    NSPasteboard& pb = *MacStandIn::GeneralPasteboard();
    FrontApplication front(1, [](NSPasteboard& p) { p.SetString(L"selection"); });
    bool once = false;
    pb.SetReadHook([&pb, &once]() {
        // The hook may run at more than one read; the flag, set before the write, keeps it to a
        // single replacement.
        if (!once)
        {
            once = true;
            pb.SetString(L"someone else's");  // while the selection is being read
        }
    });
    // The change count has moved on since the selection was copied, so restoring the previous
    // contents would destroy the newer copy. The hook acts before the data is handed out, hence
    // the returned text.
    EXPECT_EQ(Platform::GetSelectedTextFromForegroundApp(nullptr), L"someone else's");
    // The hook refers to locals of this test and must be gone before they are.
    pb.SetReadHook({});
    EXPECT_EQ(Text(), L"someone else's");
}

TEST(SelectedTextTest, FailuresBeforeTheCopy)
{
    PlatformTest::StandInScope standIn;
    PutPrevious();
    const std::int64_t before = MacStandIn::GeneralPasteboard()->changeCount();
    FrontApplication front(1, [](NSPasteboard& pb) { pb.SetString(L"x"); });

    MacStandIn::SetKeyboardEventsAvailable(false);
    std::wstring error;
    EXPECT_EQ(Platform::GetSelectedTextFromForegroundApp(&error), L"");
    EXPECT_EQ(error, L"Can't create keyboard event");
    // The events are created before anything is posted, so a failure leaves the pasteboard and its
    // count as they were.
    EXPECT_TRUE(front.m_keys.empty());
    EXPECT_EQ(MacStandIn::GeneralPasteboard()->changeCount(), before);
    EXPECT_EQ(Platform::GetSelectedTextFromForegroundApp(nullptr), L"");

    // Keyboard events are still unavailable, yet the pasteboard's error is expected: the
    // pasteboard is checked first.
    MacStandIn::SetGeneralPasteboardAvailable(false);
    EXPECT_EQ(Platform::GetSelectedTextFromForegroundApp(&error), L"");
    EXPECT_EQ(error, L"Clipboard is not available");
    EXPECT_EQ(Platform::GetSelectedTextFromForegroundApp(nullptr), L"");
}

TEST(SelectedTextTest, SaveKeepsDataAndDropsPromises)
{
    PutPrevious();
    const std::vector<NSPasteboardItem> saved = MacSpec::SaveAndRestore::save(*MacStandIn::GeneralPasteboard());
    ASSERT_EQ(saved.size(), 2u);
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(saved[0].types(), (std::vector<std::wstring>{NSPasteboardTypeString, L"com.example.binary"}));
    EXPECT_EQ(saved[0].dataForType(L"com.example.binary").value_or("<none>"), "\x01\x02");
    EXPECT_EQ(saved[1].dataForType(L"public.rtf").value_or("<none>"), "{\\rtf1}");
}

TEST(SelectedTextTest, CurrentProcessActiveWhenItIsInFront)
{
    PlatformTest::StandInScope standIn;
    EXPECT_FALSE(Platform::IsCurrentProcessActive());
    MacStandIn::SetFrontmostApplication(getpid());
    EXPECT_TRUE(Platform::IsCurrentProcessActive());
    // Any other process id will do; no such process has to exist.
    MacStandIn::SetFrontmostApplication(getpid() + 1);
    EXPECT_FALSE(Platform::IsCurrentProcessActive());
}
