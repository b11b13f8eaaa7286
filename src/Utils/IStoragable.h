#pragma once
// An object that lives in a text file: it writes itself to a Qt text stream and reads itself back;
// loading from a file or a Qt resource (":/...") and saving to a file go through a codec named by
// the caller. File faults raise IoError; the object is used by one thread at a time.

#include <string>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"

class QString;
class QTextStream;

namespace Utils
{
    class IStoragable : IBasicInterface
    {
    public:
        ESS_TYPEDEF(IoError);

        virtual void Save(QTextStream& stream) const = 0;
        virtual void Load(QTextStream& stream) = 0;

        // The path must be a regular file (resources excepted). The object keeps its contents
        // when the file cannot be opened.
        void LoadFromFile(const QString& path, const char* codecName);
        // The same for a file named by its path's bytes, which need not be text in any encoding
        // (no resources).
        void LoadFromFileBytes(const std::string& path, const char* codecName);
        // Replaces the file whole (Platform/FileReplace.h): on failure it keeps every old byte and
        // IoError says "<path> - can`t open: <why>" or "- can`t write: <why>", <why> the system's.
        void SaveToFile(const QString& path, const char* codecName) const;

        // "<path> - <reason>" as UTF-8.
        static std::string FileErrMsg(const QString& path, const QString& reason);
    };
}
