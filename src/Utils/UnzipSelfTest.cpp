/*
 * Runs Unzip over one archive with a filter that picks folders and JPEG pictures, judging by the
 * name first and by the content only when the name does not decide.
 */
#include "Utils/UnzipSelfTest.h"

#include <cstring>

#include <QFileInfo>

#include "Utils/Unzip.h"
#include "Utils/ZipArchive.h"

namespace
{
    class Filter : public Utils::IUnzipFileFilter
    {
    public:
        bool ExtractItem(Utils::ZipItemBase& item, QString name) override
        {
            if (Utils::Unzip::IsDir(name))
                return true;
            const QString upper = name.toUpper();
            if (upper.endsWith(".JPG") || upper.endsWith(".JPEG"))
                return true;
            char head[16];
            int read = 0;
            item.FileBeginRead();
            item.FileRead(head, sizeof(head), read);
            // An entry that gives fewer than 16 bytes is rejected, which also keeps memcmp off
            // unset bytes of head.
            return read == static_cast<int>(sizeof(head)) && std::memcmp(head + 6, "JFIF", 4) == 0;
        }
    };
}

void Utils::RunUnzipTest(QString zipPath)
{
    const QString dest = QFileInfo(zipPath).absolutePath() + "/ext";
    Filter filter;
    Unzip::DoUnzip(zipPath, dest, false, "IBM 866", &filter, Unzip::c_defaultSizeLimit);
}
