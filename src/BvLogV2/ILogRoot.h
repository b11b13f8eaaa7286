#pragma once
// What log nodes and records see of the log root.

#include <string>

#include <boost/optional.hpp>

#include "Utils/IBasicInterface.h"

namespace Platform { class Mutex; }

namespace BvLogV2
{
    class LogRecord;
    class Path;

    class ILogRoot : public Utils::IBasicInterface
    {
    public:
        virtual void PutRecord(const LogRecord& record) = 0;
        // The recursive mutex that serialises records and every change of the tree.
        virtual Platform::Mutex& LogMutex() = 0;
        // The configured mask of a node path, or none (the node then inherits its parent's).
        virtual boost::optional<unsigned int> GetLevelMask(const Path& path) = 0;
        // Copies a message text, possibly shortened. Any thread, without the mutex.
        virtual void TrimmAndCopy(const std::wstring& in, std::wstring& out) = 0;
    };
}
