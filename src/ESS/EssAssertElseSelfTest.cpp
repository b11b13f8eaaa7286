/*
 * Drives failing and passing checks through the soft assertion and looks at what the caller does
 * after each. The checks run against an owned list with one string, so index 0 is the only valid
 * one. The sequence reaches its end only when the installed policy lets a failed check return; its
 * own expectations use the fatal assertion.
 */
#include "ESS/EssAssertElseSelfTest.h"

#include <string>

#include <boost/ptr_container/ptr_vector.hpp>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/BvLogTraceV2.h"
#include "BvLogV2/LogInstance.h"
#include "ESS/EssAssertElse.h"

namespace
{
    class Tests
    {
    public:
        Tests() { m_list.push_back(new std::string()); }

        // Null when the index is out of range and the policy lets the code go on.
        const std::string* GetAt(std::size_t index) const
        {
            if (!ESS_ASSERT_ELSE(index < m_list.size(), "bad index {} for size {}", index, m_list.size()))
                return nullptr;
            return &m_list[index];
        }

        const std::string* GetAtThrow(std::size_t index) const
        {
            // The report carries an empty text here; index and size travel in the exception
            // instead.
            if (!ESS_ASSERT_ELSE(index < m_list.size(), ""))
                ESS_THROW(ESS::Exception, fmt::format(L"bad index {} for size {}", index, m_list.size()));
            return &m_list[index];
        }

        // Every message form the soft assertion takes.
        void Variations() const
        {
            // The result is cast away because there is nothing to recover. Narrow forms are
            // formatted first and then widened by ToStr(), wide ones are formatted directly.
            static_cast<void>(ESS_ASSERT_ELSE(false, ""));
            static_cast<void>(ESS_ASSERT_ELSE(false, "42"));
            static_cast<void>(ESS_ASSERT_ELSE(false, "{}", 42));
            static_cast<void>(ESS_ASSERT_ELSE(false, std::string("{}"), 42));
            static_cast<void>(ESS_ASSERT_ELSE(false, L"42"));
            static_cast<void>(ESS_ASSERT_ELSE(false, L"{}", 42));
            static_cast<void>(ESS_ASSERT_ELSE(false, std::wstring(L"{}"), 42));
        }

        void Run() const
        {
            ESS_ASSERT(GetAt(0) != 0);
            // With size 1, indexes 1 and 2 both fail, so each call makes one report and gives
            // null.
            GetAt(1);
            GetAt(2);

            GetAtThrow(0);
            bool ok = false;
            try
            {
                GetAtThrow(1);
            }
            catch (const std::exception&)
            {
                // Set only if the recovery branch really raised; a plain return from GetAtThrow(1)
                // would leave it false.
                ok = true;
            }
            ESS_ASSERT(ok);

            Variations();
            // The second pass fails at the same seven places, so a policy that looks at the
            // location meets repeats.
            Variations();
        }

    private:
        boost::ptr_vector<std::string> m_list;
    };
}

void ESS::RunEssAssertElseTests()
{
    BvLogV2::Tracer::Trace(ESS_HERE, false, BvLogV2::RootNode(), *BvLogV2::g_logTrace);
    {
        // The inner scope destroys the list before the final raise.
        Tests tests;
        tests.Run();
    }
    ESS_NO_RETURN;
}
