/*
 * Registers a self-test of TaggedValue through a static object and exercises the wrapper's
 * construction, copying and assignment.
 */
#include "Utils/TaggedValueTest.h"

#include <iostream>
#include <string>

#include "Utils/AppEntry.h"
#include "Utils/ArgStringList.h"
#include "Utils/EntryArgs.h"
#include "Utils/TaggedValue.h"

namespace Utils
{
    namespace
    {
        struct IdTag
        {
        };
        using Id = TaggedValue<std::string, IdTag>;

        const AppEntryItem g_entry("TaggedValueTest", &TaggedValueSelfTest, true);
    }

    int TaggedValueSelfTest(const ArgStringList& args)
    {
        if (!EntryArgs("TaggedValueTest", args, std::cout).CountIn(0, {}))
            return EntryArgs::c_badArguments;
        const Id id("id");
        Id first(id);
        Id second = id;
        // Goes through the assignment from T: the literal becomes a std::string, while the
        // explicit constructors rule out a conversion to Id.
        second = "blah";
        (void)first;
        return 0;
    }
}
