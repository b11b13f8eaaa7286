#pragma once
// Utils::Path: a path text that names a Qt resource (":/...") or a file, brought into one form:
// a text beginning "qrc:///" has every "qrc:///" replaced by ":/", and then a text beginning
// "file://" becomes the URL's local file path (percent escapes decoded). Nothing else changes:
// no path is made absolute, cleaned or resolved. A value; copies share the text.

#include <boost/filesystem/path.hpp>

#include <QString>

namespace Utils
{
    class Path
    {
    public:
        Path() = default;
        explicit Path(const QString& text);
        // The path's bytes as Qt decodes file names.
        explicit Path(const boost::filesystem::path& path);

        // Begins with ":/" (case-sensitive).
        bool IsResource() const;
        // The text as a file-system path (bytes as Qt encodes file names).
        boost::filesystem::path GetPath() const;
        // QFileInfo says it exists: a Qt resource or a file alike.
        bool Exists() const;

        const QString& Text() const { return m_text; }
        bool IsEmpty() const { return m_text.isEmpty(); }

    private:
        void Init();

        QString m_text;
    };
}
