// A fuzz target for the seed replay's own test: it returns on an input that starts with "r" and
// ends the process with exit(0) on one that starts with "x", which the replay must report as a
// failure, as libFuzzer does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0 && data[0] == 'x')
        std::exit(0);
    return 0;
}
