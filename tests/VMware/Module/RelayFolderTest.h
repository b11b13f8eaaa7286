#pragma once
// The fixtures of the relay's emulator tests: the plain module with the stand-in media module beside
// it and an empty config.ini, in a folder of its own for each test (m_folder), in debug mode or not.
// One test's thread.

#include <gtest/gtest.h>

#include <memory>

#include "VMware/Module/EmulatorRun.h"

namespace ModuleTest
{
    // On any gtest fixture base (a parameterised one too).
    template <class Base>
    class RelayFolderFixture : public Base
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

    using RelayFolderTest = RelayFolderFixture<::testing::Test>;

    // The same folder in debug mode: the plug-in's log stays plain for the emulator to read.
    template <class Param>
    class DebugRelayFolderTest : public RelayFolderFixture<::testing::TestWithParam<Param>>
    {
    protected:
        void SetUp() override
        {
            RelayFolderFixture<::testing::TestWithParam<Param>>::SetUp();
            ASSERT_TRUE(this->m_folder->Write("debug.mode", ""));
        }
    };
}
