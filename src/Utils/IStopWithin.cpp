/*
 * Builds the log line for a thread left running; the count is appended whenever it is given, so 0
 * still shows.
 */
#include "Utils/IStopWithin.h"

#include <fmt/format.h>

namespace Utils
{
    std::string LetGoText(const std::string& name, std::chrono::milliseconds limit,
                          std::optional<std::size_t> keptObjects)
    {
        std::string text = fmt::format("Thread '{}' did not stop within {} ms: it is let go", name, limit.count());
        if (keptObjects)
            text += fmt::format(" with the {} objects made before it", *keptObjects);
        return text;
    }
}
