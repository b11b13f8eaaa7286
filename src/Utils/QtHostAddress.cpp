/*
 * Cuts the port off at the last colon and lets Qt's address parser judge the rest.
 */
#include "Utils/QtHostAddress.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QString>

namespace UtilsQt
{
    std::string CutPort(const std::string& hostPort)
    {
        const std::string::size_type pos = hostPort.rfind(':');
        return pos == std::string::npos ? hostPort : hostPort.substr(0, pos);
    }

    bool IsIPv4(const std::string& hostPort)
    {
        const QHostAddress address(QString::fromStdString(CutPort(hostPort)));
        return address.protocol() == QAbstractSocket::IPv4Protocol;
    }
}
