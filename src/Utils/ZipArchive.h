#pragma once
// Walks the entries of an existing zip archive, one entry in focus at a time, and reads the data
// of the entry in focus in pieces of the caller's size, with the CRC-32 check at the end of each
// entry (through minizip, kept out of this header).
//
// Entry records are made the first time an entry gets focus and live as long as the archive, so a
// reference from Current() or Item() stays valid. The declared entry count pre-sizes nothing.
// Reading an entry delivers at most its declared size; data that ends before the declared size
// raises ZipExceptionGeneral, data whose CRC-32 does not match raises ZipExceptionBadCRC.
// Broken call contracts (reading an entry out of focus, past its end, a bad index) are fatal.
// One archive and its records are used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/noncopyable.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypes.h"
#include "Utils/ManagedList.h"

namespace Utils
{
    // One entry of an archive.
    class ZipItemBase : boost::noncopyable
    {
    public:
        // The next FileRead starts at the beginning of the data.
        virtual void FileBeginRead() = 0;
        // Up to 'size' bytes; 'read' gets the count. False while data may follow; true, with
        // nothing delivered, at the end.
        virtual bool FileRead(void* buffer, int size, int& read) = 0;
        virtual ~ZipItemBase() = default;

        // FileRead into 'buffer', resized to the bytes read; maxBytes above 0.
        bool Read(std::vector<Platform::byte>& buffer, int maxBytes);

        // The name bytes as stored, undecoded; at most c_maxNameBytes of them.
        const std::string& Name() const { return m_name; }
        std::uint64_t Size() const { return m_size; }
        std::uint64_t PackedSize() const { return m_packedSize; }
        // False when the stored name is c_maxNameBytes long or longer and Name() holds its start.
        bool NameComplete() const { return m_nameComplete; }
        // A symbolic link (Unix attributes of a link).
        bool IsLink() const { return m_isLink; }

        static const int c_maxNameBytes = 1024;

        // What the archive's directory says of an entry.
        struct Info
        {
            std::string name;
            std::uint64_t size = 0;
            std::uint64_t packedSize = 0;
            bool nameComplete = true;
            bool isLink = false;
        };

    protected:
        explicit ZipItemBase(const Info& info);

        std::string m_name;
        std::uint64_t m_size;
        std::uint64_t m_packedSize;
        bool m_nameComplete;
        bool m_isLink;
    };

    class ZipArchive : boost::noncopyable
    {
    public:
        ESS_TYPEDEF(ZipException);
        ESS_TYPEDEF_FULL(ZipExceptionFileOpen, ZipException);
        ESS_TYPEDEF_FULL(ZipExceptionGeneral, ZipException);
        ESS_TYPEDEF_FULL(ZipExceptionBadCRC, ZipException);

        class ZipItem : public ZipItemBase
        {
        public:
            enum State { stFocused, stFileRead, stFileReadDone, stUnfocused };

            ZipItem(ZipArchive& archive, const Info& info);

            void FileBeginRead() override;
            bool FileRead(void* buffer, int size, int& read) override;

            void FocusEnter();
            void FocusLeave();
            State GetState() const { return m_state; }

        private:
            void CloseFile();

            ZipArchive& m_archive;
            State m_state = stFocused;
            std::uint64_t m_delivered = 0;  // bytes read since the data was opened
        };

        // Raises ZipExceptionFileOpen when the file cannot be opened as an archive and
        // ZipExceptionGeneral when it holds no entry. Entry 0 is in focus afterwards.
        explicit ZipArchive(const std::wstring& path);
        ~ZipArchive();

        void First();
        // False when the cursor ran past the last entry.
        bool Next();
        bool Eof() const;
        bool PosIsOK(int index) const;
        int Count() const { return m_count; }

        // The entry in focus; ZipExceptionGeneral when none is.
        ZipItemBase& Current();
        ZipItem& Item(int index);

        // Focuses the first entry whose name equals 'name' without regard to ASCII case; false,
        // with Eof() true, when there is none.
        bool SetCurrent(const std::string& name);

    private:
        class ZipHandle;

        void FocusEnter(int index);
        void FocusLeave(int index);
        void* Handle() const;

        std::unique_ptr<ZipHandle> m_handle;
        int m_current = -1;
        int m_count = 0;
        ManagedList<ZipItem> m_items;  // grows as entries get focus
    };
}
