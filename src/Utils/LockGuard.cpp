#include "Utils/LockGuard.h"

#include "Platform/OsTryCatch.h"

Utils::LockGuard::~LockGuard()
{
    if (!m_unlock)
        return;
    Platform::RunGuarded([this]() { m_unlock(); }, L"Utils::LockGuard");
}
