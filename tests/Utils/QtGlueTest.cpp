/*
 * Checks the glue between Qt and plain functions: running a function when a named signal fires,
 * carrying functions in a QVariant, and taking host text apart. Signal links deliver through the
 * event queue, so those tests need an application object and call processEvents before they count
 * the runs. Methods are looked up by bare name without a signature, and a name that fits none or
 * several is fatal.
 */
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QObject>
#include <QTimer>
#include <QVariant>

#include "Utils/QtFuncMetaType.h"
#include "Utils/QtHostAddress.h"
#include "Utils/QtSignalToFunc.h"
#include "UtilsTestHelpers.h"

using UtilsTest::AssertText;

namespace
{
    // Queued calls need the application object of the main thread.
    void EnsureApp()
    {
        if (QCoreApplication::instance() == nullptr)
        {
            // QCoreApplication keeps a reference to argc and uses argv for its whole life, so
            // these have to be static rather than locals of this function.
            static int argc = 1;
            static char name[] = "Utils_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);  // lives until the process ends
        }
    }
}

TEST(QtSignalToFuncTest, RunsLaterFromTheEventLoopOncePerEmission)
{
    EnsureApp();
    QObject watched;
    int runs = 0;
    {
        Utils::QtSignalToFunc link(watched, "objectNameChanged", [&runs]() { ++runs; });
        watched.setObjectName("a");
        EXPECT_EQ(runs, 0);  // queued: not inside setObjectName
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 1);
        watched.setObjectName("b");
        watched.setObjectName("c");
        QCoreApplication::processEvents();
        EXPECT_EQ(runs, 3);
        // Destroying the link must also cancel a call that is already queued, so the count stays
        // at 3 after the next processEvents.
        watched.setObjectName("d");  // pending when the link goes
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 3);
}

TEST(QtSignalToFuncTest, FindMethodSeesTheWholeClassChain)
{
    // timeout is declared by QTimer itself, while objectNameChanged and deleteLater come from
    // QObject. Slots are found as well as signals.
    QTimer timer;
    EXPECT_EQ(Utils::QtSignalToFunc::FindMethod(timer, "timeout").methodType(), QMetaMethod::Signal);
    EXPECT_EQ(Utils::QtSignalToFunc::FindMethod(timer, "objectNameChanged").methodType(), QMetaMethod::Signal);
    EXPECT_EQ(Utils::QtSignalToFunc::FindMethod(timer, "deleteLater").methodType(), QMetaMethod::Slot);
}

TEST(QtSignalToFuncDeathTest, NamesMustIdentifyOneMethod)
{
    QObject watched;
    auto fn = []() {};
    // The signal has a default argument, so Qt's meta-object lists it twice, as
    // destroyed(QObject*) and destroyed(), and the bare name is ambiguous.
    EXPECT_DEATH(Utils::QtSignalToFunc(watched, "destroyed", fn), AssertText("Duplicate method: destroyed"));
    EXPECT_DEATH(Utils::QtSignalToFunc(watched, "noSuchSignal", fn), AssertText("Method not found: noSuchSignal"));
    EXPECT_DEATH(Utils::QtSignalToFunc(watched, "", fn), AssertText("!signalMethod.empty()"));
    EXPECT_DEATH(Utils::QtSignalToFunc(watched, "objectNameChanged", boost::function<void ()>()), AssertText("m_fn"));
}

TEST(QtFuncMetaTypeTest, FunctionsTravelInVariants)
{
    // Asking again returns the same id, so callers need not track whether the type is registered.
    const int id = Utils::FuncMetaTypeId();
    EXPECT_EQ(Utils::FuncMetaTypeId(), id);
    EXPECT_EQ(QMetaType::type("boost::function<void ()>"), id);

    int runs = 0;
    const QVariant v = QVariant::fromValue(boost::function<void ()>([&runs]() { ++runs; }));
    EXPECT_EQ(v.userType(), id);
    // The first pair of parentheses takes the function out of the variant, the second calls it.
    v.value<boost::function<void ()>>()();
    EXPECT_EQ(runs, 1);
}

TEST(QtHostAddressTest, CutPortAndIPv4)
{
    EXPECT_EQ(UtilsQt::CutPort("host:8080"), "host");
    EXPECT_EQ(UtilsQt::CutPort("host"), "host");
    EXPECT_EQ(UtilsQt::CutPort(":8080"), "");
    // The cut is made at the last colon, so "a:b:c" keeps "a:b".
    EXPECT_EQ(UtilsQt::CutPort("a:b:c"), "a:b");

    EXPECT_TRUE(UtilsQt::IsIPv4("10.0.0.1:5060"));
    EXPECT_TRUE(UtilsQt::IsIPv4("10.0.0.1"));
    EXPECT_FALSE(UtilsQt::IsIPv4("name:5060"));
    EXPECT_FALSE(UtilsQt::IsIPv4("::1"));
    EXPECT_FALSE(UtilsQt::IsIPv4(""));
    EXPECT_FALSE(UtilsQt::IsIPv4("[::1]:80"));
}
