/*
 * Walks a zip archive through minizip, whose handle has one cursor and one entry open for reading
 * at a time. First and Next move the cursor, m_current mirrors its place, and a ZipItem is made
 * for an entry when it first gets focus. Each move first takes focus from the old record, which
 * closes its data. FileRead reads whatever entry the cursor is on, so a record refuses to read
 * unless its state says it has focus.
 */
#include "Utils/ZipArchive.h"

#include <algorithm>
#include <climits>

#include <unzip.h>

#include "Platform/CloseOnExecFile.h"
#include "Utils/StringHelpers.h"
#include "Utils/StringUtils.h"

namespace Utils
{
    namespace
    {
        const unsigned c_hostUnix = 3;
        const unsigned c_hostDarwin = 19;
        const unsigned long c_modeTypeMask = 0170000;
        const unsigned long c_modeLink = 0120000;

        // The high byte of the version field tells the host system, and only for the two Unix
        // hosts are the upper 16 bits of the external attributes taken as a file mode. With
        // version 0x031E and attributes 0xA1FF0000 the host is 3 and the mode 0120777, whose type
        // bits 0120000 mark a link.
        bool IsLinkEntry(const unz_file_info64& info)
        {
            const unsigned host = static_cast<unsigned>(info.version >> 8) & 0xFF;
            const unsigned long mode = (info.external_fa >> 16) & 0xFFFF;
            return (host == c_hostUnix || host == c_hostDarwin) && (mode & c_modeTypeMask) == c_modeLink;
        }

        // The archive opened for reading, close-on-exec: the library's own open is a plain fopen.
        voidpf ZCALLBACK OpenForReading(voidpf, const void* path, int)
        {
            return Platform::OpenStreamCloseOnExec(static_cast<const char*>(path), "rb");
        }

        // Only the open callback is replaced; the others stay the stdio defaults, so the open has
        // to hand back a stdio stream.
        unzFile OpenArchive(const std::string& path)
        {
            zlib_filefunc64_def io;
            fill_fopen64_filefunc(&io);
            io.zopen64_file = &OpenForReading;
            return unzOpen2_64(path.c_str(), &io);
        }

        [[noreturn]] void ThrowGeneral()
        {
            ESS_THROW(ZipArchive::ZipExceptionGeneral, "ZipExceptionGeneral");
        }
    }

    // ---- ZipItemBase --------------------------------------------------------------------------

    ZipItemBase::ZipItemBase(const Info& info)
        : m_name(info.name), m_size(info.size), m_packedSize(info.packedSize),
          m_nameComplete(info.nameComplete), m_isLink(info.isLink)
    {
    }

    // The buffer is first sized to maxBytes as room, then cut to what arrived. A 10-byte entry
    // read with maxBytes 4 gives 4, 4 and 2 bytes with false, then an empty buffer with true.
    bool ZipItemBase::Read(std::vector<Platform::byte>& buffer, int maxBytes)
    {
        ESS_ASSERT(maxBytes > 0);
        buffer.resize(static_cast<std::size_t>(maxBytes));
        int read = 0;
        const bool end = FileRead(buffer.data(), maxBytes, read);
        buffer.resize(static_cast<std::size_t>(read));
        return end;
    }

    // ---- ZipHandle ----------------------------------------------------------------------------

    // Owns the library's handle of the open archive.
    class ZipArchive::ZipHandle : boost::noncopyable
    {
    public:
        explicit ZipHandle(const std::wstring& path) : m_h(OpenArchive(UnicodeToLocaleString(path)))
        {
            if (m_h == nullptr)
                ESS_THROW(ZipExceptionFileOpen, "ZipExceptionFileOpen");
        }

        // Closing fails only for a handle that was never opened, which cannot be held here.
        ~ZipHandle() { unzClose(m_h); }

        unzFile Get() const { return m_h; }

    private:
        unzFile m_h;
    };

    // ---- ZipItem ------------------------------------------------------------------------------

    ZipArchive::ZipItem::ZipItem(ZipArchive& archive, const Info& info) : ZipItemBase(info), m_archive(archive) {}

    void ZipArchive::ZipItem::FocusEnter()
    {
        ESS_ASSERT(m_state == stUnfocused);
        m_state = stFocused;
    }

    // Closing here can raise ZipExceptionBadCRC when all the data was read but its end not yet
    // reported; data left half read is closed without that check.
    void ZipArchive::ZipItem::FocusLeave()
    {
        ESS_ASSERT(m_state != stUnfocused);
        if (m_state == stFileRead)
            CloseFile();
        m_state = stUnfocused;
    }

    // Closing and going back to stFocused makes the next FileRead open the entry anew, at its
    // first byte.
    void ZipArchive::ZipItem::FileBeginRead()
    {
        ESS_ASSERT(m_state != stUnfocused);
        if (m_state == stFileRead)
            CloseFile();
        m_state = stFocused;
    }

    bool ZipArchive::ZipItem::FileRead(void* buffer, int size, int& read)
    {
        ESS_ASSERT(m_state != stUnfocused);
        ESS_ASSERT(m_state != stFileReadDone);
        if (m_state == stFocused)
        {
            if (unzOpenCurrentFile(m_archive.Handle()) != UNZ_OK)
                ThrowGeneral();
            m_state = stFileRead;
            m_delivered = 0;
        }
        ESS_ASSERT(m_state == stFileRead);

        // A negative size would turn into a huge unsigned one, so it is raised to 0. A count of 0
        // is taken as the end of the data, hence callers pass a size above 0.
        const int count = unzReadCurrentFile(m_archive.Handle(), buffer, static_cast<unsigned>(std::max(size, 0)));
        if (count < 0)
        {
            CloseFile();
            ThrowGeneral();
        }
        read = count;
        if (count > 0)
        {
            m_delivered += static_cast<std::uint64_t>(count);
            return false;
        }
        CloseFile();
        // Data that ends before its declared size was never checked against its CRC-32.
        if (m_delivered != m_size)
            ThrowGeneral();
        return true;
    }

    // The state changes before the close, so when the status raises an exception the record no
    // longer counts as open and is not closed twice.
    void ZipArchive::ZipItem::CloseFile()
    {
        m_state = stFileReadDone;
        const int status = unzCloseCurrentFile(m_archive.Handle());
        if (status == UNZ_CRCERROR)
            ESS_THROW(ZipExceptionBadCRC, "ZipExceptionBadCRC");
        if (status != UNZ_OK)
            ThrowGeneral();
    }

    // ---- ZipArchive ---------------------------------------------------------------------------

    ZipArchive::ZipArchive(const std::wstring& path) : m_handle(new ZipHandle(path)), m_items(true, true)
    {
        unz_global_info64 info;
        if (unzGetGlobalInfo64(m_handle->Get(), &info) != UNZ_OK)
            ThrowGeneral();
        // Next uses m_count itself as the place past the end, so the count has to fit an int.
        if (info.number_entry < 1 || info.number_entry >= static_cast<ZPOS64_T>(INT_MAX))
            ThrowGeneral();
        m_count = static_cast<int>(info.number_entry);
        First();
    }

    ZipArchive::~ZipArchive()
    {
        m_items.Clear();  // records first: they do not close their data or check a CRC-32
        m_handle.reset();
    }

    void* ZipArchive::Handle() const
    {
        return m_handle->Get();
    }

    void ZipArchive::First()
    {
        FocusLeave(m_current);
        if (unzGoToFirstFile(Handle()) != UNZ_OK)
        {
            m_current = -1;
            ThrowGeneral();
        }
        FocusEnter(0);
    }

    // The index is held at m_count, so calls past the end keep Eof true. With 3 entries the calls
    // after First reach indexes 1, 2 and 3, and the last returns false.
    bool ZipArchive::Next()
    {
        FocusLeave(m_current);
        const int status = unzGoToNextFile(Handle());
        const int index = std::min(m_current + 1, m_count);
        if (!PosIsOK(index))
        {
            m_current = index;
            // The library found one more entry than the directory declares.
            if (status == UNZ_OK)
                ThrowGeneral();
            return false;
        }
        if (status != UNZ_OK)
        {
            m_current = index;
            ThrowGeneral();
        }
        FocusEnter(index);
        return true;
    }

    bool ZipArchive::Eof() const
    {
        return !PosIsOK(m_current);
    }

    bool ZipArchive::PosIsOK(int index) const
    {
        return index >= 0 && index < m_count;
    }

    ZipItemBase& ZipArchive::Current()
    {
        if (Eof() || static_cast<std::size_t>(m_current) >= m_items.Size() || m_items[m_current] == nullptr)
            ThrowGeneral();
        return *m_items[m_current];
    }

    // Makes room but no record: a record is filled from the entry under the library's cursor, so
    // an entry that never had focus fails the assert.
    ZipArchive::ZipItem& ZipArchive::Item(int indx)
    {
        if (PosIsOK(indx) && static_cast<std::size_t>(indx) >= m_items.Size())
            m_items.AddEmptyItems(static_cast<std::size_t>(indx) + 1 - m_items.Size());
        ESS_ASSERT(m_items[indx] != 0);
        return *m_items[indx];
    }

    // Walks from entry 0 and leaves the match in focus. Current can be asked before the first Next
    // because the constructor refuses an archive without entries.
    bool ZipArchive::SetCurrent(const std::string& name)
    {
        First();
        const std::string wanted = StringUpCase(name);
        do
        {
            if (StringUpCase(Current().Name()) == wanted)
                return true;
        } while (Next());
        return false;
    }

    void ZipArchive::FocusEnter(int index)
    {
        m_current = index;
        if (!PosIsOK(index))
            return;
        const std::size_t slot = static_cast<std::size_t>(index);
        if (slot >= m_items.Size())
            m_items.AddEmptyItems(slot + 1 - m_items.Size());
        // A record made earlier only gets its state back; a new one starts as stFocused by its
        // initializer.
        if (m_items[slot] != nullptr)
        {
            m_items[slot]->FocusEnter();
            return;
        }

        unz_file_info64 fileInfo;
        char name[ZipItemBase::c_maxNameBytes];
        if (unzGetCurrentFileInfo64(Handle(), &fileInfo, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
            ThrowGeneral();
        ZipItemBase::Info info;
        // The library ends the name with a zero only if there is room, so the length comes from
        // size_filename: 1023 bytes are complete, 1024 or more give the first 1024 and
        // nameComplete false.
        info.nameComplete = fileInfo.size_filename < sizeof(name);
        info.name.assign(name, std::min<std::size_t>(fileInfo.size_filename, sizeof(name)));
        info.size = fileInfo.uncompressed_size;
        info.packedSize = fileInfo.compressed_size;
        info.isLink = IsLinkEntry(fileInfo);
        m_items.Set(slot, new ZipItem(*this, info));
    }

    void ZipArchive::FocusLeave(int index)
    {
        if (PosIsOK(index) && static_cast<std::size_t>(index) < m_items.Size() && m_items[index] != nullptr)
            m_items[index]->FocusLeave();
    }
}
