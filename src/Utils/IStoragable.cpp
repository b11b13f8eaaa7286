/*
 * Moves an object's text between files and its own Load and Save, which work on a QTextStream set
 * to the named codec. Failures to open or write a file end in ThrowIoError, which raises IoError
 * with the path and the reason. Saving collects all the bytes in memory before it opens the
 * target.
 */
#include "Utils/IStoragable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTextStream>

#include "Platform/CloseOnExecFile.h"
#include "Platform/FileReplace.h"
#include "Utils/QtFileOpen.h"

namespace
{
    const char* const c_notAFile = "isn`t a file";
    const char* const c_cantOpen = "can`t open";
    const char* const c_cantWrite = "can`t write";

    [[noreturn]] void ThrowIoError(const QString& path, const QString& reason)
    {
        ESS::DoExceptionPayload<Utils::IStoragable::IoError>(
            ESS_HERE, ESS::ToWide(Utils::IStoragable::FileErrMsg(path, reason)), boost::any());
    }

    [[noreturn]] void ThrowIoError(const QString& path, const char* reason)
    {
        ThrowIoError(path, QString::fromLatin1(reason));
    }

    // "<reason>: <the system's reason>"
    [[noreturn]] void ThrowIoError(const QString& path, const char* reason, int error)
    {
        const std::string why = std::generic_category().message(error);
        ThrowIoError(path, QString::fromLatin1(reason) + ": " + QString::fromStdString(why));
    }
}

void Utils::IStoragable::LoadFromFile(const QString& path, const char* codecName)
{
    // Qt resource paths skip the regular-file test; a missing resource fails at open instead.
    const bool resource = path.startsWith(QLatin1String(":/"));
    if (!resource && !QFileInfo(path).isFile())
        ThrowIoError(path, c_notAFile);
    QFile file(path);
    if (!OpenAboveStandardStreams(file, QIODevice::ReadOnly | QIODevice::Text))
        ThrowIoError(path, QString::fromLatin1(c_cantOpen) + ": " + file.errorString());
    QTextStream stream(&file);
    stream.setCodec(codecName);
    Load(stream);
}

void Utils::IStoragable::LoadFromFileBytes(const std::string& path, const char* codecName)
{
    // Decoded for error texts only: the open takes the raw bytes, so a name that doesn't decode
    // cleanly still reaches the system unchanged.
    const QString shown = QFile::decodeName(QByteArray::fromStdString(path));
    const int fd = Platform::OpenCloseOnExec(path, O_RDONLY);
    if (fd < 0)
        ThrowIoError(shown, c_cantOpen, errno);
    // Asks the open descriptor, not the path, so the check and the reading concern the same file
    // even if the path is replaced in between.
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        ThrowIoError(shown, c_notAFile);
    }
    // Once open succeeds, AutoCloseHandle makes QFile close the descriptor; until then each
    // failing branch has to close it by hand.
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        ThrowIoError(shown, QString::fromLatin1(c_cantOpen) + ": " + file.errorString());
    }
    QTextStream stream(&file);
    stream.setCodec(codecName);
    Load(stream);
}

void Utils::IStoragable::SaveToFile(const QString& path, const char* codecName) const
{
    // The text is made whole first: the file is then replaced by those bytes or left as it was.
    QByteArray bytes;
    {
        QTextStream stream(&bytes, QIODevice::WriteOnly);
        stream.setCodec(codecName);
        Save(stream);
        stream.flush();
    }
    Platform::FileReplace file(QFile::encodeName(path).toStdString());
    if (!file.Open())
        ThrowIoError(path, c_cantOpen, errno);
    // A failed Write skips Commit, so incomplete bytes are not committed; errno is read before
    // other calls can change it.
    if (!file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())) || !file.Commit())
        ThrowIoError(path, c_cantWrite, errno);
}

std::string Utils::IStoragable::FileErrMsg(const QString& path, const QString& reason)
{
    // The two-argument arg fills both markers in one pass, so a "%2" inside the path stays as it
    // is.
    return QString("%1 - %2").arg(path, reason).toStdString();
}
