/*
 * Answers the services, localisation, frontmost-application and sleep calls from values held
 * inside the process, which the setters here fix beforehand. All of it sits in one state object
 * behind one mutex. The two functions that call out, to the services provider and to the sleeper,
 * take their target under the lock and call it only after letting the lock go.
 */
#include "Platform/MacImpl/AppKitServices.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "Platform/MacImpl/NSStringConvert.h"

namespace
{
    struct State
    {
        std::mutex mutex;
        int serviceUpdates = 0;
        // Weak, so registering a provider does not keep it alive; once its owners drop it,
        // InvokeService returns false.
        std::weak_ptr<MacStandIn::NSServicesProvider> provider;
        std::map<std::wstring, std::wstring> localizations;
        pid_t frontmost = 0;
        boost::function<void (double)> sleeper;
    };

    State& S()
    {
        // Being on the heap, it outlives static destruction, so a call made during exit still
        // finds a usable mutex.
        static auto* s = new State();  // never destroyed
        return *s;
    }
}

void NSUpdateDynamicServices()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    ++S().serviceUpdates;
}

int MacStandIn::DynamicServicesUpdates()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().serviceUpdates;
}

void MacStandIn::SetServicesProvider(const std::weak_ptr<NSServicesProvider>& provider)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().provider = provider;
}

bool MacStandIn::HasServicesProvider()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return !S().provider.expired();
}

bool MacStandIn::InvokeService(NSPasteboard& pboard, MacSpec::NSString* userData,
                               boost::optional<std::wstring>* error)
{
    std::shared_ptr<NSServicesProvider> provider;
    {
        // The shared pointer keeps the provider alive through the call. The lock must end first:
        // the mutex is not recursive, so a provider calling back into these functions would
        // deadlock.
        std::lock_guard<std::mutex> lock(S().mutex);
        provider = S().provider.lock();
    }
    if (!provider)
        return false;
    // Lives until the return, past the conversion of any autoreleased error text.
    CFStandIn::AutoreleasePool pool;
    MacSpec::NSString* errorText = nullptr;
    provider->serviceInvoked(pboard, userData, &errorText);
    if (error == nullptr)
        return true;
    *error = boost::none;
    if (errorText != nullptr)
        *error = PlatformNative::NSStringToWString(errorText);
    return true;
}

std::wstring MacStandIn::MainBundleLocalizedString(const std::wstring& key, const std::wstring& value)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    const auto it = S().localizations.find(key);
    if (it != S().localizations.end())
        return it->second;
    // With no entry for "Open", an empty value gives "Open" itself.
    return value.empty() ? key : value;
}

void MacStandIn::SetLocalizations(const std::map<std::wstring, std::wstring>& strings)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().localizations = strings;
}

pid_t MacStandIn::FrontmostApplicationPid()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().frontmost;
}

void MacStandIn::SetFrontmostApplication(pid_t pid)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().frontmost = pid;
}

void MacStandIn::SleepForTimeInterval(double seconds)
{
    // Copied out, so a long sleep blocks no other caller.
    boost::function<void (double)> sleeper;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        sleeper = S().sleeper;
    }
    if (sleeper)
        sleeper(seconds);
    else
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

void MacStandIn::SetSleeper(const boost::function<void (double)>& sleeper)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().sleeper = sleeper;
}
