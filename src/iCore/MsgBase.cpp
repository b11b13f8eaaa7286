/*
 * Ties a message to its destination and to the signature that object had when the message was
 * built. MsgParam's Execute makes both checks before it calls the owner, the destroy check first.
 * The message counter is one atomic for the whole process, so counted messages may come and go on
 * different threads.
 */
#include "iCore/MsgBase.h"

#include "ESS/ErrorsSubsystem.h"
#include "iCore/MsgMemory.h"
#include "iCore/MsgObjectBase.h"
#include "iCore/MsgParam.h"

namespace
{
    Utils::AtomicInt Counter;

    iCore::MsgObjectBase* CheckedObject(iCore::MsgObjectBase* pObject)
    {
        ESS_ASSERT(pObject);
        return pObject;
    }
}

// m_destination is declared before m_signature, so the null check runs before pObject is
// dereferenced for its signature.
iCore::MsgBase::MsgBase(MsgObjectBase* pObject)
    : m_destination(CheckedObject(pObject)), m_signature(pObject->GetCheckSignature())
{
}

iCore::MsgBase::~MsgBase() = default;

void* iCore::MsgBase::operator new(std::size_t size) { return MsgMemory::Allocate(size); }

void iCore::MsgBase::operator delete(void* p) noexcept { MsgMemory::Free(p); }

void iCore::MsgBase::SignatureCheck()
{
    if (m_signature == 0)
        return;
    m_destination->SignatureCheck(m_signature);
}

void iCore::MsgBase::CheckDestination()
{
    ESS_ASSERT(!m_destination->getDestroyRequested());
}

bool iCore::MsgBase::IsDestinationTo(const MsgObjectBase* pObject) const
{
    if (m_destination.IsEmpty())
        return pObject == nullptr;
    return m_destination.operator->() == pObject;
}

void iCore::MsgBase::CounterCheck()
{
    ESS_ASSERT(Counter.Get() == 0);
}

int iCore::MsgBase::CounterValue() { return Counter.Get(); }

iCore::MsgBase::MsgCounter::MsgCounter() { Counter.FetchAdd(1); }

// A copy counts as well, since its destructor will subtract one.
iCore::MsgBase::MsgCounter::MsgCounter(const MsgCounter&) { Counter.FetchAdd(1); }

iCore::MsgBase::MsgCounter::~MsgCounter() { Counter.FetchAdd(-1); }

void iCore::detail::RaiseNullOwnedParam()
{
    ESS::DoException<ESS::TutException>(L"p != 0", ESS_HERE);
}
