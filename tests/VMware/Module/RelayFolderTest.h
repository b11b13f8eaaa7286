#pragma once
// The fixture of the relay's emulator tests: the plain module with the stand-in media module beside
// it and an empty config.ini, in a folder of its own for each test (m_folder). One test's thread.

#include <gtest/gtest.h>

#include <memory>

#include "VMware/Module/EmulatorRun.h"

namespace ModuleTest
{
    class RelayFolderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_folder = std::make_unique<ModuleFolder>(PlainModule());
            ASSERT_TRUE(m_folder->Ready());
            ASSERT_TRUE(m_folder->Add(MediaModule()));
            ASSERT_TRUE(m_folder->Write("config.ini", ""));
        }

        std::unique_ptr<ModuleFolder> m_folder;
    };
}
