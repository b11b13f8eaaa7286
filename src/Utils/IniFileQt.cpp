/*
 * Feeds Qt lines to the INI loader as encoded bytes.
 */
#include "Utils/IniFileQt.h"

#include <QStringList>
#include <QTextCodec>

Utils::QtIniFile::ConvertFunctor::ConvertFunctor(const char* pEncoding) : m_pCodec(nullptr)
{
    ESS_ASSERT(pEncoding != 0);
    m_pCodec = QTextCodec::codecForName(pEncoding);
    ESS_ASSERT(m_pCodec != 0);
}

std::string Utils::QtIniFile::ConvertFunctor::operator()(const QString& line) const
{
    ESS_ASSERT(m_pCodec != 0);
    const QByteArray bytes = m_pCodec->fromUnicode(line);
    return std::string(bytes.constData());
}

// The temporary functor lives until the base constructor returns; the loader's data source keeps
// just a reference to it, and that source is gone by then.
Utils::QtIniFile::QtIniFile(const QStringList& lines, const char* codecName, const IniFileConfig& config)
    : IniFile(lines, ConvertFunctor(codecName), config)
{
}
