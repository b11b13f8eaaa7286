/*
 * Keeps a table of named entry functions and runs one of them as the program's main work. Static
 * AppEntryItem objects queue their registration with DelayInitHost, which later fills the table
 * through AppEntryRegistry::Add, so the delayed initialisation has to run before AppEntryRun looks
 * a name up. AppEntryRun settles the name, from its caller or the command line, strips what it
 * used from the arguments and calls the function under OsTryCatch.
 */
#include "Utils/AppEntry.h"

#include <iostream>
#include <map>
#include <memory>

#include <boost/format.hpp>

#include "ESS/ErrorsSubsystem.h"
#include "Platform/OsTryCatch.h"
#include "Platform/PlatformExit.h"
#include "Platform/ThreadStartError.h"
#include "Utils/ArgStringList.h"
#include "Utils/DelayInit.h"
#include "Utils/EntryArgs.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"

namespace Utils
{
    const char* const c_entrySwitch = "/entry";

    namespace
    {
        const char* const c_helpItem = "entry_help";

        struct Item
        {
            AppEntryItem::RunFn fn;
            bool keepConsole;
        };

        using Registry = std::map<std::string, Item>;

        Registry& Items()
        {
            // Never destroyed: an entry under way on another thread at exit may still read it.
            static Registry& registry = *new Registry;
            return registry;
        }

        void Line(std::ostream& out, const std::string& text)
        {
            out << text << std::endl;
        }

        void ListItems(std::ostream& out)
        {
            Line(out, "");
            Line(out, "Registered items:");
            for (const auto& item : Items())
                Line(out, "    " + item.first);
        }

        int Help(const ArgStringList& args)
        {
            if (!EntryArgs(c_helpItem, args, std::cout).CountIn(0, {}))
                return EntryArgs::c_badArguments;
            Line(std::cout, (boost::format("Use: application.exe %1% <item name> [item params]") % c_entrySwitch).str());
            ListItems(std::cout);
            return 0;
        }

        const AppEntryItem g_helpItem(c_helpItem, &Help, true);
    }

    AppEntryItem::AppEntryItem(const std::string& name, const RunFn& fn, bool keepConsole)
    {
        // Only queued here, because static objects in different source files are constructed in no
        // fixed order. The lambda holds copies, as the constructor's arguments may be gone by the
        // time it runs.
        DelayInitHost::Inst().Register([name, fn, keepConsole]() { AppEntryRegistry::Add(name, fn, keepConsole); }, 0);
    }

    void AppEntryRegistry::Add(const std::string& name, const AppEntryItem::RunFn& fn, bool keepConsole)
    {
        // map::emplace leaves an existing entry untouched, so without this check a second item of
        // the same name would be dropped silently.
        Registry& items = Items();
        if (items.count(name) != 0)
            ESS_HALT("Duplicate AppEntry item: " + name);
        items.emplace(name, Item{fn, keepConsole});
    }

    bool AppEntryRegistry::Contains(const std::string& name)
    {
        return Items().count(name) != 0;
    }

    // Returns the item's own result, -1 when no item has the name, or 1 when a thread the item
    // needs could not be started.
    int AppEntryRun(const std::string& name, bool debugMode, int argc, char** argv, std::ostream& out)
    {
        ArgStringList args(argc, argv);
        if (!args.empty())
            args.pop_front();  // the executable path

        std::string itemName = name;
        // With debugMode, "/entry TestProcExeZombie true" selects TestProcExeZombie and leaves
        // "true" as its only argument. Without debugMode, or with nothing after the switch, the
        // caller's name stands and "/entry" is passed on as an ordinary argument.
        const bool switched = debugMode && args.size() >= 2 && args[0] == c_entrySwitch;
        if (switched)
        {
            itemName = args[1];
            args.pop_front();
            args.pop_front();
        }
        // An empty name on the command line is a name left out by mistake, not a wish for the help.
        if (switched && itemName.empty())
        {
            Line(out, std::string("AppEntry: can't found item '' (the mode's name after ") + c_entrySwitch + " is empty)");
            ListItems(out);
            return -1;
        }
        if (itemName.empty())
            itemName = c_helpItem;

        const auto i = Items().find(itemName);
        if (i == Items().end())
        {
            Line(out, "AppEntry: can't found item " + itemName);
            ListItems(out);
            return -1;
        }

        if (!debugMode && !i->second.keepConsole)
            Platform::HideConsolWindow();

        const AppEntryItem::RunFn fn = i->second.fn;
        int result = 0;
        // A ThreadStartError is caught inside the executer, so it becomes one line and result 1.
        // Caught further out, it would be reported through ExceptionInfo and end in
        // HaltOnUnexpected like other exceptions.
        auto executer = MakeExecuter([&]() {
            try
            {
                result = fn(args);
            }
            catch (const Platform::ThreadStartError& e)
            {
                Line(out, "AppEntry: " + itemName + ": " + WstringToUtf8(e.getTextMessage()));
                result = 1;
            }
        });
        std::unique_ptr<ExceptionInfo> info = Platform::OsTryCatch(executer, Platform::OsTryCatchUnlessMaxDiag);
        if (info)
            ESS::HaltOnUnexpected(*info, L"Utils::AppEntry::Run");
        return result;
    }

    int AppEntryRun(const std::string& name, bool debugMode)
    {
        const ExeName::CmdLine& line = ExeName::Instance().MainLine();
        return AppEntryRun(name, debugMode, line.argc, line.argv, std::cout);
    }
}
