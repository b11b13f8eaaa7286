#include "Utils/IStoragable.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTextStream>

#include "Utils/QtFileOpen.h"

namespace
{
    const char* const c_notAFile = "isn`t a file";
    const char* const c_cantOpen = "can`t open";
    const char* const c_cantResize = "can`t resize";

    [[noreturn]] void ThrowIoError(const QString& path, const char* reason)
    {
        ESS::DoExceptionPayload<Utils::IStoragable::IoError>(
            ESS_HERE, ESS::ToWide(Utils::IStoragable::FileErrMsg(path, QString::fromLatin1(reason))), boost::any());
    }
}

void Utils::IStoragable::LoadFromFile(const QString& path, const char* codecName)
{
    const bool resource = path.startsWith(QLatin1String(":/"));
    if (!resource && !QFileInfo(path).isFile())
        ThrowIoError(path, c_notAFile);
    QFile file(path);
    if (!OpenAboveStandardStreams(file, QIODevice::ReadOnly | QIODevice::Text))
        ThrowIoError(path, c_cantOpen);
    QTextStream stream(&file);
    stream.setCodec(codecName);
    Load(stream);
}

void Utils::IStoragable::SaveToFile(const QString& path, const char* codecName) const
{
    QFile file(path);
    if (!OpenAboveStandardStreams(file, QIODevice::WriteOnly | QIODevice::Text))
        ThrowIoError(path, c_cantOpen);
    if (!file.resize(0))
        ThrowIoError(path, c_cantResize);
    QTextStream stream(&file);
    stream.setCodec(codecName);
    Save(stream);
    stream.flush();
}

std::string Utils::IStoragable::FileErrMsg(const QString& path, const QString& reason)
{
    return QString("%1 - %2").arg(path, reason).toStdString();
}
