#pragma once
// The application's entry in the macOS Services menu: while the handle lives, a request of the
// service hands its user-data text and the selected text to the callback, on the main thread.
// The callback runs under the module's lock: it must not create or destroy a provider. There is
// one provider per application and one subscription flag per process: destroying any handle
// stops all requests until a new provider is made.

#include <memory>
#include <string>

#include <boost/function.hpp>

#include "Utils/IBasicInterface.h"

namespace Platform
{
    using ServiceCallback = boost::function<void (const std::string& userData, const std::wstring& text)>;

    // updateServices: refresh the system's service list first. An empty callback is fatal.
    std::unique_ptr<Utils::IVirtualDestroy> CreateServiceProvider(const ServiceCallback& callback, bool updateServices);
}
