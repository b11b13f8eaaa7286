// The scrambled log file's body through the decryptor (header checks are in front of it): any
// bytes give a result text, never a crash; the output holds the byte-order mark and the body.
#include <cstdlib>

#include <QBuffer>
#include <QByteArray>

#include "BvLogV2/Output/LogDecryptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    QByteArray outBytes;
    QBuffer out(&outBytes);
    out.open(QIODevice::WriteOnly);
    const std::string error = BvLogV2::details::DecryptBody(in, out, BvLogV2::c_logEncDefaultSeed);
    if (error.empty() && static_cast<std::size_t>(outBytes.size()) != 3 + size)
        std::abort();
    return 0;
}
