#include "Utils/LockGuard.h"

#include <string>

#include "Platform/OsTryCatch.h"

Utils::LockGuard::~LockGuard()
{
    // Built once and never destroyed: guards still run while the process exits.
    static const std::wstring* const c_where = new std::wstring(L"Utils::LockGuard");
    Platform::RunGuarded([this]() { m_unlock(m_lock); }, *c_where);
}
