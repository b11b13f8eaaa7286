/*
 * Creates global shortcuts through Platform::CreateGlobalHotkey and checks what reaches the system
 * side, as MacStandIn reports it, and what reaches the press and log callbacks. HotKeyRecorder
 * supplies both callbacks and keeps their text in order of arrival. The returned handle owns the
 * registration: resetting it unregisters the shortcut, and the event handler goes with the last
 * one. Identifiers run on from one creation to the next within the process, so tests that need one
 * ask NextId for it first instead of expecting a fixed number.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QtCore/qnamespace.h>
#include <gtest/gtest.h>

#include "Platform/MacImpl/HotKeyProcessor.h"
#include "Platform/PlatformGlobalHotKeys.h"
#include "StandInTestHelpers.h"
#include "TestSupport/WaitHelpers.h"
#include "Utils/UtilsTestHelpers.h"

using Platform::HotKeyDescriptor;

namespace
{
    // The flags come in the order alt, ctrl, shift, meta: Key(65, true, false, true, false) is
    // code 65 with alt and shift.
    HotKeyDescriptor Key(int code, bool alt = false, bool ctrl = false, bool shift = false, bool meta = false)
    {
        HotKeyDescriptor k;
        k.code = code;
        k.alt = alt;
        k.ctrl = ctrl;
        k.shift = shift;
        k.meta = meta;
        return k;
    }

    // Collects the log lines and the presses of the shortcuts made through it.
    struct HotKeyRecorder
    {
        // Both callbacks hold this recorder's address, and destroying a handle still writes a log
        // line, so the recorder must outlive the handle. The tests declare the recorder first,
        // which makes the handle go before it.
        std::unique_ptr<Utils::IVirtualDestroy> Create(const HotKeyDescriptor& key)
        {
            return Platform::CreateGlobalHotkey(
                key, [this](const HotKeyDescriptor& k) { presses.push_back(k.ToString()); },
                [this](const std::wstring& line) { log.push_back(line); });
        }

        std::vector<std::wstring> log;
        std::vector<std::wstring> presses;
    };

    // The identifier the next shortcut gets (the creating line of a probe reveals it).
    int NextId()
    {
        // Code 0 has no virtual key, so the probe registers nothing and gives no handle, yet it
        // uses up an identifier. If the line at index 1 holds "[7],", stoi starts at the 7, stops
        // at the bracket, and the result is 8.
        HotKeyRecorder r;
        r.Create(Key(0));
        const std::wstring& line = r.log.at(1);  // "Creating hot key [<id>],  ..."
        return std::stoi(line.substr(line.find(L'[') + 1)) + 1;
    }

    std::wstring Id(int id) { return L"[" + std::to_wstring(id) + L"]"; }
}

TEST(GlobalHotKeysTest, DescriptorText)
{
    EXPECT_EQ(Key(65, true, false, true, false).ToString(), L"code: 65, alt: 1, ctrl: 0, shift: 1, meta: 0");
    EXPECT_EQ(Key(-3, false, true, false, true).ToString(), L"code: -3, alt: 0, ctrl: 1, shift: 0, meta: 1");
}

TEST(GlobalHotKeysTest, ACreatedShortcutIsRegisteredLoggedAndPressed)
{
    const int id = NextId();
    HotKeyRecorder r;
    std::unique_ptr<Utils::IVirtualDestroy> handle = r.Create(Key(Qt::Key_A, false, true));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(r.log, (std::vector<std::wstring>{
                         L"CreareHotKey started",
                         L"Creating hot key " + Id(id) +
                             L",  code: 65, alt: 0, ctrl: 1, shift: 0, meta: 0, virtual key: 0",
                         L"Hot key " + Id(id) + L" created"}));
    // Key_A has virtual key 0, so a key code of 0 is a real key here; an unknown one shows as -1
    // in the log. The identifier fills both the signature and the id field.
    const std::vector<MacStandIn::RegisteredHotKey> keys = MacStandIn::RegisteredHotKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].keyCode, 0u);
    EXPECT_EQ(keys[0].modifiers, UInt32(cmdKey));
    EXPECT_EQ(keys[0].id.signature, OSType(id));
    EXPECT_EQ(keys[0].id.id, UInt32(id));

    // Cleared so that the checks below see the press alone. The combination with shiftKey matches
    // no registration and must add neither a press nor a log line.
    r.log.clear();
    EXPECT_TRUE(MacStandIn::PressHotKey(0, cmdKey));
    EXPECT_FALSE(MacStandIn::PressHotKey(0, shiftKey));
    EXPECT_EQ(r.presses, (std::vector<std::wstring>{L"code: 65, alt: 0, ctrl: 1, shift: 0, meta: 0"}));
    EXPECT_EQ(r.log, (std::vector<std::wstring>{L"Process hot key " + Id(id)}));

    // The log callback still runs while the handle is destroyed. This was the only shortcut, so
    // the installed handler has to go as well.
    r.log.clear();
    handle.reset();
    EXPECT_EQ(r.log, (std::vector<std::wstring>{L"~HotKeyHolder() " + Id(id)}));
    EXPECT_TRUE(MacStandIn::RegisteredHotKeys().empty());
    EXPECT_EQ(MacStandIn::InstalledHotKeyHandlers(), 0);
}

TEST(GlobalHotKeysTest, ModifiersMapToCarbonBits)
{
    // The ctrl flag becomes cmdKey and meta becomes controlKey, in line with Qt's naming of these
    // keys on macOS. The row with four flags checks that the bits are combined, the last row that
    // no flag gives 0.
    const struct
    {
        HotKeyDescriptor key;
        UInt32 modifiers;
    } cases[] = {
        {Key(Qt::Key_F1, true), optionKey},
        {Key(Qt::Key_F1, false, true), cmdKey},
        {Key(Qt::Key_F1, false, false, true), shiftKey},
        {Key(Qt::Key_F1, false, false, false, true), controlKey},
        {Key(Qt::Key_F1, true, true, true, true), optionKey | cmdKey | shiftKey | controlKey},
        {Key(Qt::Key_F1), 0},
    };
    for (const auto& c : cases)
    {
        HotKeyRecorder r;
        // The handle ends with the round, so the next round finds just its own registration; one
        // left behind would make the count 2.
        std::unique_ptr<Utils::IVirtualDestroy> handle = r.Create(c.key);
        const std::vector<MacStandIn::RegisteredHotKey> keys = MacStandIn::RegisteredHotKeys();
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].keyCode, 122u);
        EXPECT_EQ(keys[0].modifiers, c.modifiers) << c.key.ToString();
    }
}

TEST(GlobalHotKeysTest, UnknownKeysGiveNoHandleAndUseUpTheirIdentifier)
{
    for (int code : {0, int(Qt::Key_End)})
    {
        // If NextId returns 8, the failed creation takes 8, and the probe in the last check takes
        // 9 and returns 10, which is id + 2. A failure that gave its identifier back would yield
        // 9.
        const int id = NextId();
        HotKeyRecorder r;
        EXPECT_EQ(r.Create(Key(code, true)), nullptr);
        EXPECT_EQ(r.log, (std::vector<std::wstring>{
                             L"CreareHotKey started",
                             L"Creating hot key " + Id(id) + L",  code: " + std::to_wstring(code) +
                                 L", alt: 1, ctrl: 0, shift: 0, meta: 0, virtual key: -1",
                             L"Can't create hot key: Can't register the hot key. unknown key code"}));
        EXPECT_EQ(NextId(), id + 2);  // ours, then the probe's
    }
    // The handler is installed before the key is looked up, so a creation that fails afterwards
    // has to remove it again when no other shortcut needs it.
    EXPECT_EQ(MacStandIn::InstalledHotKeyHandlers(), 0);
}

TEST(GlobalHotKeysTest, ShortcutsShareOneHandlerWhileAnyLives)
{
    const int id = NextId();
    HotKeyRecorder r;
    std::unique_ptr<Utils::IVirtualDestroy> first = r.Create(Key(Qt::Key_1, false, true));
    std::unique_ptr<Utils::IVirtualDestroy> second = r.Create(Key(Qt::Key_2, false, true));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A successful creation writes three lines, so index 2 is the end of the first one and index 5
    // the end of the second.
    EXPECT_EQ(r.log[2], L"Hot key " + Id(id) + L" created");
    EXPECT_EQ(r.log[5], L"Hot key " + Id(id + 1) + L" created");
    EXPECT_EQ(MacStandIn::InstalledHotKeyHandlers(), 1);
    // Removing the handler along with the first handle would silence the second shortcut, which
    // must still answer to key 19. Once the last handle is gone, the next creation has to install
    // the handler anew.
    first.reset();
    EXPECT_EQ(MacStandIn::InstalledHotKeyHandlers(), 1);
    EXPECT_TRUE(MacStandIn::PressHotKey(19, cmdKey));
    second.reset();
    EXPECT_EQ(MacStandIn::InstalledHotKeyHandlers(), 0);
    std::unique_ptr<Utils::IVirtualDestroy> third = r.Create(Key(Qt::Key_3));
    EXPECT_EQ(MacStandIn::InstalledHotKeyHandlers(), 1);
}

TEST(GlobalHotKeysTest, APressForAnIdentifierNoLongerRegisteredIsIgnoredButHandled)
{
    HotKeyRecorder r;
    std::unique_ptr<Utils::IVirtualDestroy> handle = r.Create(Key(Qt::Key_Z));
    r.log.clear();
    // No shortcut here has the identifier 999999. The result is still 0, the system's code for
    // success, and neither callback runs.
    EXPECT_EQ(MacStandIn::DeliverHotKeyEvent(EventHotKeyID{0, 999999}), 0);
    EXPECT_TRUE(r.log.empty());
    EXPECT_TRUE(r.presses.empty());
}

TEST(GlobalHotKeysTest, RefusalsOfTheSystemAreLogged)
{
    PlatformTest::StandInScope standIn;
    {
        HotKeyRecorder r;
        // The handler comes first: when it is refused, creation stops before the "Creating hot
        // key" line, leaving two log lines instead of three. The result is set back to 0 so that
        // the creations below get past this step.
        MacStandIn::SetInstallHandlerResult(-108);
        EXPECT_EQ(r.Create(Key(Qt::Key_A)), nullptr);
        EXPECT_EQ(r.log, (std::vector<std::wstring>{L"CreareHotKey started",
                                                    L"Can't install aplication event handler. Code: -108"}));
        MacStandIn::SetInstallHandlerResult(0);
    }
    HotKeyRecorder r;
    // This handle has to stay alive, because the second creation is refused only while the
    // combination is still registered.
    std::unique_ptr<Utils::IVirtualDestroy> taken = r.Create(Key(Qt::Key_B, true));
    ASSERT_NE(taken, nullptr);
    r.log.clear();
    EXPECT_EQ(r.Create(Key(Qt::Key_B, true)), nullptr);  // the same combination twice
    ASSERT_EQ(r.log.size(), 3u);
    EXPECT_EQ(r.log[2], L"Can't create hot key: Can't register the hot key. Error code: -9878");
}

TEST(GlobalHotKeysTest, CallbacksMayCreateAndDestroyShortcuts)
{
    HotKeyRecorder r;
    std::unique_ptr<Utils::IVirtualDestroy> self, made;
    // The log callback makes another shortcut while the first is being made.
    bool nested = false;
    // While Q is being made, its log callback makes E and stores it in made. The press of Q then
    // makes W, whose assignment to made destroys E, and destroys Q itself. Both callbacks thus
    // re-enter the hot key code, which would hang if it held a plain lock around them.
    self = Platform::CreateGlobalHotkey(
        Key(Qt::Key_Q, false, true),
        [&](const HotKeyDescriptor&) {
            made = r.Create(Key(Qt::Key_W, false, true));
            // Runs on the thread that is delivering the press, so this destroy must not wait for
            // the press to end, as one from another thread does; it would wait for itself.
            self.reset();  // its own handle, from inside its press
        },
        [&](const std::wstring& line) {
            r.log.push_back(line);
            if (!nested && line.find(L"Creating hot key") == 0)
            {
                nested = true;
                made = r.Create(Key(Qt::Key_E, false, true));
            }
        });
    ASSERT_NE(self, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(MacStandIn::PressHotKey(12, cmdKey));
    EXPECT_EQ(self, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(MacStandIn::RegisteredHotKeys().size(), 1u);  // W; E went with the replaced handle
    EXPECT_EQ(r.log.back().find(L"~HotKeyHolder() "), 0u);  // Q, unregistered after its press
    EXPECT_TRUE(MacStandIn::PressHotKey(13, cmdKey));
}

TEST(GlobalHotKeysTest, DestroyingWaitsForAPressOnAnotherThread)
{
    // The press callback opens inPress and then blocks on release, which keeps the press running
    // for as long as the test needs. If the destroy returned too early, destroyed would already be
    // true when the callback goes on, and pressAfterDestroy would record it.
    TestSupport::Gate inPress, release;
    std::atomic<bool> destroyed{false};
    std::atomic<bool> pressAfterDestroy{false};
    std::unique_ptr<Utils::IVirtualDestroy> handle = Platform::CreateGlobalHotkey(
        Key(Qt::Key_P),
        [&](const HotKeyDescriptor&) {
            inPress.Open();
            release.Wait();
            pressAfterDestroy = pressAfterDestroy || destroyed;
        },
        [](const std::wstring&) {});
    std::thread presser([]() { MacStandIn::PressHotKey(35, 0); });
    ASSERT_TRUE(inPress.Wait());
    // The press ends only once the destroyer waits for it.
    TestSupport::Gate destroyerWaits;
    // Must be set before the destroyer starts, or its wait could begin unseen. The hook tells the
    // test that the destroyer has really reached the wait, so no sleep is needed.
    MacSpec::HotKeyProcessor::SetWaitHookForTests([&destroyerWaits]() { destroyerWaits.Open(); });
    std::thread destroyer([&]() {
        handle.reset();
        destroyed = true;
    });
    // Kept in a variable and checked after the joins: an assertion that left the test here would
    // destroy threads that are still joinable, which ends the process.
    const bool waited = destroyerWaits.Wait();
    release.Open();
    destroyer.join();
    presser.join();
    // The hook refers to the local gate destroyerWaits, so it must be cleared before the test
    // returns.
    MacSpec::HotKeyProcessor::SetWaitHookForTests({});
    EXPECT_TRUE(waited);
    EXPECT_FALSE(pressAfterDestroy);
    EXPECT_FALSE(MacStandIn::PressHotKey(35, 0));
}

using GlobalHotKeysDeathTest = ::testing::Test;

TEST_F(GlobalHotKeysDeathTest, AnEmptyLogCallbackIsFatal)
{
    // Creation logs before it does anything else, so the missing callback is hit at once, whatever
    // the key.
    EXPECT_DEATH(Platform::CreateGlobalHotkey(Key(Qt::Key_A), [](const HotKeyDescriptor&) {}, {}),
                 UtilsTest::AssertText("boost::bad_function_call"));
}

TEST_F(GlobalHotKeysDeathTest, APressWithoutUserDataIsFatal)
{
    // Calls the handler directly, because a handler installed by creating a shortcut would not
    // come without its user data.
    EXPECT_DEATH(MacSpec::HotKeyProcessor::OnHotKeyEvent(nullptr, nullptr, nullptr),
                 UtilsTest::AssertText("pUserData"));
}
