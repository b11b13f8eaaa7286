/*
 * Stops a message whose recorded signature no longer matches its destination.
 */
#include "iCore/CheckObject.h"

#include "ESS/ErrorsSubsystem.h"

void iCore::ICheckObject::SignatureCheck(int signature) const
{
    ESS_ASSERT(signature == m_checkSignature.Get());
}
