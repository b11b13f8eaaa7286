/*
 * Sends messages through Qt's logger before, during and after the life of a scoped hook, so that
 * their roads can be compared.
 */
#include "VMware/Client/Halbern/QtLogHookSelfTest.h"

#include <QLoggingCategory>
#include <QMessageLogger>

#include "Utils/QtMsgHandler.h"
#include "VMware/Client/Halbern/AppLogHooks.h"
#include "VMware/Client/Halbern/AppStart.h"

void TestQtLogHook()
{
    QMessageLogger(nullptr, 0, nullptr).debug("debug...");

    const QLoggingCategory& appStart = g_qtLogCatergoryAppStart();
    // QMessageLogger does not ask the category's filter itself, so the check is made here.
    if (appStart.isCriticalEnabled())
        QMessageLogger(nullptr, 0, nullptr, appStart.categoryName()).critical("Hello world!");

    {
        const Utils::QtMsgHandler hook(&libVMware::QtMsgHook);
        QMessageLogger(nullptr, 0, nullptr).debug("to hook...");
    }

    QMessageLogger(nullptr, 0, nullptr).warning("to default handler...");
}
