/*
 * Passes text from the macOS Services menu to a callback for as long as the returned handle lives.
 * Platform::CreateServiceProvider makes the provider object, gives it the callback, then
 * subscribes it and hands out a handle that shares ownership. An invoked service turns its user
 * data and the pasteboard's text into strings for the callback, and destroying the handle ends the
 * subscription. One process-wide mutex covers the flag, the registration and the running callback.
 */
#include "Platform/PlatformServices.h"

#include <mutex>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/MacImpl/AppKitServices.h"
#include "Platform/MacImpl/NSStringConvert.h"
#include "Utils/StringUtils.h"

namespace
{
    std::mutex g_subscriptionMutex;
    bool g_isSubscribed = false;  // guarded by g_subscriptionMutex

    const wchar_t* const c_noText = L"Error: couldn't process text.";

    // The provider object the Services menu calls.
    class RidaRuzozIderiviVivizevo : public MacStandIn::NSServicesProvider
    {
    public:
        static std::shared_ptr<RidaRuzozIderiviVivizevo> Alloc()
        {
            // Plain new, because std::make_shared could not reach the private constructor.
            return std::shared_ptr<RidaRuzozIderiviVivizevo>(new RidaRuzozIderiviVivizevo());
        }

        RidaRuzozIderiviVivizevo* initWithCallback(const Platform::ServiceCallback* callback)
        {
            m_serviceCb = *callback;
            return this;
        }

        void serviceInvoked(MacStandIn::NSPasteboard& pboard, MacSpec::NSString* userData,
                            MacSpec::NSString** error) override
        {
            // Held until the callback returns: destroying the handle on another thread waits for a
            // running service. The callback must not destroy the handle or create a provider
            // itself, since std::mutex is not recursive.
            std::lock_guard<std::mutex> lock(g_subscriptionMutex);
            if (!g_isSubscribed)
                return;
            const std::string data = Utils::WstringToUtf8(ConvertToWstring(userData));  // UTF8String
            if (!pboard.canReadStrings())
            {
                if (error != nullptr)
                    *error = MacSpec::WstringToNSString(MacStandIn::MainBundleLocalizedString(c_noText, L""));
                return;
            }
            // The text is read after the check above, in a separate call; if it has gone by then,
            // nil turns into an empty text and the callback still runs.
            m_serviceCb(data, ConvertToWstring(pboard.stringForType(NSPasteboardTypeString)));
        }

        // Nil becomes the empty text.
        static std::wstring ConvertToWstring(MacSpec::NSString* text)
        {
            return PlatformNative::NSStringToWString(text);
        }

    private:
        RidaRuzozIderiviVivizevo() = default;

        Platform::ServiceCallback m_serviceCb;
    };

    class OSXServiceProvider : public Utils::IVirtualDestroy
    {
    public:
        explicit OSXServiceProvider(std::shared_ptr<RidaRuzozIderiviVivizevo> provider)
            : m_provider(std::move(provider))
        {
        }
        // A copy's destructor would end the subscription while the first object still lives.
        OSXServiceProvider(const OSXServiceProvider&) = delete;
        OSXServiceProvider& operator=(const OSXServiceProvider&) = delete;

        ~OSXServiceProvider() override
        {
            std::lock_guard<std::mutex> lock(g_subscriptionMutex);
            g_isSubscribed = false;
            MacStandIn::SetServicesProvider({});
            m_provider.reset();
        }

    private:
        std::shared_ptr<RidaRuzozIderiviVivizevo> m_provider;
    };
}

std::unique_ptr<Utils::IVirtualDestroy> Platform::CreateServiceProvider(const ServiceCallback& callback,
                                                                       bool updateServices)
{
    ESS_ASSERT(callback);
    if (updateServices)
        NSUpdateDynamicServices();
    std::shared_ptr<RidaRuzozIderiviVivizevo> provider = RidaRuzozIderiviVivizevo::Alloc();
    provider->initWithCallback(&callback);
    {
        std::lock_guard<std::mutex> lock(g_subscriptionMutex);
        g_isSubscribed = true;
        MacStandIn::SetServicesProvider(provider);
    }
    return std::unique_ptr<Utils::IVirtualDestroy>(new OSXServiceProvider(provider));
}
