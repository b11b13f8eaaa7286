#pragma once
// The loading log: the node "Loading" under the log's root, into which start-up steps write their
// progress and timings. Made on first use (thread-safe) and never destroyed.

#include <string>

#include <boost/function.hpp>

namespace BvLogV2 { class Log; }

namespace AppUtils
{
    BvLogV2::Log& AppLoadingLog();

    // Runs f on the calling thread, then logs "state '<name>' time <ms> ms" (Info) on the loading
    // log. An empty name or function is fatal; an exception from f passes on and logs nothing.
    void LoadingStage(const std::string& name, const boost::function<void ()>& f);
}
