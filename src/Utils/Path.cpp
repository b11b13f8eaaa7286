/*
 * Both constructors store the text and run Init, so the queries work on the converted form.
 */
#include "Utils/Path.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace Utils
{
    namespace
    {
        const QString c_qrcPrefix = QStringLiteral("qrc:///");
        const QString c_filePrefix = QStringLiteral("file://");
        const QString c_resourcePrefix = QStringLiteral(":/");
    }

    Path::Path(const QString& text) : m_text(text)
    {
        Init();
    }

    Path::Path(const boost::filesystem::path& path)
        : m_text(QFile::decodeName(QByteArray::fromStdString(path.string())))
    {
        Init();
    }

    void Path::Init()
    {
        if (m_text.startsWith(c_qrcPrefix))
            m_text.replace(c_qrcPrefix, c_resourcePrefix);
        if (m_text.startsWith(c_filePrefix))
            m_text = QUrl(m_text, QUrl::TolerantMode).toLocalFile();
    }

    bool Path::IsResource() const
    {
        return m_text.startsWith(c_resourcePrefix);
    }

    boost::filesystem::path Path::GetPath() const
    {
        return boost::filesystem::path(QFile::encodeName(m_text).toStdString());
    }

    bool Path::Exists() const
    {
        return QFileInfo(m_text).exists();
    }
}
