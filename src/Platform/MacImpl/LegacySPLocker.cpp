/*
 * Looks for a running process with a fixed name and reports where it was found. The process list
 * is read only while the locker is constructed, so Status() keeps giving that first answer: 1 for
 * a match in the listing without all users, 2 for one found only with all users, 0 for none.
 */
#include <string>
#include <vector>

#include "Platform/MacImpl/PlatformNative.h"
#include "Platform/MacImpl/ProcessList.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringHelpers.h"

namespace
{
    const wchar_t* const c_legacyName = L"Brivalto";

    // A listing error counts as not found.
    bool LegacyRuns(bool allUsers)
    {
        std::vector<MacSpec::MacProcessInfo> list;
        if (MacSpec::GetProcessList(list, allUsers) != 0)
            return false;
        for (const MacSpec::MacProcessInfo& p : list)
        {
            if (Utils::StringEqualNoCase(p.name, c_legacyName))
                return true;
        }
        return false;
    }

    class MacLegacySPLocker : public Platform::LegacySPLockerBase
    {
    public:
        MacLegacySPLocker()
        {
            m_user = LegacyRuns(false);
            // The wider listing is read only after a miss, so m_user and m_all are not both true.
            if (!m_user)
                m_all = LegacyRuns(true);
        }

        int Status() const override
        {
            if (m_user)
                return 1;
            return m_all ? 2 : 0;
        }

    private:
        bool m_all = false;
        bool m_user = false;
    };
}

boost::shared_ptr<Platform::LegacySPLockerBase> Platform::CreateLegacyZodeZuzadLocker()
{
    return boost::shared_ptr<LegacySPLockerBase>(new MacLegacySPLocker());
}

std::string Platform::GetLegacyZodeZuzadInstanceId()
{
    const long id = PlatformNative::GetLegacyZodeZuzadInstanceId();
    // An id of 0 becomes the empty string, while 42 becomes "42".
    return id == 0 ? std::string() : LexicalCast<std::string>(id);
}
