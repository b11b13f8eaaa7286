#pragma once
// Running processes: find one by executable name and watch it until it ends; tell whether the
// older softphone of the brand runs and read its instance number. Any thread.

#include <memory>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "Utils/IBasicInterface.h"

namespace Platform
{
    // A watched process: watched from creation to destruction.
    class IProcess : boost::noncopyable, public Utils::IBasicInterface
    {
    public:
        // Whether the process has ended. All watched processes share one queue of exit events and
        // a call collects at most one of them, which may belong to another watched process; every
        // watcher of the process it belongs to is told at once.
        virtual bool IsDead() = 0;
    };

    // The first running process (of any user) whose executable file name equals one of the names,
    // without regard to case; null when none or when the list cannot be read.
    std::unique_ptr<IProcess> FindProcess(const std::vector<std::wstring>& names);

    class LegacySPLockerBase
    {
    public:
        virtual ~LegacySPLockerBase() = default;
        // 1: the older softphone runs for this user; 2: for another user only; 0: not at all.
        virtual int Status() const { return 0; }
    };

    // Decides its status once, now.
    boost::shared_ptr<LegacySPLockerBase> CreateLegacyZodeZuzadLocker();

    // The older softphone's instance number in decimal; empty when it has none (0).
    std::string GetLegacyZodeZuzadInstanceId();
}
