/*
 * Carries Qt messages and ESS exceptions into the application's log. A table filled by the delayed
 * initialiser maps Qt message types to log tags; QtMsgHook picks the tag, adds location and
 * category to the text and writes it to the QtMsg log. Exceptions arrive through a hook object
 * that is registered from its construction to its destruction, and go to the ESS log. The table
 * must be filled before the first Qt message reaches QtMsgHook.
 */
#include "VMware/Client/Halbern/AppLogHooks.h"

#include <map>
#include <string>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "BvLogV2/BvLogTagV2.h"
#include "BvLogV2/Log.h"
#include "BvLogV2/LogInstance.h"
#include "Utils/DelayInit.h"

namespace libVMware
{
    namespace
    {
        using QtTags = std::map<QtMsgType, boost::shared_ptr<const BvLogV2::Tag>>;

        const QtTags* g_qtTags = nullptr;  // made once by the delayed initialiser, never freed

        void MakeQtTags()
        {
            using Level = BvLogV2::KnownLogLevel;
            auto* tags = new QtTags;
            const auto add = [tags](QtMsgType type, const char* name, Level level) {
                (*tags)[type] = boost::make_shared<const BvLogV2::Tag>(name, level);
            };
            add(QtInfoMsg, "QtInfo", Level::Info);
            add(QtDebugMsg, "QtDebug", Level::Info);
            add(QtWarningMsg, "QtWarning", Level::Warning);
            add(QtCriticalMsg, "QtCritical", Level::Error);
            add(QtFatalMsg, "QtFatal", Level::Error);
            // Set last, so the assert in QtMsgHook passes only once the entries are in.
            g_qtTags = tags;
        }

        struct QtTagsInit
        {
            QtTagsInit() { Utils::DelayInitHost::Inst().Register(&MakeQtTags, 0); }
        } g_qtTagsInit;

        BvLogV2::Log& MakeRootChild(const char* name)
        {
            // Never deleted, so the reference stays valid during static destruction.
            return *new BvLogV2::Log(BvLogV2::RootNode(), name);
        }
    }

    BvLogV2::Log& EssLog()
    {
        static BvLogV2::Log& g_log = MakeRootChild("ESS");
        return g_log;
    }

    BvLogV2::Log& QtMsgLog()
    {
        static BvLogV2::Log& g_log = MakeRootChild("QtMsg");
        return g_log;
    }

    Utils::QtMsgHandler::HookResult QtMsgHook(const Utils::QtMsgHandler::Msg& msg)
    {
        ESS_ASSERT(g_qtTags);
        const auto i = g_qtTags->find(msg.Type());
        const BvLogV2::Tag& tag = i != g_qtTags->end() ? *i->second : *BvLogV2::g_info;
        const BvLogV2::Log& log = QtMsgLog();
        // Tested before the strings are built, to spare that work for an inactive level.
        if (!log.Active(tag.Level()))
            return Utils::QtMsgHandler::Continue;

        // Text "lost", location "a.cpp:5" and category "net" give "[net] lost @ a.cpp:5".
        QString text = msg.Text();
        const QString location = msg.Location();
        if (!location.isEmpty())
            text += " @ " + location;
        const QString category = msg.Category();
        if (!category.isEmpty() && category != QLatin1String("default"))
            text = "[" + category + "] " + text;
        log.Add(tag, text.toStdWString().c_str());
        return Utils::QtMsgHandler::Continue;
    }

    AppExceptionHook::AppExceptionHook()
    {
        ESS::RegisterHook(this);
    }

    AppExceptionHook::~AppExceptionHook()
    {
        ESS::UnregisterHook(this);
    }

    void AppExceptionHook::Hook(const ESS::BaseException* pE)
    {
        ESS_ASSERT(pE != 0);
        // An exception type opts out of the log by also deriving from this interface.
        if (dynamic_cast<const ESS::INonTraceable*>(pE) != nullptr)
            return;
        EssLog().Add(*BvLogV2::g_error, pE->WhatMsg().c_str());
    }
}
