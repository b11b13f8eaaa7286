#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/MacImpl/AppKitServices.h"
#include "Platform/PlatformServices.h"
#include "StandInTestHelpers.h"
#include "Utils/UtilsTestHelpers.h"

namespace
{
    using Request = std::pair<std::string, std::wstring>;

    // The callback captures this, so a Provider has to stay at its address while the handle lives.
    // Keep m_handle declared after m_requests: members are destroyed in reverse order, so the
    // handle goes before the vector that the callback writes to.
    struct Provider
    {
        explicit Provider(bool update = false)
            : m_handle(Platform::CreateServiceProvider(
                  [this](const std::string& data, const std::wstring& text) { m_requests.emplace_back(data, text); },
                  update))
        {
        }

        std::vector<Request> m_requests;
        std::unique_ptr<Utils::IVirtualDestroy> m_handle;
    };

    // The user chose the service on a pasteboard holding 'items'; the error text it set, or "<none>".
    std::wstring Invoke(const std::vector<MacStandIn::NSPasteboardItem>& items,
                                         MacSpec::NSString* userData, bool* taken = nullptr)
    {
        MacStandIn::NSPasteboard pboard;
        pboard.writeObjects(items);
        boost::optional<std::wstring> error;
        const bool t = MacStandIn::InvokeService(pboard, userData, &error);
        if (taken != nullptr)
            *taken = t;
        return error.value_or(L"<none>");
    }

    MacStandIn::NSPasteboardItem MenuItem(const std::wstring& type, const std::string& data)
    {
        MacStandIn::NSPasteboardItem item;
        item.setDataForType(data, type);
        return item;
    }

    struct Pool
    {
        CFStandIn::AutoreleasePool pool;
    };
}

TEST(ServicesMenuTest, ARequestHandsUserDataAndTextToTheCallback)
{
    Pool p;
    Provider provider;
    // The literal is split because a hex escape takes as many hex digits as follow, and the "c" of
    // "cted" would be read as part of \xA9.
    EXPECT_EQ(Invoke({MenuItem(NSPasteboardTypeString, "sel\xC3\xA9" "cted")}, MacSpec::SstringToNSString("lookup")),
              L"<none>");
    ASSERT_EQ(provider.m_requests.size(), 1u);
    EXPECT_EQ(provider.m_requests[0], Request("lookup", L"sel\u00e9cted"));
}

TEST(ServicesMenuTest, NilTextsBecomeEmptyTexts)
{
    Pool p;
    Provider provider;
    Invoke({MenuItem(NSPasteboardTypeString, "text")}, nullptr);               // no user data
    // These two bytes are not valid UTF-8, so the item is of the text type but yields no string;
    // the callback still runs, with an empty text.
    Invoke({MenuItem(NSPasteboardTypeString, "\xFF\xFE")}, MacSpec::SstringToNSString("d"));  // no string
    ASSERT_EQ(provider.m_requests.size(), 2u);
    EXPECT_EQ(provider.m_requests[0], Request("", L"text"));
    EXPECT_EQ(provider.m_requests[1], Request("d", L""));
}

TEST(ServicesMenuTest, APasteboardWithoutTextIsAnError)
{
    Pool p;
    PlatformTest::StandInScope standIn;
    Provider provider;
    EXPECT_EQ(Invoke({MenuItem(L"public.png", "\x89PNG")}, MacSpec::SstringToNSString("d")),
              L"Error: couldn't process text.");
    MacStandIn::SetLocalizations({{L"Error: couldn't process text.", L"Text konnte nicht verarbeitet werden."}});
    // An empty pasteboard gives the same error as one holding just an image. The English text is
    // the lookup key for the translation.
    EXPECT_EQ(Invoke({}, MacSpec::SstringToNSString("d")), L"Text konnte nicht verarbeitet werden.");
    EXPECT_TRUE(provider.m_requests.empty());
}

TEST(ServicesMenuTest, TheServiceListIsRefreshedOnlyWhenAsked)
{
    // Compared as a difference, since the counter may already have moved in earlier tests of the
    // same process.
    const int before = MacStandIn::DynamicServicesUpdates();
    {
        Provider quiet(false);
    }
    EXPECT_EQ(MacStandIn::DynamicServicesUpdates(), before);
    Provider updating(true);
    EXPECT_EQ(MacStandIn::DynamicServicesUpdates(), before + 1);
}

TEST(ServicesMenuTest, NoRequestReachesACallbackAfterItsHandleWent)
{
    Pool p;
    std::unique_ptr<Provider> provider(new Provider());
    // Stays valid after the reset below, which ends the handle and not the Provider that owns the
    // vector.
    std::vector<Request>* seen = &provider->m_requests;
    provider->m_handle.reset();
    // Starts as true so that the false expected below must come from Invoke.
    bool taken = true;
    Invoke({MenuItem(NSPasteboardTypeString, "x")}, MacSpec::SstringToNSString("d"), &taken);
    EXPECT_FALSE(taken);
    EXPECT_TRUE(seen->empty());
    EXPECT_FALSE(MacStandIn::HasServicesProvider());
}

TEST(ServicesMenuTest, OneFlagForTheProcess)
{
    Pool p;
    Provider first;
    Provider second;  // the application's provider now
    first.m_handle.reset();  // clears the process's subscription
    bool taken = false;
    Invoke({MenuItem(NSPasteboardTypeString, "x")}, MacSpec::SstringToNSString("d"), &taken);
    EXPECT_FALSE(taken);  // the application has no provider any more
    EXPECT_TRUE(second.m_requests.empty());
}

TEST(ServicesMenuDeathTest, AnEmptyCallbackIsFatal)
{
    EXPECT_DEATH(Platform::CreateServiceProvider({}, false), UtilsTest::AssertText("callback"));
}
