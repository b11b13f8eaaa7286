/*
 * Checks the text that ExceptionInfo builds when parts are present or missing, and the type name
 * and message it takes from exception objects.
 */
#include <stdexcept>
#include <typeinfo>

#include <gtest/gtest.h>

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ExceptionInfo.h"

TEST(ExceptionInfoTest, TextForms)
{
    EXPECT_EQ(Utils::ExceptionInfo("", L"").ToString(), L"");
    EXPECT_EQ(Utils::ExceptionInfo(typeid(ESS::Exception).name(), L"").ToString(),
              L"Exception type 'ESS::Exception' info [no info]");
    EXPECT_EQ(Utils::ExceptionInfo("", L"text").ToString(), L"Exception type [no type information] info 'text'");

    // N3Foo3BarE is the mangled form of Foo::Bar, so the name is decoded without such a class
    // existing. The prefix and stack trace are set afterwards, and both appear.
    Utils::ExceptionInfo full("N3Foo3BarE", L"i");
    full.m_prefix = L"pre";
    full.m_stackTrace = "0 f\n";
    EXPECT_EQ(full.ToString(), L"pre; Exception type 'Foo::Bar' info 'i'\n * stack trace * \n0 f\n");
}

TEST(ExceptionInfoTest, FromExceptions)
{
    const std::runtime_error plain("plain what");
    const Utils::ExceptionInfo a(plain);
    EXPECT_EQ(a.TypeName(), typeid(std::runtime_error).name());
    EXPECT_EQ(a.Info(), L"plain what");

    const ESS::Exception ess(L"msg", ESS_HERE);
    const Utils::ExceptionInfo b(ess);
    EXPECT_EQ(b.TypeName(), typeid(ESS::Exception).name());
    EXPECT_EQ(b.Info(), ess.WhatMsg());
}
