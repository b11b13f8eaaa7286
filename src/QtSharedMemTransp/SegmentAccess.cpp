/*
 * Looks up the System V segment behind a native key and judges whether it belongs to the effective
 * user alone. Find turns the key into an id without attaching anything, and WhyNotOwn judges such
 * an id. Its facts come through Read, which tries the kernel's status call first and the text list
 * in /proc second. Nothing is kept between calls.
 */
#include "QtSharedMemTransp/SegmentAccess.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <QFile>
#include <QString>
#include <fmt/format.h>
#include <fmt/xchar.h>

namespace QtSharedMemTransp
{
    namespace SegmentAccess
    {
        namespace
        {
            // Covers the group's bits as well as the others': 0600 leaves 0 and passes, 0640
            // leaves 040 and does not.
            constexpr unsigned c_othersBits = 077;

            struct Owner
            {
                unsigned uid = 0;
                unsigned cuid = 0;
                unsigned mode = 0;
            };

            // The segment's line in the system's list: key, id, mode (octal), size, two process
            // ids, attachments, uid, gid, cuid, ...
            bool FromSystemList(int id, Owner& owner)
            {
                std::ifstream list("/proc/sysvipc/shm");
                std::string line;
                std::getline(list, line);  // the titles
                while (std::getline(list, line))
                {
                    std::istringstream fields(line);
                    long long key = 0;
                    int shmid = -1;
                    unsigned mode = 0;
                    unsigned long long size = 0;
                    long long cpid = 0, lpid = 0, attached = 0;
                    unsigned uid = 0, gid = 0, cuid = 0;
                    // The list prints the mode in octal, and std::oct sticks until std::dec. Read
                    // as decimal, 600 would become 01130 and look open to the group.
                    fields >> key >> shmid >> std::oct >> mode >> std::dec >> size >> cpid >> lpid >> attached >> uid >>
                        gid >> cuid;
                    // A short or garbled line fails the stream and is skipped.
                    if (fields && shmid == id)
                    {
                        owner = Owner{uid, cuid, mode & 0777};
                        return true;
                    }
                }
                return false;
            }

            bool Read(int id, Owner& owner)
            {
                shmid_ds ds{};
                if (::shmctl(id, IPC_STAT, &ds) == 0)
                {
                    // The mask drops status flags kept above the nine permission bits, such as
                    // SHM_DEST.
                    owner = Owner{ds.shm_perm.uid, ds.shm_perm.cuid, ds.shm_perm.mode & 0777u};
                    return true;
                }
                return FromSystemList(id, owner);
            }
        }

        int Find(const QString& nativeKey)
        {
            const QByteArray keyFile = QFile::encodeName(nativeKey);
            key_t key = -1;
            do
                key = ::ftok(keyFile.constData(), 'Q');
            while (key == -1 && errno == EINTR);
            // Size 0 and no flags match an existing segment of any size, create nothing and
            // request no access, so a segment this user may not read still gets an id to judge.
            return key == -1 ? -1 : ::shmget(key, 0, 0);
        }

        std::wstring WhyNotOwn(int id)
        {
            const unsigned self = ::geteuid();
            Owner owner;
            if (!Read(id, owner))
                return fmt::format(L"segment whose owner and mode cannot be read is not this user's own (uid {})", self);
            if (owner.uid == self && owner.cuid == self && (owner.mode & c_othersBits) == 0)
                return std::wstring();
            return fmt::format(L"segment of uid {} (made by uid {}) with mode {:04o} is not this user's own (uid {}, "
                               L"no access for others)",
                               owner.uid, owner.cuid, owner.mode, self);
        }
    }
}
