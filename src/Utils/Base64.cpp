/*
 * Converts between raw bytes and Base64 text through QByteArray; Decode first cuts the text to its
 * leading run of alphabet characters.
 */
#include "Utils/Base64.h"

#include <QByteArray>

const std::string Utils::base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace
{
    bool IsBase64Char(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    }
}

std::string Utils::Base64::Encode(const void* data, unsigned int size)
{
    if (size == 0)
        return {};
    // fromRawData does not copy, so data must stay valid until toBase64 has returned.
    const QByteArray encoded =
        QByteArray::fromRawData(static_cast<const char*>(data), static_cast<int>(size)).toBase64();
    return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

Utils::ByteArray Utils::Base64::Decode(const std::string& text)
{
    ByteArray result(text.size() * 3 / 4);
    std::size_t length = 0;
    while (length < text.size() && IsBase64Char(text[length]))
        ++length;
    // "QUJDRA==" has a run of 6, which gives the 4 bytes "ABCD"; a run of 5 is cut to 4 and gives
    // 3 bytes.
    if (length % 4 == 1)
        --length;  // a single leftover character carries no whole byte
    if (length == 0)
        return result;
    const QByteArray decoded = QByteArray::fromBase64(QByteArray(text.data(), static_cast<int>(length)));
    result.Append(decoded.constData(), static_cast<std::size_t>(decoded.size()), false);
    return result;
}
