/*
 * Tests an entry name by its text alone, without touching the file system: first how it starts,
 * then each step between separators.
 */
#include "Utils/ZipEntryName.h"

namespace Utils
{
    namespace
    {
        bool IsSeparator(wchar_t c)
        {
            return c == L'/' || c == L'\\';
        }

        bool HasDrive(const std::wstring& name)
        {
            return name.size() >= 2 && name[1] == L':' &&
                   ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z'));
        }
    }

    bool ZipEntryNameStaysInside(const std::wstring& name)
    {
        if (!name.empty() && IsSeparator(name[0]))
            return false;
        if (HasDrive(name))
            return false;
        std::size_t start = 0;
        // The bound includes size(), so the empty step after a trailing separator is compared too.
        // Steps match whole: "a/.." fails, "a..b" passes.
        while (start <= name.size())
        {
            std::size_t end = start;
            while (end < name.size() && !IsSeparator(name[end]))
                ++end;
            if (name.compare(start, end - start, L"..") == 0)
                return false;
            start = end + 1;
        }
        return true;
    }
}
