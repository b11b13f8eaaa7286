#pragma once
// The console device: each text on the standard output, followed by a newline and flushed. It has
// no state and detects no errors. Runs under the log root's mutex like every device. The standard
// output may be a file of the host's: the write holds SIGXFSZ off (Platform/FileSizeSignal.h), so
// past the file-size limit it fails instead of ending the host, and a failed write does not leave
// the stream failed for the host's own output.
//
// The text goes out as UTF-8 through the narrow standard stream: on this platform the narrow
// and the wide streams share one C stream whose orientation is fixed by its first use, so wide
// output after any narrow output (or in the "C" locale, any non-ASCII character) would be lost.

#include "BvLogV2/IOutputDevice.h"

namespace BvLogV2
{
    class LogCoutOutput : public IOutputDevice
    {
    public:
        void Write(const std::wstring& text) override;
    };
}
