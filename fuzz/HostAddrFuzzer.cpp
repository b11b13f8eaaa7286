// Host addresses from text ("host" or "service://host"), with a port 0..65535 from the first two
// bytes (a port outside that range breaks the constructor's contract, which is fatal by design).
#include <string>

#include "BvNet/HostAddr.h"
#include "ESS/ErrorsSubsystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return -1;
    const int port = data[0] << 8 | data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    try
    {
        const BvNet::HostAddr addr(text, port);
        (void)addr.IsConsistent();
        (void)addr.IsEmpty();
    }
    catch (const ESS::Exception&)
    {
    }
    return 0;
}
