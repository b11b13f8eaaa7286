#pragma once
// A handle whose destruction joins a thread of its own (a client mode's message thread, a network
// thread): its owner stops it first, with a deadline, and destroys it only once it has stopped.
//
// StopWithin runs once, on the owner's thread. false: the thread did not end within 'limit' and
// still runs, using the handle: the owner must never destroy it (it keeps it for the rest of the
// process, with whatever else the thread may still touch), and logs LetGoText (Error).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace Utils
{
    class IStopWithin
    {
    public:
        virtual bool StopWithin(std::chrono::milliseconds limit) = 0;
        // The thread's name, for the owner's log.
        virtual std::string StoppedThreadName() const = 0;

    protected:
        ~IStopWithin() = default;
    };

    // The owner's line for a thread it lets go: "Thread '<name>' did not stop within <n> ms: it is
    // let go", followed by " with the <k> objects made before it" when the owner keeps such objects
    // with it.
    std::string LetGoText(const std::string& name, std::chrono::milliseconds limit,
                          std::optional<std::size_t> keptObjects = std::nullopt);
}
