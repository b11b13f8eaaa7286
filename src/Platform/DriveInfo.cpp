/*
 * Turns a drive record into one line of diagnostic text, passing all three sizes through the same
 * helper so that they read alike.
 */
#include "Platform/DriveInfo.h"

#include <fmt/xchar.h>

#include <QString>

#include "Utils/QtNumberText.h"
#include "Utils/StringUtils.h"

namespace
{
    std::wstring SizeText(std::int64_t size)
    {
        const QString text = Utils::PrefixFormat(size, 1024, 1, QStringLiteral("%1%2"));
        return Utils::LocaleStringToUnicode(text.toLocal8Bit().toStdString());
    }
}

std::wstring Platform::DriveInfo::TypeToString(Type type)
{
    // A combined value such as 3 (Removable | Fixed) matches no case and leaves the switch for the
    // final return.
    switch (type)
    {
    case Removable: return L"Removable";
    case Fixed: return L"Fixed";
    case Remote: return L"Remote";
    case CDRom: return L"CD-Rom";
    case RAM: return L"RAM";
    }
    return L"Unknown";
}

std::wstring Platform::DriveInfo::ToString() const
{
    return fmt::format(L"Drive {} {}, total space: {}, free space: {}, available: {}", m_name,
                       TypeToString(m_type), SizeText(m_totalSpace), SizeText(m_freeSpace),
                       SizeText(m_availableSpace));
}
